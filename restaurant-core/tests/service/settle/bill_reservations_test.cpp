/*
 * Tests reserving a part of a bill so that two tills do not take payment for it at once.
 * reserve_bill_part, release_bill_part and override_bill_hold run on a standalone till and in an
 * outlet of three devices, where bar and patio ask the hub and keep copies of what it granted. A
 * new hold lasts 300 seconds, or has no expiry once the bill is partly paid. The tests take the
 * hub away, wholly or for one request, to show what a till decides from its copies and what it
 * refuses to do alone. The checks read the hold tables, the requests sent to the hub and the audit
 * rows.
 */
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/outlet_hub_fixture.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::OutletHubFixture;
using testing::ServiceOnDisk;

// The devices' clocks start here, so expected times can be written as offsets from it.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 19h + 5min;
constexpr std::string_view kOrder = "order-1";

// A hold taken at kNow, 19:05, ends at at(300s), which is 19:10.
std::string at(seconds after) { return pos::format_utc_millis(kNow + after); }

// No line is assigned to a bill, as the tests name the parts they reserve by id.
BillRequest item_split(std::string_view order = kOrder) {
  BillRequest request;
  request.order_local_id = std::string(order);
  SplitItem split;
  split.bills = 3;
  request.split = split;
  return request;
}

// The parts of an equal split share one reservation: a request for part-1 or part-2 is answered,
// and held, under the id "equal".
BillRequest equal_split(std::string_view order = kOrder) {
  BillRequest request;
  request.order_local_id = std::string(order);
  SplitEqual split;
  split.parts = 3;
  request.split = split;
  return request;
}

// until is empty in two cases: nothing was held, as on a standalone till, or the hold has no
// expiry. hub_unreachable says that the till decided without the hub.
BillPartReservation reservation(std::string part, std::optional<std::string> until, bool hub_unreachable,
                                std::string_view order = kOrder) {
  BillPartReservation out;
  out.order_local_id = std::string(order);
  out.part_id = std::move(part);
  out.until = std::move(until);
  out.hub_unreachable = hub_unreachable;
  return out;
}

// created_at is fixed at kNow, so the result equals only holds that were taken before a test moved
// the clock on.
Hold hold_of(ServiceOnDisk& till, std::string_view name, std::string part, std::optional<std::string> expires_at,
             std::optional<std::string> cashier = std::nullopt, std::optional<std::string> cashier_name = std::nullopt,
             std::string_view order = kOrder) {
  Hold hold;
  hold.order_local_id = std::string(order);
  hold.part_id = std::move(part);
  hold.device_id = till.device_id();
  hold.device_name = std::string(name);
  hold.cashier = std::move(cashier);
  hold.cashier_name = std::move(cashier_name);
  hold.created_at = at(0s);
  hold.expires_at = std::move(expires_at);
  return hold;
}

std::vector<Hold> holds_on(ServiceOnDisk& core, std::string_view order = kOrder) {
  auto holds = core.service().bill_holds(order);
  // Throws because ASSERT cannot be used in a function that returns a value; GoogleTest reports
  // the exception as a failure of the running test.
  if (!holds) throw std::runtime_error(holds.error().message);
  return *holds;
}

// Writes the holds straight into the table, past the rules of reserve_bill_part, so that a case
// can start from holds of two tills side by side.
void keep_holds(ServiceOnDisk& core, const std::vector<Hold>& holds) {
  auto done = core.app().db_task([&](pos::Connection& db) -> pos::Result<void> {
    for (const Hold& hold : holds) {
      if (auto saved = insert_bill_hold(db, hold); !saved) throw std::runtime_error(saved.error().message);
    }
    return {};
  });
  if (!done) throw std::runtime_error(done.error().message);
}

using AuditRow = std::tuple<std::string, std::string, std::string>;  // entity id, actor, detail

// The "bill_hold_released" rows.
std::vector<AuditRow> released_audit(ServiceOnDisk& core) {
  auto rows = core.app().db_task([](pos::Connection& db) -> pos::Result<std::vector<AuditRow>> {
    return db.query<std::string, std::string, std::string>(
        "SELECT entity_id, actor, detail_json FROM audit_event WHERE event_type = 'bill_hold_released' "
        "AND entity_type = 'Tovira Order' ORDER BY id");
  });
  if (!rows) throw std::runtime_error(rows.error().message);
  return *rows;
}

RestaurantError conflict(std::string_view message) { return RestaurantError::conflict(message); }

void exec(ServiceOnDisk& core, const std::string& sql) {
  auto done = core.app().db_task([&](pos::Connection& db) -> pos::Result<void> {
    db.execute(sql);
    return {};
  });
  if (!done) throw std::runtime_error(done.error().message);
}

TEST(BillReservationsStandaloneTest, ReservesAndReleasesNothingButTheOverrideStillNeedsAManager) {
  ServiceOnDisk till{kNow};
  till.set_up_outlet("Front Till");
  till.stand_ins.approvals->add("maha", "2468", "Maha Haddad");
  RestaurantService& service = till.service();

  // A standalone till has no other till to guard against, so the reservation succeeds without an
  // expiry and no hold is kept. Saying that the bill is partly paid, as the next call does, makes
  // no difference.
  EXPECT_EQ(service.reserve_bill_part(item_split(), "bill-2", false), reservation("bill-2", std::nullopt, false));
  EXPECT_EQ(service.reserve_bill_part(equal_split(), "part-2", true), reservation("equal", std::nullopt, false));
  EXPECT_TRUE(service.release_bill_part(item_split(), "bill-2"));

  // A wrong PIN is refused although there is no hold to free: the approval is checked in its own
  // right.
  EXPECT_FALSE(service.override_bill_hold(kOrder, "bill-2", "maha", "1111"));
  EXPECT_TRUE(service.override_bill_hold(kOrder, "bill-2", "maha", "2468"));

  EXPECT_THAT(holds_on(till), IsEmpty());
  EXPECT_THAT(till.stand_ins.hub->calls, IsEmpty());
}

class BillReservationsTest : public ::testing::Test {
 protected:
  // Bar acts for cashier-7, whose name then appears in the refusals other tills get. Patio keeps
  // the fixture's own user, who shows up as cashier-1 in its holds below.
  BillReservationsTest() {
    outlet.open_order_on_hub(kOrder);
    outlet.add_staff("cashier-7", "Cashier 7");
    outlet.add_manager("maha", "2468", "Maha Haddad");
    outlet.bar.stand_ins.acting_user->answer = std::optional<std::string>("cashier-7");
  }

  // Bar till takes bill-1 through the hub.
  void bar_holds_bill_1() {
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(outlet.bar.service().reserve_bill_part(item_split(), "bill-1", false),
              reservation("bill-1", at(300s), false));
  }

  // The defaults describe what bar_holds_bill_1 leaves behind, in the hub's table as well as in
  // bar's own.
  Hold bar_hold(std::string part = "bill-1", std::optional<std::string> expires_at = at(300s)) {
    return hold_of(outlet.bar, "Bar till", std::move(part), std::move(expires_at), "cashier-7", "Cashier 7");
  }

  // Must be declared before the three references, because members are initialised in this order
  // and the references bind to devices inside it.
  OutletHubFixture outlet{kNow};
  ServiceOnDisk& bar = outlet.bar;
  ServiceOnDisk& patio = outlet.patio;
  ServiceOnDisk& hub = outlet.hub;
};

TEST_F(BillReservationsTest, TheHubDecidesBetweenTillsAndEachKeepsItsGrantedCopy) {
  bar_holds_bill_1();
  // The request says who asks and for what but carries no times; created_at and expires_at first
  // appear in the hold.
  const pos::JsonValue sent = bar.stand_ins.hub->calls.back().arguments;
  EXPECT_EQ(sent, hold_request_to_value(HoldRequest{.order_local_id = std::string(kOrder),
                                                    .part_id = "bill-1",
                                                    .device_id = bar.device_id(),
                                                    .device_name = "Bar till",
                                                    .cashier = "cashier-7",
                                                    .cashier_name = "Cashier 7",
                                                    .started = false}));
  EXPECT_THAT(holds_on(hub), ElementsAre(bar_hold()));
  EXPECT_THAT(holds_on(bar), ElementsAre(bar_hold()));

  // Bar's hold still has 290 seconds to run, so patio is refused. A hold granted at this moment
  // ends at 10 + 300 = 310 seconds after kNow.
  outlet.set_now(kNow + 10s);
  const auto refused = std::unexpected(conflict("bill-1 is being paid on Bar till by Cashier 7"));
  EXPECT_EQ(patio.service().reserve_bill_part(item_split(), "bill-1", false), refused);
  // The id "all" stands for the whole bill, so one part held elsewhere is enough to refuse it, and
  // the message names that part.
  EXPECT_EQ(patio.service().reserve_bill_part(item_split(), "all", false), refused);
  EXPECT_EQ(patio.service().reserve_bill_part(item_split(), "bill-2", false), reservation("bill-2", at(310s), false));
  // The two refusals left nothing behind: patio has only its bill-2, and the hub has that one and
  // bar's bill-1.
  EXPECT_EQ(holds_on(patio).size(), 1u);
  EXPECT_EQ(holds_on(hub).size(), 2u);
}

TEST_F(BillReservationsTest, WithTheHubAwayATillDecidesFromItsOwnCopies) {
  bar_holds_bill_1();
  // Has to happen while the hub still answers, because this copy is what patio decides from
  // afterwards.
  outlet.show_hub_holds(patio, kOrder);
  outlet.hub_away = true;
  // Orders this till opened: with the hub away it bills no other.
  const std::string device = patio.device_id();
  for (const std::string_view own : {kOrder, std::string_view("order-2")}) {
    auto kept = patio.app().db_task([&](pos::Connection& db) -> pos::Result<void> {
      testing::save_device_order(db, own, device, "open", kNow);
      return {};
    });
    ASSERT_TRUE(kept) << kept.error().message;
  }

  // Even bill-2 is refused, which the hub would have granted. On its own a till cannot tell what
  // else was taken since its copy was made, so another till's hold on one part blocks the order
  // unless this till already holds the part itself.
  for (const char* part : {"bill-1", "bill-2", "all"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(patio.service().reserve_bill_part(item_split(), part, false),
              std::unexpected(conflict(
                  "bill-1 is being paid on Bar till by Cashier 7 (as last seen; the outlet hub is not reachable)")));
  }

  struct Case {
    const char* name;
    std::vector<Hold> kept;  // the till's copies before it reserves bill-2
    bool started;
    BillPartReservation expected;
    // The vectors are compared in order, so the holds must be listed here in the order bill_holds
    // returns them.
    std::vector<Hold> after;
  };
  const std::string order = "order-2";
  auto patio_hold = [&](std::string part, std::optional<std::string> expires_at) {
    return hold_of(patio, "Patio till", std::move(part), std::move(expires_at), "cashier-1", std::nullopt, order);
  };
  auto bar_copy = hold_of(bar, "Bar till", "bill-1", at(200s), "cashier-7", "Cashier 7", order);
  // A hold the till already has on bill-2 or on "all" covers the request and is kept, so the
  // answer is at(100s) and not a fresh at(300s). A hold on bill-3 does not cover it, and a new one
  // is added beside it. When the bill is partly paid the expiry is dropped, also from a hold that
  // had one.
  const Case cases[] = {
      {"no holds", {}, false, reservation("bill-2", at(300s), true, order), {patio_hold("bill-2", at(300s))}},
      {"no holds, partly paid",
       {},
       true,
       reservation("bill-2", std::nullopt, true, order),
       {patio_hold("bill-2", std::nullopt)}},
      {"own whole bill beside another till's part keeps its expiry",
       {patio_hold("all", at(100s)), bar_copy},
       false,
       reservation("bill-2", at(100s), true, order),
       {patio_hold("all", at(100s)), bar_copy}},
      {"own part, partly paid, loses its expiry",
       {patio_hold("bill-2", at(100s))},
       true,
       reservation("bill-2", std::nullopt, true, order),
       {patio_hold("bill-2", std::nullopt)}},
      {"own other part does not cover it",
       {patio_hold("bill-3", at(100s))},
       false,
       reservation("bill-2", at(300s), true, order),
       {patio_hold("bill-2", at(300s)), patio_hold("bill-3", at(100s))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears only order-2, so that a case does not inherit the holds of the one before.
    exec(patio, "DELETE FROM rest_bill_hold WHERE order_local_id = 'order-2'");
    keep_holds(patio, c.kept);
    EXPECT_EQ(patio.service().reserve_bill_part(item_split(order), "bill-2", c.started), c.expected);
    EXPECT_EQ(holds_on(patio, order), c.after);
  }

  // Unconfirmed on the hub: nothing is decided alone.
  exec(patio, "DELETE FROM rest_meta WHERE key = 'hub_access'");
  const pos::testing::LogCapture quiet;
  const auto refused = patio.service().reserve_bill_part(item_split("order-3"), "bill-2", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::permission);
  EXPECT_THAT(holds_on(patio, "order-3"), IsEmpty());
}

TEST_F(BillReservationsTest, AnEqualSplitIsReservedAndReleasedAsOnePart) {
  EXPECT_EQ(bar.service().reserve_bill_part(equal_split(), "part-2", false), reservation("equal", at(300s), false));
  EXPECT_THAT(holds_on(hub), ElementsAre(bar_hold("equal")));

  // The stored bill of the order says it is split equally.
  exec(bar,
       "INSERT INTO rest_bill (order_local_id, request_json, updated_at) VALUES ('order-1', "
       "'{\"orderLocalId\":\"order-1\",\"split\":{\"mode\":\"equal\",\"parts\":3}}', 'x')");
  // The request says item split and part-3, but the stored bill says equal. The stored bill
  // decides, so the hold "equal" is the one released, at the hub and on the till.
  EXPECT_TRUE(bar.service().release_bill_part(item_split(), "part-3"));
  EXPECT_THAT(holds_on(hub), IsEmpty());
  EXPECT_THAT(holds_on(bar), IsEmpty());
}

TEST_F(BillReservationsTest, ATerminalReleasesItsOwnCopyEvenWithTheHubAway) {
  bar_holds_bill_1();
  EXPECT_TRUE(bar.service().release_bill_part(item_split(), "bill-1"));
  // Unlike a reservation, a release sends only the order and the part.
  pos::JsonValue sent = pos::JsonValue::object();
  sent.set("local_id", pos::JsonValue(std::string(kOrder)));
  sent.set("part_id", pos::JsonValue(std::string("bill-1")));
  EXPECT_EQ(bar.stand_ins.hub->calls.back().arguments, sent);
  EXPECT_THAT(holds_on(hub), IsEmpty());
  EXPECT_THAT(holds_on(bar), IsEmpty());

  // The same again with the hub away: the release succeeds and clears the till's copy, while the
  // hub keeps its hold with the expiry it was given.
  bar_holds_bill_1();
  outlet.hub_away = true;
  EXPECT_TRUE(bar.service().release_bill_part(item_split(), "bill-1"));
  EXPECT_THAT(holds_on(bar), IsEmpty());
  EXPECT_THAT(holds_on(hub), ElementsAre(bar_hold()));
}

TEST_F(BillReservationsTest, TheHubTillHoldsInItsOwnTableAndOnlyAManagerFreesAPartlyPaidBill) {
  RestaurantService& service = hub.service();
  bar_holds_bill_1();
  // The call reports success but must leave the hold alone, because it belongs to bar and not to
  // the till that asks.
  EXPECT_TRUE(service.release_bill_part(item_split(), "bill-1"));
  EXPECT_THAT(holds_on(hub), ElementsAre(bar_hold()));
  EXPECT_EQ(service.reserve_bill_part(item_split(), "all", false),
            std::unexpected(conflict("bill-1 is being paid on Bar till by Cashier 7")));

  // Bar has to let go first, as its hold is what just refused the hub till.
  ASSERT_TRUE(outlet.bar.service().release_bill_part(item_split(), "bill-1"));
  hub.stand_ins.acting_user->answer = std::optional<std::string>("cashier-7");
  // The bill is partly paid, so the hold gets no expiry and time will not end it. The release
  // below is refused as well, which leaves a manager's override.
  EXPECT_EQ(service.reserve_bill_part(equal_split(), "part-1", true), reservation("equal", std::nullopt, false));
  // Exactly one notice so far, although bar reserved and released through the hub before this; the
  // override adds the second.
  EXPECT_THAT(hub.stand_ins.events->orders_changed_calls, ElementsAre(ElementsAre(std::string(kOrder))));

  EXPECT_EQ(service.release_bill_part(equal_split(), "part-1"),
            std::unexpected(conflict("equal parts of this bill are paid on this till: finish the bill here")));
  EXPECT_EQ(holds_on(hub).size(), 1u);

  // The override names the part as it is held, "equal", and not part-1 as the cashier asked for
  // it.
  EXPECT_TRUE(service.override_bill_hold(kOrder, "equal", "maha", "2468"));
  EXPECT_THAT(holds_on(hub), IsEmpty());
  EXPECT_EQ(hub.stand_ins.events->orders_changed_calls.size(), 2u);
  // The actor is the manager who approved. The detail keeps the cashier and the till that held the
  // part, which can no longer be read from the hold because it is gone.
  EXPECT_THAT(released_audit(hub),
              ElementsAre(AuditRow(std::string(kOrder), std::string("maha"),
                                   std::string(R"({"approved_by":"maha","cashier":"cashier-7","held_by":"Hub till",)"
                                               R"("part_id":"equal"})"))));
}

TEST_F(BillReservationsTest, ATerminalOverrideNeedsTheHubFromApprovalToRelease) {
  bar_holds_bill_1();
  outlet.show_hub_holds(patio, kOrder);

  // With the hub away the override stops at its first step, the PIN check, which the hub does for
  // a terminal.
  outlet.hub_away = true;
  const auto no_approval = patio.service().override_bill_hold(kOrder, "bill-1", "maha", "2468");
  ASSERT_FALSE(no_approval);
  EXPECT_EQ(no_approval.error(),
            RestaurantError(ErrorCode::offline,
                            "The outlet hub is not reachable: it checks a manager's PIN for this till. Try again when "
                            "the hub is back"));

  outlet.hub_away = false;
  // Now only the release request fails: the PIN is accepted, but the hub's hold must stay until
  // the hub itself can remove it.
  outlet.away_from = "bill_release";
  EXPECT_EQ(patio.service().override_bill_hold(kOrder, "bill-1", "maha", "2468"),
            std::unexpected(RestaurantError(
                ErrorCode::offline, "The outlet hub is not reachable: its reservations cannot be released now")));
  EXPECT_THAT(holds_on(hub), ElementsAre(bar_hold()));

  outlet.hub_away = false;
  outlet.away_from.reset();
  EXPECT_TRUE(patio.service().override_bill_hold(kOrder, "bill-1", "maha", "2468"));
  EXPECT_THAT(holds_on(hub), IsEmpty());
  // After the override has gone through, no approval by this manager is left on the till for
  // another one.
  EXPECT_EQ(patio.service().hub_approvals().peek("maha", kNow), std::nullopt);
  // The till's copy goes with the hub's next snapshot.
  EXPECT_EQ(holds_on(patio).size(), 1u);
  // The override was tried three times, and the two tries that failed wrote no audit row.
  EXPECT_EQ(released_audit(hub).size(), 1u);
}

}  // namespace
}  // namespace restaurant
