/*
 * Checks the rules for dispatching a delivery order: status changes, driver assignment and address
 * edits. The case tables give a starting set of delivery keys, one operation and the expected
 * outcome, which is either the complete new set or an exact error. Each case builds a fresh order,
 * applies the operation through a context holding a temporary database and a small list of
 * drivers, and compares the keys as one value, so a field changed by mistake fails the case too.
 */
#include "restaurant-core/src/engine/rules/delivery.hpp"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;

const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;
constexpr const char* kNowText = "2026-12-26T10:00:00Z";  // as the engine writes it
// Earlier than the time of the operations, so a case shows whether a stored time was kept or
// replaced.
constexpr const char* kT0 = "2026-12-26T09:30:00.000Z";
// Given with an offset; it is 10:30 UTC. The expected keys hold this same text, so the rules store
// a sent time without converting it.
constexpr const char* kAt = "2026-12-26T16:00:00+05:30";

// The delivery keys of an order, as one comparable value.
struct Delivery {
  // The defaults let a case leave off trailing keys: a status, a driver and one time describe an
  // assigned order, with the three later times unset.
  Delivery(Text status = {}, Text driver = {}, Text assigned_at = {}, Text out_at = {}, Text delivered_at = {},
           Text returned_at = {})
      : status(std::move(status)),
        driver(std::move(driver)),
        assigned_at(std::move(assigned_at)),
        out_at(std::move(out_at)),
        delivered_at(std::move(delivered_at)),
        returned_at(std::move(returned_at)) {}

  Text status, driver, assigned_at, out_at, delivered_at, returned_at;
  bool operator==(const Delivery&) const = default;
};

// Used by gtest in failure messages; an unset key prints as a dash, so the six positions stay
// aligned.
std::ostream& operator<<(std::ostream& out, const Delivery& d) {
  for (const Text& t : {d.status, d.driver, d.assigned_at, d.out_at, d.delivered_at, d.returned_at}) {
    out << t.value_or("-") << " ";
  }
  return out;
}

// The reverse of delivery_order below. Both must cover the same six keys, or a change to the one
// left out would go unnoticed.
Delivery delivery_of(const OrderState& s) {
  return {s.delivery_status,     s.delivery_driver, s.delivery_assigned_at,
          s.out_for_delivery_at, s.delivered_at,    s.returned_at};
}

OrderState delivery_order(const Delivery& d, std::string status = "open", std::string order_type = "delivery") {
  OrderState s;
  s.local_id = "o1";
  s.status = std::move(status);
  s.order_type = std::move(order_type);
  s.delivery_status = d.status;
  s.delivery_driver = d.driver;
  s.delivery_assigned_at = d.assigned_at;
  s.out_for_delivery_at = d.out_at;
  s.delivered_at = d.delivered_at;
  s.returned_at = d.returned_at;
  return s;
}

pos::JsonValue json(const char* text) { return *pos::parse_json(text); }

class DeliveryOps : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.now = kNow;
    // Covers the forms of the active flag: true and 1 both count as active, while false and a
    // record with no flag do not.
    env_.drivers = {{"Ravi", json(R"({"active":true})")},
                    {"Sam", json(R"({"active":1})")},
                    {"Old", json(R"({"active":false})")},
                    {"NoFlag", json(R"({"phone":"555"})")}};
  }

  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
  OutletEnv env_;
  // Built before SetUp fills the drivers, and the rules still find them, so it refers to env_
  // rather than holding a copy. It must stay declared after both members it is given.
  RuleContext ctx_{db_, env_};
};

struct Outcome {
  // Implicit, so a case can write the expected keys in braces for success or call fails for an
  // error. The kind has meaning only when there is an error.
  Outcome(Delivery delivery, Text error = {}, EngineErrorKind kind = EngineErrorKind::conflict)
      : delivery(std::move(delivery)), error(std::move(error)), kind(kind) {}

  Delivery delivery;
  Text error;
  EngineErrorKind kind;
};

void expect_outcome(const OrderState& state, const EngineResult<void>& done, const Outcome& want) {
  if (want.error) {
    // For a refused operation the whole error is compared, kind and text, and the order's keys are
    // not looked at.
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), EngineError(want.kind, *want.error));
    return;
  }
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(delivery_of(state), want.delivery);
}

// The message is the finished text, which is why the conflict cases spell out the prefix
// themselves.
Outcome fails(const char* message, EngineErrorKind kind = EngineErrorKind::conflict) { return {{}, message, kind}; }

TEST_F(DeliveryOps, StatusMachine) {
  struct Case {
    const char* name;
    const char* order_status;
    Delivery start;
    DeliveryStatusOp op;
    Outcome want;
  };
  // No delivery status at all, which the messages call not dispatched.
  const Delivery fresh;
  // An order moves from assigned to out for delivery and then to delivered or returned, and
  // delivered may also follow assigned directly. Naming a driver on the way out sets the assigned
  // time as well. Repeating a status keeps its first time. Going out again after a return replaces
  // the out time but leaves the returned time in place. An operation without a time takes the
  // engine's clock. Being assigned or going out needs a driver; returning does not.
  const Case cases[] = {
      {"driver named on the way out",
       "open",
       fresh,
       {"out_for_delivery", "Ravi", kAt},
       {{"out_for_delivery", "Ravi", kAt, kAt, {}, {}}}},
      {"assigned without driver",
       "open",
       fresh,
       {"assigned", {}, kAt},
       fails("Conflict: order o1 has no driver; assign one first")},
      {"delivered before dispatch",
       "open",
       fresh,
       {"delivered", {}, kAt},
       fails("Conflict: order o1 is not dispatched; it cannot become delivered")},
      {"returned before dispatch",
       "open",
       fresh,
       {"returned", {}, kAt},
       fails("Conflict: order o1 is not dispatched; it cannot become returned")},
      {"assigned then delivered",
       "open",
       {"assigned", "Ravi", kT0},
       {"delivered", {}, kAt},
       {{"delivered", "Ravi", kT0, {}, kAt, {}}}},
      {"repeat keeps the time",
       "open",
       {"assigned", "Ravi", kT0},
       {"assigned", {}, kAt},
       {{"assigned", "Ravi", kT0, {}, {}, {}}}},
      {"returned needs no driver",
       "open",
       {"out_for_delivery", {}, kT0, kT0},
       {"returned", {}, kAt},
       {{"returned", {}, kT0, kT0, {}, kAt}}},
      {"out again after return",
       "paid",
       {"returned", "Ravi", kT0, kT0, {}, kT0},
       {"out_for_delivery", {}, kAt},
       {{"out_for_delivery", "Ravi", kT0, kAt, {}, kT0}}},
      {"returned without driver",
       "open",
       {"returned", {}, kT0, kT0, {}, kT0},
       {"out_for_delivery", {}, kAt},
       fails("Conflict: order o1 has no driver; assign one first")},
      {"back to assigned",
       "open",
       {"out_for_delivery", "Ravi", kT0, kT0},
       {"assigned", {}, kAt},
       fails("Conflict: order o1 is out_for_delivery; it cannot become assigned")},
      {"delivered is final",
       "open",
       {"delivered", "Ravi", kT0, kT0, kT0},
       {"returned", {}, kAt},
       fails("Conflict: order o1 is delivered; it cannot become returned")},
      {"inactive driver",
       "open",
       fresh,
       {"out_for_delivery", "Old", kAt},
       fails("driver Old: is no longer an active delivery driver", EngineErrorKind::validation)},
      {"driver change on the road",
       "open",
       {"out_for_delivery", "Ravi", kT0, kT0},
       {"delivered", "Sam", kAt},
       fails("Conflict: order o1 is out_for_delivery with driver Ravi; mark it returned before changing the driver")},
      {"time of the event",
       "open",
       {"assigned", "Ravi", kT0},
       {"out_for_delivery", {}, {}},
       {{"out_for_delivery", "Ravi", kT0, kNowText, {}, {}}}},
      {"draft",
       "draft",
       fresh,
       {"assigned", "Ravi", kAt},
       fails("Conflict: order o1 waits for confirmation; confirm it before dispatch")},
      {"void", "void", fresh, {"assigned", "Ravi", kAt}, fails("Conflict: order o1 is void")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderState state = delivery_order(c.start, c.order_status);
    const auto done = apply_delivery_status_op(state, c.op, ctx_);
    expect_outcome(state, done, c.want);
  }
}

TEST_F(DeliveryOps, DriverAssignment) {
  struct Case {
    const char* name;
    Delivery start;
    DeliveryDriverOp op;
    Outcome want;
  };
  // Naming a driver makes a fresh order assigned, and taking the driver off clears status, driver
  // and time together. While the order is out or delivered only the same driver is accepted, and
  // that changes nothing, so the time stays 09:30. A returned order may change or lose its driver
  // but keeps its status and all its times. Names match by case: ravi is unknown.
  const Case cases[] = {
      {"first driver", {}, {"Ravi", kAt}, {{"assigned", "Ravi", kAt}}},
      {"new driver moves the time", {"assigned", "Ravi", kT0}, {"Sam", kAt}, {{"assigned", "Sam", kAt}}},
      {"driver off an assigned order", {"assigned", "Ravi", kT0}, {{}, kAt}, {{}}},
      {"driver off without driver", {}, {{}, kAt}, {{}}},
      {"same driver on the road",
       {"out_for_delivery", "Ravi", kT0, kT0},
       {"Ravi", kAt},
       {{"out_for_delivery", "Ravi", kT0, kT0}}},
      {"driver off on the road",
       {"out_for_delivery", "Ravi", kT0, kT0},
       {{}, kAt},
       fails("Conflict: order o1 is out_for_delivery with driver Ravi; mark it returned before changing the driver")},
      {"delivered without driver",
       {"delivered", {}, kT0, kT0, kT0},
       {"Sam", kAt},
       fails("Conflict: order o1 is delivered with driver None; mark it returned before changing the driver")},
      {"returned takes another",
       {"returned", "Ravi", kT0, kT0, {}, kT0},
       {"Sam", kAt},
       {{"returned", "Sam", kT0, kT0, {}, kT0}}},
      {"returned loses its driver",
       {"returned", "Ravi", kT0, kT0, {}, kT0},
       {{}, kAt},
       {{"returned", {}, kT0, kT0, {}, kT0}}},
      {"time of the event", {}, {"Ravi", {}}, {{"assigned", "Ravi", kNowText}}},
      {"unknown driver",
       {},
       {"Ghost", kAt},
       fails("driver Ghost: is not a delivery driver of this outlet", EngineErrorKind::validation)},
      {"matched exactly",
       {},
       {"ravi", kAt},
       fails("driver ravi: is not a delivery driver of this outlet", EngineErrorKind::validation)},
      {"record without active",
       {},
       {"NoFlag", kAt},
       fails("driver NoFlag: is no longer an active delivery driver", EngineErrorKind::validation)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderState state = delivery_order(c.start);
    // Unlike the status cases, these all start from an open order, the default of the helper.
    const auto done = apply_delivery_driver_op(state, c.op, ctx_);
    expect_outcome(state, done, c.want);
  }
}

TEST_F(DeliveryOps, NoDriversAtAll) {
  env_.drivers.clear();
  // Called directly, the check returns only the reason; the driver's name in front of it, as in
  // the cases above, is added by the operations.
  EXPECT_EQ(check_delivery_driver(env_, "Ravi"), Text("is not a delivery driver of this outlet"));
}

TEST_F(DeliveryOps, AddressKeysChangeOnlyWhenSent) {
  struct Case {
    // Each key has three forms: nullopt means not sent and keeps the old value, an empty Text
    // means sent as null and clears it, and a Text with a value replaces it. The second case
    // therefore clears the address and keeps the note.
    DeliveryAddressOp op;
    Text address, address_text;
  };
  const Case cases[] = {
      {{std::nullopt, Text("Gate 2")}, "12 Palm Road", "Gate 2"},
      {{Text(), std::nullopt}, std::nullopt, "ring twice"},
      {{Text("3 Dune Street"), Text()}, "3 Dune Street", std::nullopt},
      {{}, "12 Palm Road", "ring twice"},
  };
  for (const Case& c : cases) {
    // The order is closed on purpose: an address can still be changed then, unlike on a void
    // order.
    OrderState state = delivery_order({}, "closed");
    state.delivery_address = "12 Palm Road";
    state.delivery_address_text = "ring twice";
    ASSERT_TRUE(apply_delivery_address_op(state, c.op, ctx_));
    EXPECT_EQ(state.delivery_address, c.address);
    EXPECT_EQ(state.delivery_address_text, c.address_text);
  }
}

TEST_F(DeliveryOps, EveryOpNeedsALiveDeliveryOrder) {
  for (const char* order_type : {"takeaway", "dine_in"}) {
    OrderState state = delivery_order({}, "open", order_type);
    // Turns success into an empty string, so an operation that is wrongly accepted fails the
    // comparison instead of reading an error that is not there.
    const auto label = [&](const EngineResult<void>& done) { return done ? std::string() : done.error().message; };
    EXPECT_EQ(label(apply_delivery_address_op(state, {Text("x"), {}}, ctx_)),
              "order o1 is not a delivery order; it has no delivery address");
    EXPECT_EQ(label(apply_delivery_driver_op(state, {"Ravi", kAt}, ctx_)),
              "order o1 is not a delivery order; it has no driver");
    EXPECT_EQ(label(apply_delivery_status_op(state, {"assigned", "Ravi", kAt}, ctx_)),
              "order o1 is not a delivery order; it has no delivery status");
    // None of the three refused operations may leave a partial change behind.
    EXPECT_EQ(delivery_of(state), Delivery{});
  }
  // The right order type is not enough; a void order refuses even an address edit.
  OrderState voided = delivery_order({}, "void");
  EXPECT_EQ(apply_delivery_address_op(voided, {Text("x"), {}}, ctx_).error(),
            EngineError::conflict("order o1 is void"));
}

}  // namespace
}  // namespace restaurant
