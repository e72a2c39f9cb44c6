/*
 * Runs create_order_state on hand-built inputs and checks the order it returns, with its line
 * statuses, kitchen tickets and notices. The fixture opens a temporary restaurant database and
 * fills an outlet environment with kitchen stations. A test first adjusts that environment, then
 * calls make, which passes the shared context and notice list to the rule. Notices pile up over
 * calls, so a test that creates several orders has to clear them or compare them before the next
 * call.
 */
#include "restaurant-core/src/engine/rules/order_create.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;

const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;
constexpr const char* kNowText = "2026-12-26T10:00:00Z";  // as the engine writes it
// This is 09:50 UTC, ten minutes before kNow, and it is written with another offset. A time copied
// from the input can therefore not be mistaken for one taken from the clock.
constexpr const char* kOpenedAt = "2026-12-26T15:20:00+05:30";
constexpr const char* kQrNotice = "QR order sent to the kitchen without staff confirmation";

// A station of nullopt makes an item that needs no kitchen. Id, station and item code are what the
// tests vary; qty stays 1 and the rate 2.50.
ItemLineInput item(std::string line_id, Text station, std::string item_code = "TEA") {
  ItemLineInput line;
  line.line_id = std::move(line_id);
  line.item_code = std::move(item_code);
  line.qty = pos::Decimal::from_int(1);
  line.rate = *pos::Decimal::parse("2.50");
  line.station = std::move(station);
  return line;
}

// The two items go to different enabled stations, so an order that is sent to the kitchen gets two
// tickets.
CreateInput create(std::string order_type = "takeaway") {
  CreateInput input;
  input.local_id = "o1";
  input.order_type = std::move(order_type);
  input.opened_at = kOpenedAt;
  input.items = {item("l1", "Grill"), item("l2", "Bar")};
  return input;
}

std::vector<std::string> statuses_of(const OrderState& state) {
  std::vector<std::string> statuses;
  for (const Line& line : state.lines) statuses.push_back(line.status);
  return statuses;
}

class OrderCreate : public ::testing::Test {
 protected:
  // Pizza is known but disabled, which lets a test tell a disabled station from an enabled one.
  void SetUp() override {
    env_.now = kNow;
    for (const char* name : {"Grill", "Bar", "Pizza"}) {
      StationRoute station;
      station.name = name;
      // The string_view makes this a comparison of text; comparing two const char pointers would
      // compare addresses.
      station.disabled = std::string_view(name) == "Pizza" ? 1 : 0;
      env_.stations.push_back(station);
    }
  }

  // "Main Outlet" is the outlet an order gets when its input names none, and "till-1" is its
  // device.
  Result<OrderState> make(const CreateInput& input) {
    return create_order_state(input, ctx_, "till-1", "Main Outlet", notices_);
  }

  // Members are built in this order and destroyed in reverse. The directory must exist before the
  // database is opened in it, and the connection must close before the directory goes away.
  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
  OutletEnv env_;
  // Tests change env_ after this line has run, so they depend on the context referring to env_ and
  // not holding a copy.
  RuleContext ctx_{db_, env_};
  Notices notices_;
};

// For sources other than qr, needs_confirmation alone decides between draft and open, and nothing
// is sent. A qr order that asks for no confirmation is sent when the outlet's setting lets it
// through. That setting is qr_paid_auto_send for a prepaid order and qr_requires_confirmation for
// the rest. An order tied to a qr_request is not sent, even when it starts open.
TEST_F(OrderCreate, StartsDraftOrOpenAndSendsAQrOrderThatNeedsNoConfirmation) {
  struct Case {
    const char* name;
    const char* source;
    bool qr_request, needs_confirmation, prepaid, requires_confirmation, paid_auto_send;
    const char* status;
    bool sent;
  };
  // The two prepaid rows set the outlet's settings against each other. With no confirmation
  // required but auto-send off the order is held, and with both on it is sent, so for prepaid
  // orders the auto-send setting wins.
  const Case cases[] = {
      {"pos", "pos", false, false, false, true, true, "open", false},
      {"pos confirming", "pos", false, true, false, false, true, "draft", false},
      {"online", "online", false, false, false, true, false, "open", false},
      {"qr let through", "qr", false, false, false, false, true, "open", true},
      {"qr held by the outlet", "qr", false, false, false, true, true, "draft", false},
      {"qr asking confirmation", "qr", false, true, false, false, true, "draft", false},
      {"qr prepaid held", "qr", false, false, true, false, false, "draft", false},
      {"qr prepaid sent", "qr", false, false, true, true, true, "open", true},
      {"qr request", "qr", true, false, false, true, false, "open", false},
      {"qr request confirming", "qr", true, true, false, false, true, "draft", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.qr_requires_confirmation = c.requires_confirmation;
    env_.qr_paid_auto_send = c.paid_auto_send;
    CreateInput input = create();
    input.source = c.source;
    input.needs_confirmation = c.needs_confirmation;
    input.prepaid = c.prepaid;
    if (c.qr_request) input.qr_request = "qr-req-1";
    // The loop shares one notice list, and a sent case leaves its notice behind for the next case.
    notices_.clear();

    const auto state = make(input);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(state->status, c.status);
    if (!c.sent) {
      EXPECT_EQ(statuses_of(*state), (std::vector<std::string>{"new", "new"}));
      EXPECT_TRUE(state->kots.empty());
      EXPECT_TRUE(notices_.empty());
      continue;
    }
    EXPECT_EQ(statuses_of(*state), (std::vector<std::string>{"sent", "sent"}));
    ASSERT_EQ(state->kots.size(), 2u);
    // The ticket takes the order's opening time as it was written, not the clock's time.
    for (const Kot& kot : state->kots) EXPECT_EQ(kot.fired_at, Text(kOpenedAt));
    EXPECT_EQ(state->kots[0].station, Text("Grill"));
    // A line points to its ticket by the ticket's local id, and tickets follow the order of the
    // items here, Grill first.
    EXPECT_EQ(state->lines[0].kot, Text(state->kots[0].local_id));
    EXPECT_EQ(notices_, Notices{kQrNotice});
  }
}

// An empty waiter is stored as none, covers default to 1, the source to pos and a missing opening
// time to the clock. Without items no line or ticket is made, so the whole state can be written
// out by hand.
TEST_F(OrderCreate, HeaderDefaults) {
  CreateInput input = create("delivery");
  input.items.clear();
  input.opened_at.reset();
  input.waiter = "";
  input.customer_name = "Amal";
  input.customer_phone = "555";
  input.delivery_address = "12 Palm Road";
  input.source_platform = "Foodie";
  input.external_order_id = "X9";
  input.prepaid = true;

  OrderState want;
  want.local_id = "o1";
  want.outlet = "Main Outlet";
  want.device = "till-1";
  want.status = "open";
  want.source = "pos";
  want.order_type = "delivery";
  want.covers = 1;
  want.customer_name = "Amal";
  want.customer_phone = "555";
  want.opened_at = kNowText;
  want.prepaid = true;
  want.delivery_address = "12 Palm Road";
  want.source_platform = "Foodie";
  want.external_order_id = "X9";
  EXPECT_EQ(make(input), want);

  // Both objects are reused, so this second pass shows that given values replace the defaults and
  // the other fields stay as they were.
  input.outlet = "Roof Bar";
  input.covers = 4;
  input.waiter = "amal@outlet";
  input.opened_at = kOpenedAt;
  want.outlet = "Roof Bar";
  want.covers = 4;
  want.waiter = "amal@outlet";
  want.opened_at = kOpenedAt;
  EXPECT_EQ(make(input), want);
  EXPECT_TRUE(notices_.empty());
}

// Letters are stored as numbers, 1 for A and 2 for B. With B taken on T1, an order that asks for
// nothing or for 0 gets 3, one past the highest in use. Asking for 1 is granted because A is free,
// and asking for 2 is a conflict.
TEST_F(OrderCreate, TableLetterComesFromTheLetterRule) {
  env_.multi_order_tables = true;
  OrderState other;
  other.local_id = "o0";
  other.status = "open";
  other.order_type = "dine_in";
  other.table = "T1";
  other.table_seq = 2;
  other.opened_at = kNowText;
  // The rule finds the other order through the database, so the cases mean nothing if this save
  // fails.
  ASSERT_TRUE(save_order_state(db_, other, kNow));

  struct Case {
    std::optional<std::int64_t> asked;
    std::optional<std::int64_t> letter;
    Text error;
  };
  const Case cases[] = {
      {std::nullopt, 3, {}},
      {0, 3, {}},
      {1, 1, {}},
      {2, {}, "Conflict: table T1 already has order o0 with letter B; the outlet hub gives the next letter"},
  };
  for (const Case& c : cases) {
    CreateInput input = create("dine_in");
    input.table = "T1";
    input.table_seq = c.asked;
    const auto state = make(input);
    if (c.error) {
      ASSERT_FALSE(state);
      EXPECT_EQ(state.error().message, *c.error);
      continue;
    }
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(state->table_seq, c.letter);
  }
}

// Sending the same item twice is taken as a repeat: one line is kept and a notice is added. The
// same line_id with other details is a conflict.
TEST_F(OrderCreate, ItemsGoThroughTheAddRule) {
  CreateInput input = create();
  input.items = {item("l1", "Grill"), item("l1", "Grill")};
  const auto repeated = make(input);
  ASSERT_TRUE(repeated) << repeated.error().message;
  EXPECT_EQ(repeated->lines.size(), 1u);
  EXPECT_EQ(notices_, Notices{"Item l1 is already on the order"});

  // Same id as the first item but a rate of 3 against 2.50, which is enough to count as different
  // details.
  ItemLineInput dearer = item("l1", "Grill");
  dearer.rate = pos::Decimal::from_int(3);
  struct Case {
    std::vector<ItemLineInput> items;
    const char* error;
  };
  const Case cases[] = {
      {{item("l1", "Grill"), dearer}, "Conflict: item l1 is already on order o1 with different details"},
      {{item("l1", "Grill"), item("l2", "Pizza")}, "station Pizza is not an enabled kitchen station of this outlet"},
  };
  for (const Case& c : cases) {
    input.items = c.items;
    const auto refused = make(input);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.error);
  }
}

// With no station there is nothing to cook, so the lines skip "sent", become "ready" at the
// opening time and get no ticket. The order still counts as let through, so the QR notice is added
// after the one about the two items.
TEST_F(OrderCreate, QrItemsWithoutStationAreReadyAtOnce) {
  env_.qr_requires_confirmation = false;
  CreateInput input = create();
  input.source = "qr";
  input.items = {item("l1", std::nullopt, "WATER"), item("l2", std::nullopt, "WATER")};
  const auto state = make(input);
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(state->status, "open");
  EXPECT_TRUE(state->kots.empty());
  EXPECT_EQ(statuses_of(*state), (std::vector<std::string>{"ready", "ready"}));
  EXPECT_EQ(state->lines[0].ready_at, Text(kOpenedAt));
  EXPECT_EQ(notices_, (Notices{"2 item(s) have no kitchen station and are ready to serve", kQrNotice}));
}

}  // namespace
}  // namespace restaurant
