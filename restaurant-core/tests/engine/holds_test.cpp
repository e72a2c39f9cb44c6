/*
 * Checks the store of bill holds, which mark a part of an order's bill as being paid on one
 * device, along with their JSON form and texts. The fixture writes holds through the code under
 * test and reads the table directly to see what is really left, because some reads delete expired
 * rows first. Expiry is compared with a clock passed in, here 10:00 UTC. The later tests need no
 * database and cover reading and writing the JSON form, the message for a hold and its expiry.
 */
#include "restaurant-core/src/engine/holds.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;

const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;
// The same instant as kNow in the stored text form, so a hold expiring at kAt has just expired;
// kEarlier is two minutes before it.
constexpr const char* kAt = "2026-12-26T10:00:00.000Z";
constexpr const char* kEarlier = "2026-12-26T09:58:00.000Z";

// The arguments are not in the struct's order: created and expires come before the cashier here
// but last in Hold. The initialiser below is positional and must follow the struct.
Hold hold(std::string order, std::string part, std::string device = "till-1", std::string created = kEarlier,
          Text expires = std::nullopt, Text cashier = std::nullopt, Text cashier_name = std::nullopt) {
  return {std::move(order),   std::move(part),         std::move(device),  "Bar till",
          std::move(cashier), std::move(cashier_name), std::move(created), std::move(expires)};
}

std::vector<std::string> parts_of(const std::vector<Hold>& holds) {
  std::vector<std::string> parts;
  for (const Hold& h : holds) parts.push_back(h.part_id);
  return parts;
}

class HoldStore : public ::testing::Test {
 protected:
  // A failed assertion here ends only put, not the test that called it.
  void put(const Hold& h) { ASSERT_TRUE(insert_bill_hold(db_, h).has_value()); }

  // Every hold of the order, expired ones included.
  std::vector<std::string> stored_parts(const std::string& order) {
    std::vector<std::string> parts;
    // Plain SQL keeps the purge out of the check; going through a listing call could delete the
    // rows being counted.
    for (auto& [part] : db_.query<std::string>(
             "SELECT part_id FROM rest_bill_hold WHERE order_local_id = ?1 ORDER BY part_id", order)) {
      parts.push_back(part);
    }
    return parts;
  }

  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
};

TEST_F(HoldStore, ListingPurgesHoldsExpiringAtOrBeforeTheClockMillisecond) {
  struct Case {
    const char* part;
    Text expires;
    bool kept;
  };
  // With the clock at 10:00:00.000Z, 09:59:59.999 and 10:00:00.000 are expired and 10:00:00.001 is
  // not. The offset case, 11:00 at +01:00, is the same instant as the clock; compared as text it
  // would look later and be kept.
  const Case cases[] = {
      {"p-before", "2026-12-26T09:59:59.999Z", false},
      {"p-at", kAt, false},
      {"p-at-offset", "2026-12-26T11:00:00.000+01:00", false},
      {"p-after", "2026-12-26T10:00:00.001Z", true},
      {"p-null", std::nullopt, true},
  };
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    put(hold("A", c.part, "till-1", kEarlier, c.expires));
    if (c.kept) kept.push_back(c.part);
  }
  put(hold("B", "all", "till-2", kEarlier, kAt));
  std::sort(kept.begin(), kept.end());
  const auto sorted_parts = [](const std::vector<Hold>& holds) {
    auto parts = parts_of(holds);
    std::sort(parts.begin(), parts.end());
    return parts;
  };

  // A read that may not write leaves the expired holds out and in place.
  EXPECT_EQ(has_expired_bill_holds(db_, kNow), true);
  auto live = list_live_bill_holds(db_, "A", kNow);
  ASSERT_TRUE(live.has_value()) << live.error().message;
  EXPECT_EQ(sorted_parts(*live), kept);
  // The five holds of A are still stored, expired ones too, since this read only filters.
  EXPECT_EQ(stored_parts("A").size(), std::size(cases));
  EXPECT_EQ(stored_parts("B"), std::vector<std::string>{"all"});

  auto listed = list_bill_holds(db_, "A", kNow);
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  EXPECT_EQ(sorted_parts(*listed), kept);
  EXPECT_TRUE(stored_parts("B").empty()) << "the purge spans every order";
  EXPECT_EQ(has_expired_bill_holds(db_, kNow), false);
  EXPECT_EQ(list_live_bill_holds(db_, "A", kNow), listed);
}

TEST_F(HoldStore, AHoldWithoutExpirySurvivesEveryPurge) {
  put(hold("A", "equal"));
  // The result is the number of holds deleted.
  EXPECT_EQ(purge_expired_bill_holds(db_, kNow + years(50)), 0);
  EXPECT_EQ(get_bill_hold(db_, "A", "equal", kNow + years(50)), hold("A", "equal"));
}

TEST_F(HoldStore, GetPurgesFirstAndTakeDoesNot) {
  put(hold("A", "all", "till-1", kEarlier, kAt));
  auto got = get_bill_hold(db_, "A", "all", kNow);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_TRUE(stored_parts("A").empty());

  put(hold("A", "all", "till-1", kEarlier, kAt));
  // The hold expired at this test's clock time, yet take has no clock to compare with and hands it
  // over while deleting it.
  EXPECT_EQ(take_bill_hold(db_, "A", "all", std::nullopt), hold("A", "all", "till-1", kEarlier, kAt));
  EXPECT_TRUE(stored_parts("A").empty());
}

// Creation time comes first, so shared from 09:57 leads; the other two tie at 09:58 and fall back
// to the part id, not to the order of insertion.
TEST_F(HoldStore, HoldsCreatedTogetherAreListedByPartId) {
  put(hold("A", "seat-2", "till-1", kEarlier));
  put(hold("A", "seat-1", "till-2", kEarlier));
  put(hold("A", "shared", "till-1", "2026-12-26T09:57:00.000Z"));
  EXPECT_EQ(parts_of(*list_bill_holds(db_, "A", kNow)), (std::vector<std::string>{"shared", "seat-1", "seat-2"}));
}

TEST_F(HoldStore, ASecondHoldOfAPartReplacesHolderCashierAndBothTimes) {
  put(hold("A", "bill-1", "till-1", kEarlier, "2026-12-26T10:03:00.000Z", "u-1", "Ann"));
  // No cashier and no expiry: the replacement must blank the earlier u-1, Ann and 10:03, not
  // merely overwrite what it brings.
  const Hold later = hold("A", "bill-1", "till-2", "2026-12-26T09:59:00.000Z", std::nullopt);
  put(later);
  EXPECT_EQ(*list_bill_holds(db_, "A", kNow), std::vector<Hold>{later});
}

TEST_F(HoldStore, TakeWithAnotherDeviceLeavesTheHold) {
  struct Case {
    std::optional<std::string_view> only_device;
    bool taken;
  };
  const Case cases[] = {{"till-2", false}, {"till-1", true}, {std::nullopt, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.only_device.value_or("any device"));
    // The first round leaves its hold in place, so each round starts by clearing the order.
    ASSERT_TRUE(clear_bill_holds(db_, {.order_local_id = "A", .part_id = "all", .settles_order = true}));
    put(hold("A", "all"));
    auto taken = take_bill_hold(db_, "A", "all", c.only_device);
    ASSERT_TRUE(taken.has_value());
    // Two layers: the outer value says the call worked, the inner one whether a hold was taken. A
    // hold of another device gives an empty result, not an error.
    EXPECT_EQ(taken->has_value(), c.taken);
    EXPECT_EQ(stored_parts("A").empty(), c.taken);
  }
}

TEST_F(HoldStore, ClearingASettledBillEndsItsHolds) {
  struct Case {
    const char* name;
    SettledBill settled;
    std::vector<std::string> left;
  };
  // Settling one equal share ends its own hold and the one on equal, even if the share had no
  // hold, as part-3 shows; the other shares stay. Settling seat-1 ends just that hold, and
  // settling the whole order ends the four of them.
  const Case cases[] = {
      {"equal share", {"A", "part-1", true, false}, {"part-2", "seat-1"}},
      {"equal share without its own hold", {"A", "part-3", true, false}, {"part-1", "part-2", "seat-1"}},
      {"other split", {"A", "seat-1", false, false}, {"equal", "part-1", "part-2"}},
      {"whole order", {"A", "part-1", false, true}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(replace_bill_holds(db_, "A",
                                   std::vector<Hold>{hold("A", "equal", "till-1"), hold("A", "part-1", "till-2"),
                                                     hold("A", "part-2", "hub"), hold("A", "seat-1", "till-2")}));
    put(hold("B", "equal"));
    ASSERT_TRUE(clear_bill_holds(db_, c.settled).has_value());
    EXPECT_EQ(stored_parts("A"), c.left);
    EXPECT_EQ(stored_parts("B"), std::vector<std::string>{"equal"});
  }
}

TEST_F(HoldStore, ReplacingKeepsOnlyTheOrdersGivenHolds) {
  put(hold("A", "all"));
  put(hold("B", "all"));
  // The hold of B in the list is skipped: it neither lands in A nor replaces the one B has.
  ASSERT_TRUE(replace_bill_holds(db_, "A", std::vector<Hold>{hold("A", "seat-1"), hold("B", "seat-9")}));
  EXPECT_EQ(stored_parts("A"), std::vector<std::string>{"seat-1"});
  EXPECT_EQ(stored_parts("B"), std::vector<std::string>{"all"});

  ASSERT_TRUE(replace_bill_holds(db_, "A", {}));
  EXPECT_TRUE(stored_parts("A").empty());
}

TEST_F(HoldStore, AReplacementFailingAtItsSecondSaveKeepsTheEarlierHolds) {
  // The trigger lets seat-1 in and refuses seat-2, so the failure comes halfway through the copy,
  // while the starting holds all and bill-1 can be stored.
  db_.execute_batch(
      "CREATE TEMP TRIGGER refuse_second_hold BEFORE INSERT ON rest_bill_hold WHEN NEW.part_id = 'seat-2' "
      "BEGIN SELECT RAISE(ABORT, 'hold refused'); END");
  for (const bool inside_job_transaction : {false, true}) {
    SCOPED_TRACE(inside_job_transaction ? "inside a transaction" : "on its own");
    ASSERT_TRUE(replace_bill_holds(db_, "A", std::vector<Hold>{hold("A", "all", "till-2"), hold("A", "bill-1")}));
    // Empty in the first round; in the second it opens an outer transaction that the replacement
    // has to work inside.
    std::optional<pos::Transaction> job;
    if (inside_job_transaction) job.emplace(db_, pos::TransactionKind::immediate);

    const std::vector<Hold> copy{hold("A", "seat-1"), hold("A", "seat-2"), hold("A", "seat-3")};
    EXPECT_EQ(replace_bill_holds(db_, "A", copy),
              std::unexpected(RestaurantError(ErrorCode::internal, "database error: hold refused")));
    // The outer transaction still commits, so the replacement must have undone its own work by
    // itself: RAISE(ABORT) takes back just the failing insert, not the seat-1 saved before it.
    if (job) job->commit();
    EXPECT_EQ(stored_parts("A"), (std::vector<std::string>{"all", "bill-1"}));
    EXPECT_FALSE(db_.in_transaction());
  }
}

TEST(HoldReader, ReadsBothFormsAndRefusesWithTheReadersTexts) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: read
  };
  // The array form needs exactly eight elements, nulls included, while the object form may leave
  // out the cashier, the cashier's name and the expiry. Keys match by exact spelling: part_id does
  // not count as partId, and PartId is skipped with its nested value. A repeated key is reported
  // before missing ones.
  const Case cases[] = {
      {R"(["A","all","till-1","Bar till",null,null,"2026-12-26T09:58:00.000Z"])",
       "invalid length 7, expected struct Hold with 8 elements"},
      {R"(["A","all","till-1","Bar till",null,null,"2026-12-26T09:58:00.000Z",null,null])",
       "invalid length 9, expected struct Hold with 8 elements"},
      {R"({"orderLocalId":"A","part_id":"all","deviceId":"till-1","deviceName":"Bar till",)"
       R"("createdAt":"2026-12-26T09:58:00.000Z"})",
       "missing field `partId`"},
      {R"({"orderLocalId":"A","partId":"all","createdAt":"2026-12-26T09:58:00.000Z"})", "missing field `deviceId`"},
      {R"({"orderLocalId":"A","partId":"all","partId":"all"})", "duplicate field `partId`"},
      {"5", "invalid type: integer `5`, expected struct Hold"},
      {R"(["A","all","till-1","Bar till",null,null,"2026-12-26T09:58:00.000Z",null])", nullptr},
      {R"({"orderLocalId":"A","partId":"all","deviceId":"till-1","deviceName":"Bar till",)"
       R"("createdAt":"2026-12-26T09:58:00.000Z","PartId":[1,{"x":2}]})",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = pos::read_json_text(c.json, read_hold);
    if (c.error == nullptr) {
      ASSERT_TRUE(read.has_value()) << read.error().text();
      EXPECT_EQ(*read, hold("A", "all"));
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message, c.error);
    }
  }
}

// Absent values are written as null instead of being dropped, and the keys come out in
// alphabetical order.
TEST(HoldReader, TheWrittenObjectHasEveryKeyAndReadsBack) {
  const Hold h = hold("A", "equal", "till-1", kEarlier, std::nullopt, std::nullopt, "Ann");
  const auto value = hold_to_value(h);
  EXPECT_EQ(pos::write_json(value),
            R"({"cashier":null,"cashierName":"Ann","createdAt":"2026-12-26T09:58:00.000Z","deviceId":"till-1",)"
            R"("deviceName":"Bar till","expiresAt":null,"orderLocalId":"A","partId":"equal"})");
  EXPECT_EQ(read_hold(value), h);
}

TEST(HoldTexts, MessageNamesThePartOrTheWholeBillAndTheCashier) {
  struct Case {
    const char* part;
    Text cashier;
    Text cashier_name;
    const char* message;
  };
  // The cashier's name is preferred over the id, and with neither the message ends after the
  // device. Capitalised All is an ordinary part and is named as such.
  const Case cases[] = {
      {"equal", "u-1", "Ann", "This bill is being paid on Bar till by Ann"},
      {"all", "u-1", std::nullopt, "This bill is being paid on Bar till by u-1"},
      {"seat-2", std::nullopt, std::nullopt, "seat-2 is being paid on Bar till"},
      {"All", std::nullopt, "Ann", "All is being paid on Bar till by Ann"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bill_hold_message(hold("A", c.part, "till-1", kEarlier, std::nullopt, c.cashier, c.cashier_name)),
              c.message);
  }
}

TEST(HoldTexts, OnlyAllAndEqualHoldTheWholeBill) {
  for (const char* part : {"all", "equal"}) EXPECT_TRUE(is_whole_bill_part(part)) << part;
  for (const char* part : {"All", "bill-1", "shared", "part-1", ""}) EXPECT_FALSE(is_whole_bill_part(part)) << part;
}

TEST(HoldTexts, ExpiryIsFiveMinutesOnOrNone) {
  EXPECT_EQ(bill_hold_expiry(false, kNow), std::nullopt);
  EXPECT_EQ(bill_hold_expiry(true, kNow), "2026-12-26T10:05:00.000Z");
  EXPECT_EQ(hold_created_at(std::nullopt), std::nullopt);
  EXPECT_EQ(hold_created_at(hold("A", "all")), kEarlier);
}

}  // namespace
}  // namespace restaurant
