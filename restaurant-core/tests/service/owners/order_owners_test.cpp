/*
 * Checks when the hub must refuse a change to an order because the till that opened it is away or
 * still holds changes of its own. Each test sets when Till 2 was last seen, and where needed its
 * report or a manager's override in the shared state, then runs the owner check on an operation
 * and its payload. Changes to charges and changes to the whole bill have different time limits, so
 * the last-seen times sit a second or so on either side of each limit.
 */
#include "restaurant-core/src/service/owners/order_owners.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/hold_override.hpp"
#include "restaurant-core/tests/support/hub_registry.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;
const std::string kHub = "hub-dev";

class OrderOwners : public ::testing::Test {
 protected:
  OrderOwners() {
    testing::save_device_order(db, "o1", "till-2", "open", kNow);
    testing::save_device_order(db, "o2", kHub, "open", kNow);
  }

  // Till 2, which opened o1, last seen then (10:00:00 is now).
  void till_two_seen(std::string last_seen_at) {
    // Clears the table first, so calling this again moves the one till's last-seen time and adds
    // no second row.
    db.execute("DELETE FROM hub_terminal");
    testing::pair_terminal(db, {.terminal_id = "t2",
                                .device_id = "till-2",
                                .name = "Till 2",
                                .confirmed_type = "restaurant_pos",
                                .last_seen_at = std::move(last_seen_at),
                                .revoked = false});
  }

  // Folds three outcomes into one text: a failed check, a refusal with its wording, and an empty
  // optional, which means the change may go ahead.
  std::string check(std::string_view operation, std::string_view payload, const std::string& device = kHub) {
    const auto refusal = order_event_owner_check(db, operation, *pos::parse_json(payload), device, kNow, shared);
    if (!refusal) return "error: " + refusal.error().message;
    return refusal->value_or("go ahead");
  }

  // Declared before the connection so that it is destroyed after it, and the database is closed
  // before its directory goes.
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "hub.db", kNow);
  RestaurantSharedState shared;
};

constexpr std::string_view kAdd = R"({"local_id":"o1","ops":[{"op":"add","item_code":"SOUP"}]})";
constexpr std::string_view kNotes = R"({"local_id":"o1","ops":[{"op":"header","notes":"window"}]})";

TEST_F(OrderOwners, AChargeChangeWaitsForAnOpeningTillCutOffForTwoMinutes) {
  // 121 seconds before now, just past the two-minute limit; 09:58:01 further down is 119 seconds
  // and passes.
  till_two_seen("2026-12-26T09:57:59.000Z");
  const pos::testing::LogCapture log;
  EXPECT_THAT(check("update", kAdd), StartsWith("Till 2 opened this order and is not connected to the outlet hub"));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("change refused: the till that opened the order is not connected")));
  // Moving another order into it, too.
  EXPECT_THAT(check("transfer", R"({"local_id":"o2","merge_into":"o1"})"), StartsWith("Till 2 opened this order"));
  // Notes change no charge, so they need not wait; nor does the opening till wait for itself in
  // the next check.
  EXPECT_EQ(check("update", kNotes), "go ahead");
  EXPECT_EQ(check("update", kAdd, "till-2"), "go ahead");

  till_two_seen("2026-12-26T09:58:01.000Z");
  EXPECT_EQ(check("update", kAdd), "go ahead");
}

TEST_F(OrderOwners, TheWholeBillWaitsForAnOpenerThatIsAwayOrHoldsChangesUnlessAManagerOverrides) {
  till_two_seen("2026-12-26T09:59:16.000Z");
  EXPECT_EQ(check("close", R"({"local_id":"o1"})"), "go ahead");
  // Till 2 was seen 44 seconds ago, so this report alone blocks the close, although it is ten
  // minutes old.
  shared.device_reports.keep("till-2", OwnerReport{{"o1"}, kNow - 600s});
  EXPECT_THAT(check("close", R"({"local_id":"o1"})"), StartsWith("Till 2 has changes to this order"));

  // The newer report names no order and replaces the old one. What blocks now is the last-seen
  // time, 46 seconds back, where 44 was still fine.
  shared.device_reports.keep("till-2", OwnerReport{{}, kNow - 10s});
  till_two_seen("2026-12-26T09:59:14.000Z");
  EXPECT_THAT(check("void", R"({"local_id":"o1","reason":"x"})"), StartsWith("Till 2 is offline"));
  // A void of some lines only is no whole-bill change, and Till 2 was seen within two minutes.
  EXPECT_EQ(check("void", R"({"local_id":"o1","line_ids":["l1"]})"), "go ahead");

  // The device is written with spaces and capitals, yet it matches the hub's own id. The override
  // holds at 899 seconds and has lapsed at 900, which is fifteen minutes.
  remember_hold_override(shared.hold_overrides, "o1", " HUB-DEV ", HoldOverride{{"till-2"}, "boss", "guest waiting"},
                         kNow - 899s);
  EXPECT_EQ(check("close", R"({"local_id":"o1"})"), "go ahead");
  remember_hold_override(shared.hold_overrides, "o1", kHub, HoldOverride{{"till-2"}, "boss", "guest waiting"},
                         kNow - 900s);
  EXPECT_THAT(check("close", R"({"local_id":"o1"})"), StartsWith("Till 2 is offline"));
}

}  // namespace
}  // namespace restaurant
