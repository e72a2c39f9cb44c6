#include "restaurant-core/src/service/restaurant_service.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "restaurant-core/src/engine/hold_override.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The till is built with this same instant, so an age such as kNow - 1s is exact and the expiry
// cases don't depend on when the test runs.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h + 30min;

RestaurantError not_configured() { return {ErrorCode::not_configured, "Set up this till with an outlet first"}; }

// Only the manager varies. The "dev-x" inside the value plays no part in matching a till: that
// goes by the device id given to remember_hold_override.
HoldOverride override_by(std::string manager) { return {{"dev-x"}, std::move(manager), "guest left"}; }

// All lines share one id and item code, so tests can tell them apart only by station and status. A
// nullopt station is a line that goes to no station.
Line line_at(std::optional<std::string> station, std::string status = "sent") {
  Line line;
  line.line_id = "L";
  line.item_code = "ITEM";
  line.station = std::move(station);
  line.status = std::move(status);
  return line;
}

// Source and order type stay unset here; put_order fills them in before saving, and the station
// tests use the order without saving it.
OrderState order_with(std::string local_id, std::vector<Line> lines) {
  OrderState order;
  order.local_id = std::move(local_id);
  order.status = "open";
  order.lines = std::move(lines);
  return order;
}

class RestaurantServiceTest : public ::testing::Test {
 protected:
  // Throws when the save fails, so a test stops in its setup instead of failing later on an order
  // that was never stored.
  void put_order(OrderState order) {
    order.source = "pos";
    order.order_type = "dine_in";
    till.on_database([&](pos::Connection& db) {
      if (!save_order_state(db, order, kNow)) throw std::runtime_error("order not saved");
    });
  }

  // Must stay the first member: service and seams are references into it, and members are
  // initialised in the order they are declared.
  testing::ServiceOnDisk till{kNow};
  RestaurantService& service = till.service();
  testing::ServiceStandIns& seams = till.stand_ins;
};

TEST_F(RestaurantServiceTest, OutletGuardNeedsTheOutletProfileAndGivesTheDevice) {
  EXPECT_EQ(service.require_outlet_profile(), std::unexpected(not_configured()));

  till.set_up_outlet("Front Till");
  EXPECT_EQ(service.require_outlet_profile(), (TillIdentity{till.device_id(), "Front Till"}));
}

TEST_F(RestaurantServiceTest, HoldOverrideIsTheOneKeptForThisTillAndUnexpired) {
  till.set_up_outlet();
  const std::string here = till.device_id();
  // The same memory the service looks in, so an entry written here directly is what its lookup
  // meets.
  auto& memory = service.shared().hold_overrides;

  struct Case {
    const char* name;
    std::string device;         // whose override is remembered
    seconds remembered_before;  // how long before now
    std::optional<HoldOverride> expected;
  };
  // The lifetime's end is exclusive: an override remembered kHoldOverrideLifetime - 1s ago still
  // counts, one remembered exactly kHoldOverrideLifetime ago does not.
  const Case cases[] = {
      {"this till, fresh", here, 0s, override_by("maha")},
      {"this till, one second left", here, kHoldOverrideLifetime - 1s, override_by("maha")},
      {"this till, expired", here, kHoldOverrideLifetime, std::nullopt},
      {"another till", "dev-other", 0s, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new order id per case keeps an earlier override from answering a later lookup. The expired
    // case is third, hence "order-3" in the check after the loop, which must follow if the cases
    // are reordered.
    const std::string order = "order-" + std::to_string(++n);
    remember_hold_override(memory, order, c.device, override_by("maha"), kNow - c.remembered_before);
    // For the expired case this lookup also removes the entry. The check after the loop asks as of
    // the moment that entry was remembered, when it would still be fresh, so finding nothing there
    // proves the removal.
    EXPECT_EQ(service.hold_override_for_this_till(order), c.expected);
  }

  // The expired entry was dropped by the lookup, not merely hidden.
  EXPECT_EQ(find_hold_override(memory, "order-3", here, kNow - kHoldOverrideLifetime), std::nullopt);
}

// The override is fresh and kept under this till's own id, so the lacking outlet is the one reason
// left for finding none.
TEST_F(RestaurantServiceTest, HoldOverrideIsNoneOnATillWithoutOutlet) {
  remember_hold_override(service.shared().hold_overrides, "order-1", till.device_id(), override_by("maha"), kNow);
  EXPECT_EQ(service.hold_override_for_this_till("order-1"), std::nullopt);
}

TEST_F(RestaurantServiceTest, AnnouncedChangeReachesTheInterfaceAndTheStationsOfTheOrder) {
  till.set_up_outlet();
  put_order(order_with("order-1", {line_at("Grill"), line_at(std::nullopt), line_at("Bar")}));

  service.announce_order_change("order-1");
  // An id with no stored order still reaches the interface as a change, but yields no publisher
  // call because there are no stations to read.
  service.announce_order_change("gone");

  EXPECT_THAT(seams.events->orders_changed_calls, ElementsAre(ElementsAre("order-1"), ElementsAre("gone")));
  // The order that does not load is not published.
  EXPECT_THAT(seams.publisher->calls, ElementsAre(testing::RecordingPublisher::Call{{"order-1"}, {"Grill", "Bar"}}));
}

TEST_F(RestaurantServiceTest, AnOrderLoadsOnlyOnATillSetUpWithAnOutlet) {
  EXPECT_EQ(service.load_order("order-1"), std::unexpected(not_configured()));
  EXPECT_EQ(service.order_by_local_id("order-1"), std::unexpected(not_configured()));

  till.set_up_outlet();
  const RestaurantError missing{ErrorCode::not_found, "Order order-1 not found"};
  // With the outlet in place the refusal changes from not_configured to not_found, which shows
  // that the outlet is checked before the order.
  EXPECT_EQ(service.load_order("order-1"), std::unexpected(missing));
  put_order(order_with("order-1", {line_at("Grill")}));
  ASSERT_TRUE(service.load_order("order-1"));
  EXPECT_EQ(service.load_order("order-1")->lines.size(), 1u);
  // The hub list checked at the end covers the whole test, refused reads included, so adding or
  // removing a read above can change the expected two refreshes.
  const auto record = service.order_by_local_id("order-1");
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(record->local_id, "order-1");
  // A terminal takes the order afresh from its hub before it reads it.
  EXPECT_THAT(seams.hub->refreshed, ElementsAre(ElementsAre("order-1"), ElementsAre("order-1")));
}

TEST(DistinctLineStations, EachStationOnceInTheOrderFirstMet) {
  struct Case {
    const char* name;
    std::vector<OrderState> orders;
    std::vector<std::string> expected;
  };
  // In "over two orders" the stations met are Grill, Bar, Grill, none, Bar, which leaves Grill,
  // Bar. Names are neither trimmed nor case-folded, so "Grill " with its trailing space is a
  // station of its own.
  const Case cases[] = {
      {"no orders", {}, {}},
      {"lines without station", {order_with("a", {line_at(std::nullopt)})}, {}},
      {"over two orders",
       {order_with("a", {line_at("Grill"), line_at("Bar"), line_at("Grill")}),
        order_with("b", {line_at(std::nullopt), line_at("Bar")})},
       {"Grill", "Bar"}},
      {"exact text compared",
       {order_with("a", {line_at("Grill"), line_at("grill"), line_at("Grill ")})},
       {"Grill", "grill", "Grill "}},
      {"every status counts",
       {order_with("a", {line_at("Bar", "cancelled"), line_at("Grill", "new")})},
       {"Bar", "Grill"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(distinct_line_stations(c.orders), c.expected);
  }
}

TEST_F(RestaurantServiceTest, ActingUserIsTheSignedInCashierElseTheDevicesSiteUser) {
  struct Case {
    const char* name;
    std::optional<std::string> signed_in;  // what the till lock gives
    std::optional<std::string> site_user;  // the device profile's
    bool device = true;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"cashier wins over the site user", "cashier-1", "maha@site", true, "cashier-1"},
      {"sign-in off: the site user", std::nullopt, "maha@site", true, "maha@site"},
      {"blank site user", std::nullopt, " \t ", true, std::nullopt},
      {"no site user", std::nullopt, std::nullopt, true, std::nullopt},
      {"no device profile", std::nullopt, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto done = till.app().db_task([&](pos::Connection& db) -> pos::Result<void> {
      // The profile row is rebuilt for each case. Without a device the UPDATE below matches no
      // row, which leaves the table empty as that case needs.
      db.execute("DELETE FROM device_profile");
      if (c.device) testing::register_device(db);
      db.execute("UPDATE device_profile SET erp_user = ?1", c.site_user);
      return {};
    });
    ASSERT_TRUE(done) << done.error().message;
    seams.acting_user->answer = c.signed_in;
    // Steps pile up across calls, so they are cleared to let each case be compared with the full
    // list.
    seams.acting_user->steps.clear();
    // Wrapped in a Result so that nullopt means a successful answer of "no user", distinct from a
    // refusal.
    const Result<std::optional<std::string>> expected = c.expected;
    EXPECT_EQ(service.acting_user(), expected);
    EXPECT_EQ(service.acting_user_after_idle_check(), expected);
    // The first step comes from acting_user, the other two from the idle check, which locks an
    // idle till before asking who is signed in and records no activity.
    EXPECT_THAT(seams.acting_user->steps, ElementsAre("unlock, activity recorded", "idle lock", "unlock"));
  }
}

TEST_F(RestaurantServiceTest, TheIdleCheckRunsTheIdleLockFirstRecordsNoActivityAndPassesTheLockRefusalOn) {
  const RestaurantError locked{ErrorCode::locked, "The till is locked. Enter your PIN to continue."};
  seams.acting_user->answer = std::unexpected(locked);

  EXPECT_EQ(service.acting_user_after_idle_check(), std::unexpected(locked));
  // Checked before acting_user is called below, since that call would add a step of its own.
  EXPECT_THAT(seams.acting_user->steps, ElementsAre("idle lock", "unlock"));
  EXPECT_EQ(service.acting_user(), std::unexpected(locked));
}

TEST_F(RestaurantServiceTest, StaffListIsTheEnabledCashiersWithTheirRoles) {
  // An empty cashier table, even on a till without an outlet, gives a successful empty list and
  // not an error.
  EXPECT_THAT(service.staff_list(), ::testing::Optional(IsEmpty()));
  const auto done = till.app().db_task([](pos::Connection& db) -> pos::Result<void> {
    testing::add_cashier(db, "maha", R"(["Restaurant Manager"])");
    testing::add_cashier(db, "omar", R"(["Cashier"])");
    // Stored with enabled = 0, so this user must be missing from the list below.
    db.execute(
        "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES ('gone', 'G', 0, '[]', 'x')");
    return {};
  });
  ASSERT_TRUE(done) << done.error().message;

  const auto staff = service.staff_list();
  ASSERT_TRUE(staff) << staff.error().message;
  std::vector<std::pair<std::string, std::string>> seen;
  for (const StaffEntry& entry : *staff) seen.emplace_back(entry.user, entry.role);
  EXPECT_THAT(seen, ElementsAre(std::pair<std::string, std::string>{"maha", "manager"},
                                std::pair<std::string, std::string>{"omar", "cashier"}));
}

}  // namespace
}  // namespace restaurant
