/*
 * Tests when an order opened on one device may not be billed from another. The fixture's tests
 * write orders and pairings to a temporary database, keep device reports and overrides in shared
 * memory where a case needs them, and then ask the engine as hub-dev at a fixed time. The hold
 * query names the opening device and its presence; the billing check turns that into a message,
 * which a manager's override lifts. A separate query names an opening till the hub has not seen
 * lately, and the report memory is also tested alone.
 */
#include "restaurant-core/src/engine/order_hold.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/device_reports.hpp"
#include "restaurant-core/tests/support/hub_registry.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::Contains;
using ::testing::HasSubstr;
using Text = std::optional<std::string>;

// Ten o'clock UTC. The timestamps below lie 10 and 60 seconds before it, and a literal further
// down lies 121 seconds before it, so they must all move together.
const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;
constexpr const char* kJustNow = "2026-12-26T09:59:50.000Z";
constexpr const char* kMinuteAgo = "2026-12-26T09:59:00.000Z";
constexpr const char* kBillingDevice = "hub-dev";

class OrderHoldTest : public ::testing::Test {
 protected:
  void order(const char* local_id, Text device) {
    testing::save_device_order(db_, local_id, std::move(device), "open", kNow);
  }
  // The device id doubles as the terminal id. A null type stands for a pairing that is not
  // confirmed, and a null last_seen for a device the hub has never seen.
  void pair(const char* device_id, const char* name, Text type, Text last_seen, bool revoked = false) {
    testing::pair_terminal(db_, {.terminal_id = device_id,
                                 .device_id = device_id,
                                 .name = name,
                                 .confirmed_type = std::move(type),
                                 .last_seen_at = std::move(last_seen),
                                 .revoked = revoked});
  }
  // The age counts back from kNow: seconds(300) stamps the report 09:55:00.
  void report(const char* device_id, std::vector<std::string> orders, seconds age) {
    shared_.device_reports.keep(device_id, OwnerReport{std::move(orders), kNow - age});
  }

  pos::testing::TempDir dir_;
  // The database file lies under dir_, so dir_ has to be declared first; members are built in this
  // order and destroyed in reverse.
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
  RestaurantSharedState shared_;
};

TEST_F(OrderHoldTest, TheOpeningDeviceHoldsTheOrderWhileItHasUnsentChangesOrIsAway) {
  struct Case {
    const char* name;
    const char* order;
    Text opener;  // the order's device
    Text type;    // confirmed type of the opener's pairing
    Text last_seen;
    bool revoked;
    // Null keeps no report at all, which is not the same as a report that leaves the order out.
    std::optional<seconds> report_age;  // the opener's latest report
    bool report_lists_order;
    std::optional<OwnerPresence> held;
  };
  // The openers of o8, o9 and o10 were all seen 10 seconds ago, so their reports decide. A listed
  // order is held even by a report 300 seconds old; an unlisted one is freed by a report 5 seconds
  // old but not by one 60 seconds old. The kitchen display's report lists o5 and still holds
  // nothing, because the device type rules it out.
  const Case cases[] = {
      {"opened here, id in other case and blanks", "o1", " HUB-Dev ", "restaurant_pos", std::nullopt, false,
       std::nullopt, false, std::nullopt},
      {"no device recorded", "o2", std::nullopt, "restaurant_pos", std::nullopt, false, std::nullopt, false,
       std::nullopt},
      {"pairing revoked", "o3", "dev-3", "waiter", kMinuteAgo, true, std::nullopt, false, std::nullopt},
      {"type not confirmed", "o4", "dev-4", std::nullopt, kMinuteAgo, false, std::nullopt, false, std::nullopt},
      {"kitchen display", "o5", "dev-5", "kds", kMinuteAgo, false, seconds(300), true, std::nullopt},
      {"waiter phone seen a minute ago, id in other case", "o6", "DEV-6", "waiter", kMinuteAgo, false, std::nullopt,
       false, OwnerPresence::offline},
      {"till never seen", "o7", "dev-7", "restaurant_pos", std::nullopt, false, std::nullopt, false,
       OwnerPresence::offline},
      {"report lists the order, though old", "o8", "dev-8", "restaurant_pos", kJustNow, false, seconds(300), true,
       OwnerPresence::pending_changes},
      {"old report without the order", "o9", "dev-9", "restaurant_pos", kJustNow, false, seconds(60), false,
       OwnerPresence::offline},
      {"fresh report without the order, seen just now", "o10", "dev-10", "waiter", kJustNow, false, seconds(5), false,
       std::nullopt},
  };
  // Everything is stored before the first check, so each order is judged with the other cases'
  // pairings and reports present.
  for (const Case& c : cases) {
    order(c.order, c.opener);
    if (c.opener) {
      // The pairing is saved under the normalised id while the order keeps the opener as written,
      // so "DEV-6" finds its pairing only if the lookup ignores case.
      const std::string id = trim_lowercase(*c.opener);
      pair(id.c_str(), c.name, c.type, c.last_seen, c.revoked);
      if (c.report_age)
        report(id.c_str(), c.report_lists_order ? std::vector<std::string>{c.order} : std::vector<std::string>{},
               *c.report_age);
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto hold = find_order_hold(db_, c.order, kBillingDevice, kNow, shared_.device_reports);
    ASSERT_TRUE(hold.has_value()) << hold.error().message;
    if (!c.held) {
      EXPECT_EQ(*hold, std::nullopt);
      continue;
    }
    // The conflict carries the opener trimmed but in its own case: "DEV-6", not "dev-6".
    EXPECT_EQ(*hold, (OwnerConflict{std::string(pos::trim(*c.opener)), c.name, *c.held}));
  }
  // An order that does not exist gives no hold rather than an error.
  EXPECT_EQ(find_order_hold(db_, "no-such-order", kBillingDevice, kNow, shared_.device_reports).value(), std::nullopt);
}

TEST_F(OrderHoldTest, BillingRefusesAHeldOrderUnlessAManagerOverrodeItForThisDevice) {
  order("o-away", "phone-1");
  pair("phone-1", "Patio phone", "waiter", kMinuteAgo);
  order("o-unsent", "till-2");
  pair("till-2", "Bar till", "restaurant_pos", kJustNow);
  report("till-2", {"o-unsent"}, seconds(2));

  EXPECT_EQ(check_order_hold_for_billing(db_, "o-away", kBillingDevice, kNow, shared_).value(),
            "Patio phone is offline and may have added items to this order. Bill, settle or close it once Patio phone "
            "is back and its changes are in, or a manager overrides with a PIN and a reason");
  EXPECT_EQ(check_order_hold_for_billing(db_, "o-unsent", kBillingDevice, kNow, shared_).value(),
            "Bar till has changes to this order that have not reached the outlet hub yet. Try again in a moment, or a "
            "manager overrides with a PIN and a reason");

  const HoldOverride granted{{"phone-1"}, "manager@x", "guest waiting"};
  // An override counts for one order on one asking device, so this one leaves hub-dev refused.
  remember_hold_override(shared_.hold_overrides, "o-away", "another-till", granted, kNow);
  EXPECT_NE(check_order_hold_for_billing(db_, "o-away", kBillingDevice, kNow, shared_).value(), std::nullopt);

  // The blank and the capitals must not matter: this has to be found when "hub-dev" asks.
  remember_hold_override(shared_.hold_overrides, "o-away", " HUB-DEV", granted, kNow);
  // Capturing has to start before the check, because the check itself writes the line.
  const pos::testing::LogCapture log;
  EXPECT_EQ(check_order_hold_for_billing(db_, "o-away", kBillingDevice, kNow, shared_).value(), std::nullopt);
  EXPECT_THAT(log.lines(), Contains(HasSubstr("info held order billed with a manager's override")));
}

TEST_F(OrderHoldTest, AnOpeningTillIsUnconnectedWhenTheHubHasNotSeenItFor120Seconds) {
  struct Case {
    const char* name;
    const char* order;
    const char* opener;
    Text type;
    Text last_seen;
    bool revoked;
    Text unconnected;
  };
  // 09:57:59 is 121 seconds before kNow, just past the limit, while 60 seconds is within it. Only
  // a confirmed restaurant_pos pairing that is not revoked can be reported, so the waiter phone
  // gives null although it was never seen.
  const Case cases[] = {
      {"till seen 121 s ago", "o1", "till-1", "restaurant_pos", "2026-12-26T09:57:59.000Z", false, "Till one"},
      {"till never seen", "o2", "till-2", "restaurant_pos", std::nullopt, false, "Till two"},
      {"till seen a minute ago", "o3", "till-3", "restaurant_pos", kMinuteAgo, false, std::nullopt},
      {"waiter phone away", "o4", "phone-4", "waiter", std::nullopt, false, std::nullopt},
      {"till not confirmed", "o5", "till-5", std::nullopt, std::nullopt, false, std::nullopt},
      {"till removed", "o6", "till-6", "restaurant_pos", std::nullopt, true, std::nullopt},
      {"opened by the asking device", "o7", "HUB-DEV", "restaurant_pos", std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    order(c.order, c.opener);
    // The query answers with the pairing's name, so a case that expects one pairs the device under
    // exactly that name.
    pair(c.opener, c.unconnected ? c.unconnected->c_str() : c.name, c.type, c.last_seen, c.revoked);
    EXPECT_EQ(unconnected_order_opener(db_, c.order, kBillingDevice, kNow).value(), c.unconnected);
  }
  EXPECT_EQ(unconnected_order_opener(db_, "no-such-order", kBillingDevice, kNow).value(), std::nullopt);
}

TEST(DeviceReports, TheLatestReportReplacesTheEarlierOneWhateverTheIdsCase) {
  DeviceReportMemory reports;
  reports.keep(" Till-A ", OwnerReport{{"o1"}, kNow - seconds(30)});
  // The newer report replaces the whole list instead of adding to it, so o1 must be gone
  // afterwards.
  reports.keep("till-a", OwnerReport{{"o2"}, kNow});
  const auto latest = reports.latest("TILL-A");
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->order_local_ids, std::vector<std::string>{"o2"});
  EXPECT_EQ(latest->reported_at, kNow);
  EXPECT_FALSE(reports.latest("till-b").has_value());
}

}  // namespace
}  // namespace restaurant
