/*
 * Drives the bill hold functions against a temporary database: a test stores its orders, takes
 * holds through reserve or hold, then compares the returned value or error with what
 * list_bill_holds or a row count finds. A hold ties one part of an order's bill to one device for
 * 300 seconds, or with no expiry when the request says payment has started. Times are passed in
 * around one fixed instant, so an old hold is made by back-dating its reservation, not by waiting.
 * Later tests cover who may bill an order, how holds are released and audited, and the JSON forms
 * that requests and reservations travel in.
 */
#include "restaurant-core/src/bills/bill_hold_steps.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/hub_registry.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;

// sys_days counts in UTC, so this instant equals the text in kAt, and kIn300 is the same moment
// plus the 300 seconds a fresh hold lasts.
const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;
constexpr const char* kAt = "2026-12-26T10:00:00.000Z";
constexpr const char* kIn300 = "2026-12-26T10:05:00.000Z";

// Fills in a fixed cashier and derives the device name, so an id other than "till-a" becomes "Till
// B". The name must be worked out before the return moves device away.
HoldRequest request(std::string order, std::string part, std::string device, bool started = false) {
  std::string name = device == "till-a" ? "Till A" : "Till B";
  return {std::move(order), std::move(part), std::move(device), std::move(name), "u-1", "Ann", started};
}

class BillHoldSteps : public ::testing::Test {
 protected:
  // Saves the order with no opening device, which keeps these orders neutral as to who owns them.
  void open_order(const char* local_id, const char* status = "open") {
    testing::save_device_order(db_, local_id, std::nullopt, status, kNow);
  }
  // Only paid_json matters to these tests: it maps a part id to the invoice that paid it. The
  // other columns get fillers to satisfy the insert. The order must be stored under the same local
  // id by open_order.
  void store_bill(const char* local_id, const char* paid_json) {
    db_.execute(
        "INSERT INTO rest_bill (order_local_id, request_json, paid_json, updated_at) VALUES (?1, '{}', ?2, 'x')",
        local_id, paid_json);
  }
  Result<Hold> reserve(const HoldRequest& wanted, pos::Instant at = kNow) { return reserve_bill_hold(db_, wanted, at); }
  // For setup steps that have to succeed. A failed ASSERT leaves only this helper, so the calling
  // test carries on after the failure is recorded.
  void hold(const HoldRequest& wanted, pos::Instant at = kNow) {
    const auto held = reserve(wanted, at);
    ASSERT_TRUE(held.has_value()) << held.error().message;
  }
  // Reads back through the public listing, as of kNow even when the hold was taken at another
  // time, and gives nullopt when no listed hold has that part.
  std::optional<Hold> stored(const char* order, const char* part) {
    auto holds = list_bill_holds(db_, order, kNow).value();
    for (Hold& h : holds) {
      if (h.part_id == part) return h;
    }
    return std::nullopt;
  }
  // The row is dereferenced unchecked, so pass only SQL that is sure to return a row, such as a
  // COUNT without GROUP BY.
  template <class... Args>
  std::int64_t count(const char* sql, const Args&... args) {
    return std::get<0>(*db_.query_row<std::int64_t>(sql, args...));
  }

  // The directory is declared before the connection because members are destroyed in reverse: the
  // database file must be closed before its directory goes.
  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
  RestaurantSharedState shared_;
};

// Different numbered parts can be held side by side, while "all" and "equal" cover the whole bill
// and so clash with another till's part. The refusal names the held part, or says "This bill" when
// the hold covers everything.
TEST_F(BillHoldSteps, AnotherTillsHoldBlocksTheSamePartAndAnyWholeBillPart) {
  struct Case {
    const char* name;
    const char* held_part;  // by till A
    seconds held_ago;
    const char* wanted_part;  // by till B
    const char* refusal;      // none: granted
  };
  // The last case takes its hold 300 seconds early, at 09:55:00, so it expires at 10:00:00,
  // exactly kNow. A hold whose expiry equals the current time therefore no longer blocks, and till
  // B takes the part over with a new creation time.
  const Case cases[] = {
      {"another part", "bill-1", 0s, "bill-2", nullptr},
      {"the same part", "bill-1", 0s, "bill-1", "Conflict: bill-1 is being paid on Till A by Ann"},
      {"the whole bill over a part", "bill-1", 0s, "all", "Conflict: bill-1 is being paid on Till A by Ann"},
      {"a part under an equal split", "equal", 0s, "bill-2", "Conflict: This bill is being paid on Till A by Ann"},
      {"a part under the whole bill", "all", 0s, "seat-1", "Conflict: This bill is being paid on Till A by Ann"},
      {"the same part, hold run out", "bill-1", 300s, "bill-1", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own order, o1 to o6, so a hold left by one case can't block the next.
    const std::string order = "o" + std::to_string(++n);
    open_order(order.c_str());
    hold(request(order, c.held_part, "till-a"), kNow - c.held_ago);
    const auto granted = reserve(request(order, c.wanted_part, "till-b"));
    if (c.refusal == nullptr) {
      ASSERT_TRUE(granted.has_value()) << granted.error().message;
      EXPECT_EQ(*granted, (Hold{order, c.wanted_part, "till-b", "Till B", "u-1", "Ann", kAt, kIn300}));
      EXPECT_EQ(stored(order.c_str(), c.wanted_part), *granted);
    } else {
      ASSERT_FALSE(granted.has_value());
      EXPECT_EQ(granted.error(), RestaurantError(ErrorCode::conflict, c.refusal));
      // A refusal must leave no trace of the losing till, so the rows are counted directly and not
      // through the listing.
      EXPECT_EQ(count("SELECT COUNT(*) FROM rest_bill_hold WHERE order_local_id = ?1 AND device_id = 'till-b'", order),
                0);
    }
  }
}

// Re-reserving counts the expiry from the new moment but keeps the first creation time: taken at
// 09:58:20 and renewed at 10:00:00, the hold runs to 10:05:00, not 10:03:20. The same till can
// hold "bill-1" and "equal" together, since its own holds don't block it.
TEST_F(BillHoldSteps, ReservingAgainKeepsCreationAndRenewsTheExpiryUnlessTheBillIsPartlyPaid) {
  open_order("o1");
  hold(request("o1", "bill-1", "till-a"), kNow - 100s);
  const auto renewed = reserve(request("o1", "bill-1", "till-a"));
  ASSERT_TRUE(renewed.has_value()) << renewed.error().message;
  EXPECT_EQ(renewed->created_at, "2026-12-26T09:58:20.000Z");
  EXPECT_EQ(renewed->expires_at, kIn300);

  hold(request("o1", "equal", "till-a", true), kNow - 100s);
  // This request says started is false, yet the hold stays without expiry: a till that asks again
  // can't turn a hold on a partly paid bill back into one that runs out.
  const auto kept = reserve(request("o1", "equal", "till-a"));
  ASSERT_TRUE(kept.has_value()) << kept.error().message;
  EXPECT_EQ(kept->created_at, "2026-12-26T09:58:20.000Z");
  EXPECT_EQ(kept->expires_at, std::nullopt);
  EXPECT_EQ(stored("o1", "equal"), *kept);
}

// Once bill-1 has an invoice, neither that part nor an equal split can be reserved, while bill-2
// and "all" still can. A draft order may be held as well as an open one, but a paid order may not.
TEST_F(BillHoldSteps, OrdersNotOpenAndPartsAlreadyPaidAreRefusedWithoutWriting) {
  open_order("o-paid", "paid");
  open_order("o-draft", "draft");
  open_order("o-split");
  store_bill("o-split", R"({"bill-1":"inv-1"})");
  open_order("o-shares");
  store_bill("o-shares", R"({"part-1":""})");
  struct Case {
    const char* order;
    const char* part;
    Text error;  // none: granted
    ErrorCode code = ErrorCode::conflict;
  };
  const Case cases[] = {
      {"o-missing", "all", "Order o-missing not found", ErrorCode::not_found},
      {"o-paid", "all", "Conflict: order o-paid is paid"},
      {"o-draft", "all", std::nullopt},
      {"o-split", "bill-1", "Conflict: bill-1 is already paid"},
      {"o-split", "equal", "Conflict: part of this bill is already paid"},
      {"o-split", "bill-2", std::nullopt},
      {"o-split", "all", std::nullopt},
      {"o-shares", "equal", std::nullopt},  // a share recorded without an invoice yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.order) + " " + c.part);
    const auto granted = reserve(request(c.order, c.part, "till-a"));
    if (!c.error) {
      EXPECT_TRUE(granted.has_value()) << granted.error().message;
      // A granted hold is removed at once, because the refused cases count rows over the whole
      // table and expect none.
      db_.execute("DELETE FROM rest_bill_hold");
      continue;
    }
    ASSERT_FALSE(granted.has_value());
    EXPECT_EQ(granted.error(), RestaurantError(c.code, *c.error));
    EXPECT_EQ(count("SELECT COUNT(*) FROM rest_bill_hold"), 0);
  }
}

// The answer is a successful result holding the refusal text, and nullopt means the asking device
// may bill. An order opened by the asking device itself passes. The two terminals differ in both
// confirmed type and last_seen_at, so this test alone doesn't show which of them picks the
// wording.
TEST_F(BillHoldSteps, BillingIsRefusedForAnOrderAnUnconnectedTillOpenedOrAnotherDeviceHolds) {
  testing::save_device_order(db_, "o-till", "till-9", "open", kNow);
  testing::pair_terminal(
      db_, {.terminal_id = "t9", .device_id = "till-9", .name = "Bar", .confirmed_type = "restaurant_pos"});
  testing::save_device_order(db_, "o-phone", "phone-1", "open", kNow);
  // Last seen at 09:59:00, one minute before kNow, which is already long enough to count as
  // offline.
  testing::pair_terminal(db_, {.terminal_id = "t1",
                               .device_id = "phone-1",
                               .name = "Patio phone",
                               .confirmed_type = "waiter",
                               .last_seen_at = "2026-12-26T09:59:00.000Z"});
  testing::save_device_order(db_, "o-here", "hub-dev", "open", kNow);

  EXPECT_EQ(check_order_billing_owner(db_, "o-till", "hub-dev", kNow, shared_).value(),
            "Bar opened this order and is not connected to the outlet hub: it may be billing the order on its own. "
            "Add, void, move or take payment for it on Bar, or open a new order here (a manager removes Bar under "
            "Settings > Outlet hub if it is gone)");
  EXPECT_EQ(check_order_billing_owner(db_, "o-phone", "hub-dev", kNow, shared_).value(),
            "Patio phone is offline and may have added items to this order. Bill, settle or close it once Patio phone "
            "is back and its changes are in, or a manager overrides with a PIN and a reason");
  EXPECT_EQ(check_order_billing_owner(db_, "o-here", "hub-dev", kNow, shared_).value(), std::nullopt);
}

// The release request carries order, part, device, approver and time. With a device, only that
// device's hold is considered; with no device but an approver, it is a manager's release, which
// also frees a hold without expiry.
TEST_F(BillHoldSteps, ATillReleasesOnlyItsOwnExpiringHoldAndAManagerReleasesAnyWithAnAuditRow) {
  open_order("o1");
  hold(request("o1", "equal", "till-a", true));
  open_order("o2");
  hold(request("o2", "bill-1", "till-a"));

  const auto own_paid = release_bill_hold(db_, {"o1", "equal", "till-a", std::nullopt, kNow});
  ASSERT_FALSE(own_paid.has_value());
  EXPECT_EQ(own_paid.error(), RestaurantError(ErrorCode::conflict,
                                              "Conflict: equal parts of this bill are paid on this till: finish the "
                                              "bill here"));
  // Asking for another till's hold is no error: the call succeeds with nullopt and the hold stays.
  // A real release returns the hold it removed, as the next call shows.
  EXPECT_EQ(release_bill_hold(db_, {"o2", "bill-1", "till-b", std::nullopt, kNow}).value(), std::nullopt);
  EXPECT_TRUE(stored("o2", "bill-1").has_value());
  EXPECT_EQ(release_bill_hold(db_, {"o2", "bill-1", "till-a", std::nullopt, kNow}).value()->device_id, "till-a");
  EXPECT_FALSE(stored("o2", "bill-1").has_value());
  // Till releases write no audit row. This also lets the later query read audit_event without a
  // filter and be sure of getting the manager's row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event"), 0);

  const auto freed = release_bill_hold(db_, {"o1", "equal", std::nullopt, "mgr", kNow + 5s});
  ASSERT_TRUE(freed.has_value()) << freed.error().message;
  EXPECT_EQ(freed->value().part_id, "equal");
  EXPECT_FALSE(stored("o1", "equal").has_value());
  const auto audit = db_.query_row<std::string, std::string, std::string, std::string, std::string, std::string>(
      "SELECT event_type, entity_type, entity_id, detail_json, actor, created_at FROM audit_event");
  ASSERT_TRUE(audit.has_value());
  // The detail keeps who lost the hold, its cashier and till, while actor and approved_by are the
  // manager. The time is the release's own, five seconds after kNow.
  EXPECT_EQ(*audit, std::make_tuple(std::string("bill_hold_released"), std::string("Tovira Order"), std::string("o1"),
                                    std::string(R"({"approved_by":"mgr","cashier":"u-1","held_by":"Till A",)"
                                                R"("part_id":"equal"})"),
                                    std::string("mgr"), std::string("2026-12-26T10:00:05.000Z")));
}

// Removing the hold and writing its audit row must succeed or fail together, otherwise a manager's
// release could go unrecorded.
TEST_F(BillHoldSteps, AManagersReleaseWhoseAuditRowFailsLeavesTheHold) {
  open_order("o1");
  hold(request("o1", "all", "till-a"));
  // The trigger makes SQLite abort every audit insert, which forces the failure without touching
  // the hold table.
  db_.execute("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_event BEGIN SELECT RAISE(ABORT, 'no'); END");
  const auto freed = release_bill_hold(db_, {"o1", "all", std::nullopt, "mgr", kNow});
  ASSERT_FALSE(freed.has_value());
  EXPECT_EQ(freed.error().code, ErrorCode::internal);
  EXPECT_TRUE(freed.error().message.starts_with("database error: ")) << freed.error().message;
  EXPECT_TRUE(stored("o1", "all").has_value());
}

// Unlike release_bill_hold, this call reports success even when it leaves the hold alone, as with
// a started hold or another till's. Callers can't learn from the result whether something was
// removed.
TEST_F(BillHoldSteps, ATerminalDropsOnlyItsOwnCopyOfAHoldWithAnExpiry) {
  open_order("o1");
  struct Case {
    const char* part;
    const char* holder;
    bool started;
    bool removed;
  };
  const Case cases[] = {
      {"bill-1", "till-a", false, true},
      {"bill-2", "till-a", true, false},
      {"bill-3", "till-b", false, false},
  };
  for (const Case& c : cases) hold(request("o1", c.part, c.holder, c.started));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    ASSERT_TRUE(release_own_bill_hold(db_, "o1", c.part, "till-a", kNow).has_value());
    EXPECT_EQ(stored("o1", c.part).has_value(), !c.removed);
  }
  // A part that was never held is also a success, so the call can be repeated.
  EXPECT_TRUE(release_own_bill_hold(db_, "o1", "bill-9", "till-a", kNow).has_value());
}

// No order is stored first, so recording an override doesn't depend on the order being present in
// this database.
TEST_F(BillHoldSteps, AnOrderHoldOverrideIsAudited) {
  ASSERT_TRUE(record_order_hold_override(db_, {"o1", "hub-dev", "Patio phone", "mgr", "guest waiting", kNow}));
  const auto audit = db_.query_row<std::string, std::string, std::string, std::string, std::string>(
      "SELECT event_type, entity_type, entity_id, detail_json, actor FROM audit_event");
  ASSERT_TRUE(audit.has_value());
  EXPECT_EQ(*audit, std::make_tuple(std::string("bill_hold_overridden"), std::string("Tovira Order"), std::string("o1"),
                                    std::string(R"({"approved_by":"mgr","device":"hub-dev","held_by":"Patio phone",)"
                                                R"("reason":"guest waiting"})"),
                                    std::string("mgr")));
}

// Requests use snake_case keys and reservations camelCase, so the two forms must not be mixed. In
// a request the cashier fields may be absent, but started is required. A reservation without
// expiry writes "until" as null instead of dropping the key.
TEST(BillHoldJson, RequestsAndReservationsInTheirWireForms) {
  const HoldRequest full = request("o1", "bill-1", "till-a", true);
  const auto value = hold_request_to_value(full);
  EXPECT_EQ(pos::write_json(value),
            R"({"cashier":"u-1","cashier_name":"Ann","device_id":"till-a","device_name":"Till A",)"
            R"("order_local_id":"o1","part_id":"bill-1","started":true})");
  EXPECT_EQ(read_hold_request(value), full);

  const auto bare = pos::read_json_text(
      R"({"order_local_id":"o1","part_id":"all","device_id":"d","device_name":"D","started":false})",
      read_hold_request);
  ASSERT_TRUE(bare.has_value()) << bare.error().text();
  EXPECT_EQ(*bare, (HoldRequest{"o1", "all", "d", "D", std::nullopt, std::nullopt, false}));
  EXPECT_FALSE(pos::read_json_text(R"({"order_local_id":"o1","part_id":"all","device_id":"d","device_name":"D"})",
                                   read_hold_request)
                   .has_value());

  EXPECT_EQ(pos::write_json(BillPartReservation{"o1", "equal", kIn300, false}.to_value()),
            R"({"orderLocalId":"o1","partId":"equal","until":"2026-12-26T10:05:00.000Z","hubUnreachable":false})");
  EXPECT_EQ(pos::write_json(BillPartReservation{"o1", "all", std::nullopt, true}.to_value()),
            R"({"orderLocalId":"o1","partId":"all","until":null,"hubUnreachable":true})");
  // The flag says whether the reservation runs out: true gives 300 seconds from now, false gives
  // no expiry.
  EXPECT_EQ(reservation_expiry(true, kNow), kIn300);
  EXPECT_EQ(reservation_expiry(false, kNow), std::nullopt);
}

}  // namespace
}  // namespace restaurant
