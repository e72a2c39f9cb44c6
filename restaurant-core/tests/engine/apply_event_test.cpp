/*
 * Runs order events such as create, fire, void, transfer, update and close against a database file
 * and checks what is stored, returned and logged. A test saves a starting order, sends a JSON
 * payload through the fixture's apply, then reads the order back or compares all rows from before
 * and after. Each test gets its own fixture with a new database, outlet and sender, but a loop
 * over cases shares them, so each pass has to reset what it depends on. Event times come from
 * env.now, which the tests set, so expected timestamps can be exact.
 */
#include "restaurant-core/src/engine/apply_event.hpp"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/rules/line_ops.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/kept_orders.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The whole seconds are 2027-01-15T08:00:00Z, the same day outlet() gives as today. The extra 250
// ms makes a stamp that lost its fraction differ from the expected one.
const pos::Instant kNow = pos::Instant{} + std::chrono::seconds(1'800'000'000) + std::chrono::milliseconds(250);

// The amount is 1 x 10, small enough to bill unless a test raises it. Passing kot only writes the
// ticket's id on the line; the ticket itself has to be added to the order separately.
Line line(std::string id, std::string status, std::optional<std::string> kot = std::nullopt) {
  Line l;
  l.line_id = std::move(id);
  l.item_code = "ITEM1";
  l.qty = pos::Decimal::from_int(1);
  l.rate = pos::Decimal::from_int(10);
  l.station = "Kitchen";
  l.status = std::move(status);
  l.kot = std::move(kot);
  return l;
}

// The 2 covers matter to the whole-merge test, which expects them to be added to the target's 3.
// Nothing is stored until a test passes the state to save.
OrderState order(std::string local_id, std::string status, std::optional<std::string> table, std::vector<Line> lines) {
  OrderState state;
  state.local_id = std::move(local_id);
  state.outlet = "Main Hall";
  state.status = std::move(status);
  state.source = "pos";
  state.order_type = "dine_in";
  state.table = std::move(table);
  state.covers = 2;
  state.lines = std::move(lines);
  return state;
}

// Order o1 at table T1 with line l1 sent to the kitchen on ticket k1.
OrderState fired_order() {
  auto state = order("o1", "open", "T1", {line("l1", "sent", "k1")});
  // The link is held on both sides: line l1 names ticket k1, and the ticket lists l1. Keep the two
  // in step when changing either.
  Kot kot;
  kot.local_id = "k1";
  kot.station = "Kitchen";
  kot.line_ids = {"l1"};
  kot.status = "open";
  state.kots = {kot};
  return state;
}

// Holds the odd cases the tests lean on: T6 has an empty label, so its orders get no table order
// label, and mgr has the role that may approve voids while ana is a known cashier without it.
OutletEnv outlet() {
  OutletEnv env;
  env.pos_profile = "Main Hall";
  env.device_id = "dev-1";
  env.device_short = "T2";
  env.kot_prefix = "T2-";
  StationRoute kitchen;
  kitchen.name = "Kitchen";
  kitchen.is_default = 1;
  env.stations = {kitchen};
  env.tables = std::make_shared<const OutletTables>(
      OutletTables{.names = {"T1", "T2", "T5", "T6"},
                   .seats = {{"T1", 4}, {"T2", 4}, {"T5", 4}, {"T6", 4}},
                   .labels = {{"T1", "T1"}, {"T2", "T2"}, {"T5", "T5"}, {"T6", ""}},
                   .first_labels = {}});
  env.now = kNow;
  env.today = "2027-01-15";
  env.cashier_names = {{"mgr", {"Restaurant Manager"}}, {"ana", {"Waiter"}}};
  env.void_approver_roles = {"Restaurant Manager"};
  return env;
}

class ApplyEventTest : public ::testing::Test {
 protected:
  // Declared before db so that the directory exists when the database is opened and outlives the
  // connection, as members are destroyed in reverse order.
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", kNow - std::chrono::hours(1));
  OutletEnv env = outlet();
  EventOrigin origin{"dev-1", "T2", false};

  // Sends one event from the current origin. When it succeeds, the ids of all returned records
  // also go through the kept-orders read-back check, so a test gets that check without asking for
  // it. A payload that does not parse throws, because that is a mistake in the test and not a
  // refusal to examine.
  Result<OrderEventResult> apply(std::string_view operation, std::string_view payload) {
    auto json = pos::parse_json(payload);
    if (!json) throw std::runtime_error("bad test payload");
    auto applied = apply_order_event(db, env, operation, *json, origin);
    if (applied) {
      std::set<std::string> written;
      for (const auto& record : applied->records) written.insert(record.local_id);
      testing::expect_kept_orders_read_back(db, written);
    }
    return applied;
  }

  // Writes the state without going through an event, replacing an earlier row with the same id.
  // The stamp lies five minutes before kNow, so a later write by an event shows up in rows(). A
  // failed assertion here ends only this helper, not the calling test.
  void save(const OrderState& state) {
    ASSERT_TRUE(save_order_state(db, state, kNow - std::chrono::minutes(5)).has_value());
  }

  OrderState stored(std::string_view local_id) { return load_order_or_not_found(db, local_id).value().state; }

  // Every stored order row, to show that a refused event wrote nothing.
  std::vector<std::tuple<std::string, std::string, std::string>> rows() {
    // Including modified means that even a rewrite with identical content is noticed, and the
    // fixed order makes two readings comparable.
    return db.query<std::string, std::string, std::string>(
        "SELECT local_id, state_json, modified FROM rest_order ORDER BY local_id");
  }

  // Keeps the order of the records, since the merge tests expect the target ahead of the source.
  static std::vector<std::string> ids(const OrderEventResult& result) {
    std::vector<std::string> out;
    for (const auto& record : result.records) out.push_back(record.local_id);
    return out;
  }
};

// Without an outlet prefix the sending device's short code is the prefix; an
// outlet that sets one has every device print it, relayed events included.
TEST_F(ApplyEventTest, PrintedTicketNumbersMustCarryTheOutletsPrefix) {
  const std::string nine = "123456789";
  struct Case {
    std::optional<std::string> outlet_prefix;
    std::string sender;
    std::string printed;
    std::optional<std::string> error;
  };
  const std::string form = "must be {device_short}-{seq}, e.g. T2-17";
  const std::string k_form = "must be {device_short}-{seq}, e.g. K-17";
  // A sequence has one to nine digits and may have leading zeros: T2-05 passes, T2-0 is refused as
  // zero, and ten digits fail on form. The outlet's prefix is trimmed, so " K- " accepts K-1, and
  // a blank one counts as unset. It needs no dash either: KOT12 is KOT plus 12. The T7 cases
  // without an outlet prefix follow the sender, although env.kot_prefix stays T2-.
  const Case cases[] = {
      {std::nullopt, "T2", "T2-1", std::nullopt},
      {std::nullopt, "T2", "T2-" + nine, std::nullopt},
      {std::nullopt, "T2", "T2-05", std::nullopt},
      {std::nullopt, "T2", "T2-0", "kots[0].printed_no 'T2-0': the sequence starts at 1"},
      {std::nullopt, "T2", "T3-5", "kots[0].printed_no 'T3-5' must start with this device's prefix T2-"},
      {std::nullopt, "T2", "T2-x", "kots[0].printed_no 'T2-x' " + form},
      {std::nullopt, "T2", "T2-", "kots[0].printed_no 'T2-' " + form},
      {std::nullopt, "T2", "T2-" + nine + "0", "kots[0].printed_no 'T2-" + nine + "0' " + form},
      {std::nullopt, "T2", "T2", "kots[0].printed_no 'T2' " + form},
      {std::nullopt, "T7", "T7-3", std::nullopt},
      {std::nullopt, "T7", "T2-3", "kots[0].printed_no 'T2-3' must start with this device's prefix T7-"},
      {" K- ", "T2", "K-1", std::nullopt},
      {"K-", "T7", "K-" + nine, std::nullopt},
      {"K-", "T2", "T2-3", "kots[0].printed_no 'T2-3' must start with this device's prefix K-"},
      {"K-", "T2", "K-0", "kots[0].printed_no 'K-0': the sequence starts at 1"},
      {"K-", "T2", "K-x", "kots[0].printed_no 'K-x' " + k_form},
      {"K-", "T2", "K-" + nine + "0", "kots[0].printed_no 'K-" + nine + "0' " + k_form},
      {"KOT", "T2", "KOT12", std::nullopt},
      {"KOT", "T2", "KOT", "kots[0].printed_no 'KOT' must be {device_short}-{seq}, e.g. KOT17"},
      {"   ", "T2", "T2-4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed + " from " + c.sender);
    // A new settings object in each pass keeps the previous case's prefix from reaching a case
    // that sets none.
    env.settings = pos::JsonValue::object();
    if (c.outlet_prefix) env.settings.set("kot_number_prefix", *c.outlet_prefix);
    origin.device_short = c.sender;
    // Puts l1 back to new, because an accepted case leaves it sent.
    save(order("o1", "open", "T1", {line("l1", "new")}));
    const auto before = rows();
    const auto result = apply("fire", R"({"local_id":"o1","kots":[{"station":"Kitchen","line_ids":["l1"],)"
                                      R"("printed_no":")" +
                                          c.printed + R"("}]})");
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), RestaurantError(ErrorCode::validation, *c.error));
      EXPECT_EQ(rows(), before);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      ASSERT_EQ(result->tickets.size(), 1u);
      EXPECT_EQ(stored("o1").lines[0].status, "sent");
    }
  }
}

TEST_F(ApplyEventTest, ASecondCreateOfTheSameOrderChangesNothing) {
  ASSERT_TRUE(apply("create", R"({"local_id":"o9","order_type":"takeaway"})").has_value());
  const auto before = rows();

  // With a later clock, a second write of the order would change its modified time and so fail the
  // row comparison.
  env.now += std::chrono::minutes(1);
  const auto again = apply("create", R"({"local_id":"o9","order_type":"takeaway","notes":"different"})");
  ASSERT_TRUE(again.has_value()) << again.error().message;
  // The caller still gets the order's record, and already_stored tells it that this payload, with
  // its different notes, was not taken.
  EXPECT_TRUE(again->already_stored);
  EXPECT_THAT(ids(*again), ElementsAre("o9"));
  EXPECT_TRUE(again->tickets.empty());
  EXPECT_EQ(rows(), before);
}

TEST_F(ApplyEventTest, VoidingAVoidOrderAgainOnlyNotesIt) {
  auto state = order("o1", "void", "T1", {line("l1", "cancelled")});
  save(state);
  // Started after the save, so the single line expected below comes from the void event.
  const pos::testing::LogCapture log;

  ASSERT_TRUE(apply("void", R"({"local_id":"o1","reason":"again"})").has_value());
  EXPECT_EQ(stored("o1"), state);
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("order event applied order=o1 notes=")));
  EXPECT_THAT(log.lines()[0], HasSubstr("Order was already void"));

  // Voiding the whole order again is accepted, but naming lines of a void order is a conflict,
  // even for l1, which is already cancelled.
  const auto line_void = apply("void", R"({"local_id":"o1","line_ids":["l1"],"reason":"again"})");
  ASSERT_FALSE(line_void.has_value());
  EXPECT_EQ(line_void.error(), RestaurantError::conflict("order o1 is void"));
}

TEST_F(ApplyEventTest, AVoidedNewLineLeavesTheOrderAndIsSkippedAfterwards) {
  save(order("o1", "open", "T1", {line("l1", "new"), line("l2", "new")}));

  ASSERT_TRUE(apply("void", R"({"local_id":"o1","line_ids":["l1"],"reason":"typo"})").has_value());
  // A line the kitchen never received is taken out rather than kept as cancelled, and its id goes
  // into removed. That is why the repeat for l1 below is skipped quietly, while l9, an id the
  // order never had, is refused.
  auto after = stored("o1");
  EXPECT_THAT(line_ids_of(after.lines), ElementsAre("l2"));
  EXPECT_THAT(after.removed, ElementsAre("l1"));
  EXPECT_EQ(after.status, "open");

  ASSERT_TRUE(apply("void", R"({"local_id":"o1","line_ids":["l1"],"reason":"typo"})").has_value());
  EXPECT_EQ(stored("o1").lines, after.lines);

  const auto unknown = apply("void", R"({"local_id":"o1","line_ids":["l9"],"reason":"typo"})");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), RestaurantError(ErrorCode::not_found, "item l9 of order o1 has not synced yet"));
}

TEST_F(ApplyEventTest, KitchenItemsNeedAnApproverWhenTheOutletSaysSo) {
  struct Case {
    bool required;
    std::string approver;  // empty: none sent
    std::optional<RestaurantError> error;
  };
  const Case cases[] = {
      {true, "",
       RestaurantError(ErrorCode::validation,
                       "approved_by is required: items the kitchen has are voided with a manager PIN")},
      {true, "ana",
       RestaurantError(ErrorCode::permission, "ana may not approve voids (needs the Restaurant Manager role)")},
      {true, "mgr", std::nullopt},
      {false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.approver + (c.required ? " required" : " not required"));
    // Each pass needs a live ticket again, since an accepted void leaves both the line and the
    // ticket cancelled.
    save(fired_order());
    env.void_requires_manager_pin = c.required;
    // With no approver the field is left out altogether, so the case covers a missing approved_by
    // and not an empty one.
    const std::string approved = c.approver.empty() ? "" : R"(,"approved_by":")" + c.approver + "\"";
    const auto before = rows();

    const auto result = apply("void", R"({"local_id":"o1","line_ids":["l1"],"reason":"burnt")" + approved + "}");
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
      EXPECT_EQ(rows(), before);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const auto after = stored("o1");
    ASSERT_EQ(after.lines.size(), 1u);
    // Unlike a new line, one the kitchen has stays on the order as cancelled, with its reason and
    // time. Ticket k1 is cancelled too, as l1 was its only line.
    EXPECT_EQ(after.lines[0].status, "cancelled");
    EXPECT_EQ(after.lines[0].void_reason, "burnt");
    EXPECT_EQ(after.lines[0].voided_at, pos::format_utc_millis(kNow));
    EXPECT_EQ(after.kots[0].status, "cancelled");
  }
}

TEST_F(ApplyEventTest, AVoidTimeKeepsOnlyTheFractionDigitsItNeeds) {
  const pos::Instant whole = pos::Instant{} + std::chrono::seconds(1'800'000'000);
  // Fraction digits come in groups of three, using the fewest groups that lose nothing. A whole
  // second gets none, 500 ms gives .500 rather than .5, 1 microsecond takes six digits and 7 ns
  // takes nine.
  const struct {
    pos::Instant now;
    std::string_view voided_at;
  } cases[] = {
      {whole, "2027-01-15T08:00:00Z"},
      {whole + std::chrono::milliseconds(500), "2027-01-15T08:00:00.500Z"},
      {whole + std::chrono::microseconds(1), "2027-01-15T08:00:00.000001Z"},
      {whole + std::chrono::nanoseconds(7), "2027-01-15T08:00:00.000000007Z"},
  };
  env.void_requires_manager_pin = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voided_at);
    save(fired_order());
    env.now = c.now;
    ASSERT_TRUE(apply("void", R"({"local_id":"o1","line_ids":["l1"],"reason":"burnt"})").has_value());
    EXPECT_EQ(stored("o1").lines.at(0).voided_at, c.voided_at);
  }
}

TEST_F(ApplyEventTest, MovingToAnOccupiedTableAsksForAMerge) {
  save(order("o1", "open", "T1", {line("l1", "new")}));
  save(order("o2", "open", "T2", {line("l2", "new")}));
  const auto before = rows();

  // T2 already has an open order, so the move is refused and the message names o2, the order to
  // merge into.
  const auto result = apply("transfer", R"({"local_id":"o1","table":"T2"})");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), RestaurantError::conflict("table T2 already has order o2; merge the orders instead"));
  EXPECT_EQ(rows(), before);
}

TEST_F(ApplyEventTest, AWholeMergeMovesEverythingAndVoidsTheSource) {
  save(order("o1", "open", "T1", {line("l1", "new"), line("l3", "new")}));
  auto target = order("o2", "open", "T2", {line("l2", "new")});
  target.covers = 3;
  save(target);

  const auto result = apply("transfer", R"({"local_id":"o1","merge_into":"o2"})");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_THAT(ids(*result), ElementsAre("o2", "o1"));
  const auto merged = stored("o2");
  // The target's own line stays first and the source's lines follow in their old order. Its covers
  // become 3 + 2 = 5.
  EXPECT_THAT(line_ids_of(merged.lines), ElementsAre("l2", "l1", "l3"));
  EXPECT_EQ(merged.covers, 5);
  // The source row is kept, emptied and void, with merged_into pointing at the order that took its
  // lines.
  const auto source = stored("o1");
  EXPECT_TRUE(source.lines.empty());
  EXPECT_EQ(source.status, "void");
  EXPECT_EQ(source.void_reason, "Merged into o2");
  EXPECT_EQ(source.merged_into, "o2");
  EXPECT_EQ(source.closed_at, pos::format_utc_millis(kNow));
}

TEST_F(ApplyEventTest, RecordsCarryEachRowsErpNameAndTheSaveTime) {
  save(order("o1", "open", "T1", {line("l1", "new")}));
  save(order("o2", "open", "T2", {line("l2", "new")}));
  // Names o1 SO-1 and o2 SO-2. Order o3 is created afterwards and has no such name, so its record
  // falls back to the local id.
  db.execute("UPDATE rest_order SET erp_name = 'SO-' || substr(local_id, 2)");
  env.now += std::chrono::minutes(1);
  const std::string saved_at = pos::format_utc_millis(env.now);

  const auto created = apply("create", R"({"local_id":"o3","order_type":"takeaway"})");
  ASSERT_TRUE(created.has_value()) << created.error().message;
  EXPECT_EQ(created->records[0].name, "o3");
  EXPECT_EQ(created->records[0].modified, saved_at);

  // The order as the caller read it, name and all, is the one recorded.
  auto loaded = load_order_to_change(db, "o1").value();
  // Differs from the SO-1 in the row, so the check below can tell which of the two was used. The
  // event is applied directly because the fixture's apply cannot pass on a loaded order.
  loaded.erp_name = "SO-read";
  const auto moved = apply_order_event(db, env, "transfer", *pos::parse_json(R"({"local_id":"o1","table":"T5"})"),
                                       origin, std::move(loaded));
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  EXPECT_EQ(moved->records[0].name, "SO-read");

  const auto merged = apply("transfer", R"({"local_id":"o1","merge_into":"o2"})");
  ASSERT_TRUE(merged.has_value()) << merged.error().message;
  ASSERT_THAT(ids(*merged), ElementsAre("o2", "o1"));
  EXPECT_EQ(merged->records[0].name, "SO-2");
  // It is SO-1 again because this merge reads o1 from the database; the name handed in with the
  // loaded order never reached the row.
  EXPECT_EQ(merged->records[1].name, "SO-1");
  EXPECT_EQ(merged->records[0].modified, saved_at);
  EXPECT_EQ(merged->records[0].modified, load_order_record(db, 2, "o2")->modified);
}

TEST_F(ApplyEventTest, APartialMergeNotesWhatTheTargetHasAndMovesTheRest) {
  // A late change is logged where it shows by default.
  const std::pair<bool, std::string> cases[] = {
      {false, "debug order event applied order=o1 notes="},
      {true, "info a paired device's late change applied order=o1 notes="},
  };
  for (const auto& [late, log_start] : cases) {
    SCOPED_TRACE(late);
    // Both orders are saved afresh because the first pass has already moved l1 to o2.
    save(order("o1", "open", "T1", {line("l1", "new"), line("l3", "new")}));
    save(order("o2", "open", "T2", {line("l2", "new")}));
    origin.late = late;
    const pos::testing::LogCapture log;

    // Line l2 is on the target and not on o1, yet asking for it only adds a note, and l1 still
    // moves. As l3 stays behind, the source remains open instead of becoming void.
    ASSERT_TRUE(apply("transfer", R"({"local_id":"o1","merge_into":"o2","line_ids":["l2","l1"]})").has_value());
    EXPECT_THAT(line_ids_of(stored("o2").lines), ElementsAre("l2", "l1"));
    const auto source = stored("o1");
    EXPECT_THAT(line_ids_of(source.lines), ElementsAre("l3"));
    EXPECT_EQ(source.status, "open");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], StartsWith(log_start));
    EXPECT_THAT(log.lines()[0], HasSubstr("Item l2 is already on order o2"));
  }
}

TEST_F(ApplyEventTest, ARefusedEventLeavesEveryOrderAsStored) {
  save(order("o1", "open", "T1", {line("l1", "new")}));
  save(order("o2", "open", "T2", {line("l2", "new")}));
  const auto before = rows();

  // The movable l1 comes before the unknown l9, so if lines were stored one by one, the row
  // comparison would show l1 already moved.
  const auto result = apply("transfer", R"({"local_id":"o1","merge_into":"o2","line_ids":["l1","l9"]})");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), RestaurantError(ErrorCode::not_found, "item l9 of order o1 has not synced yet"));
  EXPECT_EQ(rows(), before);
}

// A line whose amount no bill could carry is refused when it comes in,
// naming the line, rather than leaving an order that can never be billed.
TEST_F(ApplyEventTest, AnAmountNoBillCanCarryIsRefusedNamingTheLine) {
  const std::string huge = "9999999999999999999999999";
  // Doubled braces are fmt's escape for literal ones. Quantity and rate are sent as JSON strings,
  // so a 25-digit value is not read as a JSON number on the way.
  const auto add = [](std::string_view id, std::string_view qty, std::string_view rate) {
    return fmt::format(R"({{"op":"add","line":{{"line_id":"{}","item_code":"BIG","qty":"{}","rate":"{}"}}}})", id, qty,
                       rate);
  };
  struct Case {
    const char* name;
    std::string ops;
    std::optional<std::string> refused;  // none: stored
  };
  // The minor units case multiplies 10^12 by 10^7, giving 10^19. In the sum case each added line
  // is 5 x 10^16: l2 is accepted, and the error names l3 because that line brings the total to
  // about 10^17. The last case comes to 1000 x 10^9 = 10^12 and fits.
  const std::vector<Case> cases = {
      {"past the decimal range", add("l2", huge, huge), "The amount of line l2 (BIG) is too large to bill"},
      {"past the bill's minor units", add("l2", "1000000000000", "10000000"),
       "The amount of line l2 (BIG) is too large to bill"},
      {"a quantity raised past it", fmt::format(R"({{"op":"qty","line_id":"l1","qty":"{}"}})", huge),
       "The amount of line l1 (ITEM1) is too large to bill"},
      {"a modifier past it",
       fmt::format(R"({{"op":"modifiers","line_id":"l1","modifiers":[{{"group":"g","option":"o","price_delta":"{}",)"
                   R"("qty":"{}"}}]}})",
                   huge, huge),
       "The amount of line l1 (ITEM1) is too large to bill"},
      {"the order's sum past it", add("l2", "1", "50000000000000000") + "," + add("l3", "1", "50000000000000000"),
       "The amount of line l3 (BIG) is too large to bill"},
      {"a large amount that fits", add("l2", "1000", "1000000000"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves o1 as the only order in each pass, so the row comparison covers nothing else.
    db.execute("DELETE FROM rest_order");
    save(order("o1", "open", "T1", {line("l1", "new")}));
    const auto before = rows();
    const auto result = apply("update", fmt::format(R"({{"local_id":"o1","ops":[{}]}})", c.ops));
    if (c.refused) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), RestaurantError(ErrorCode::validation, *c.refused));
      EXPECT_EQ(rows(), before);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(stored("o1").lines.size(), 2U);
    }
  }
}

TEST_F(ApplyEventTest, CloseRefusesUnpaidLiveItems) {
  struct Case {
    std::vector<std::string> statuses;
    bool invoiced;
    std::optional<std::string> conflict;
  };
  // In the first case the new and the sent line count as unpaid and the cancelled one does not,
  // which gives 2. An order with only cancelled lines closes without payment, and invoiced lets
  // the served line through.
  const Case cases[] = {
      {{"new", "sent", "cancelled"}, false, "order o1 has 2 unpaid item(s); take payment or void them first"},
      {{"cancelled", "cancelled"}, false, std::nullopt},
      {{"served"}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statuses.size());
    std::vector<Line> lines;
    // The size is read before the line is added, so the ids run l0, l1, l2.
    for (const auto& status : c.statuses) lines.push_back(line(fmt::format("l{}", lines.size()), status));
    auto state = order("o1", "billed", "T1", lines);
    state.invoiced = c.invoiced;
    save(state);

    const auto result = apply("close", R"({"local_id":"o1"})");
    if (c.conflict) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), RestaurantError::conflict(*c.conflict));
      EXPECT_EQ(stored("o1").status, "billed");
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(stored("o1").status, "closed");
      EXPECT_EQ(stored("o1").closed_at, pos::format_utc_millis(kNow));
    }
  }
}

TEST_F(ApplyEventTest, ClosingAClosedOrderDropsItsBillAndKeepsTheOrder) {
  auto state = order("o1", "closed", "T1", {line("l1", "served")});
  // This is an hour before kNow, so a second close that stamped the order again would fail the
  // equality check.
  state.closed_at = "2027-01-15T07:00:00.000Z";
  save(state);
  // Put in by hand to stand for a bill left behind on a closed order. Closing again must delete it
  // although the order itself does not change.
  db.execute("INSERT INTO rest_bill (order_local_id, request_json, updated_at) VALUES ('o1', '{}', 't')");

  const auto result = apply("close", R"({"local_id":"o1"})");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(stored("o1"), state);
  EXPECT_EQ(db.query_row<std::int64_t>("SELECT count(*) FROM rest_bill"), std::tuple<std::int64_t>(0));
}

TEST_F(ApplyEventTest, CloseWithAnUnsyncedInvoiceIsRefused) {
  save(order("o1", "billed", "T1", {line("l1", "served")}));
  const auto before = rows();

  // The database holds no invoice inv-1, so the close fails as not found and the order stays
  // billed.
  const auto result = apply("close", R"({"local_id":"o1","settled_by":["inv-1"]})");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), RestaurantError(ErrorCode::not_found, "invoice inv-1 has not synced yet"));
  EXPECT_EQ(rows(), before);
}

TEST_F(ApplyEventTest, TheTableOrderLabelIsSetAgainOnEveryEvent) {
  struct Case {
    std::string table;
    std::optional<std::int64_t> seq;
    std::optional<std::string> label;
  };
  // The sequence is written in letters, counted like spreadsheet columns: 1 is A, 26 is Z, 27 is
  // AA, so 28 gives AB after the table's label T5. If either the sequence or the table's label is
  // lacking, the order has no label.
  const Case cases[] = {
      {"T5", 28, "T5-AB"},
      {"T6", 3, std::nullopt},  // the table's label is empty
      {"T5", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    auto state = order("o1", "open", c.table, {line("l1", "new")});
    state.table_seq = c.seq;
    // The cases that expect no label show that the old one is cleared, not merely left alone when
    // there is nothing to replace it.
    state.table_order_label = "stale";
    save(state);

    // Changes only the waiter, so the label is worked out again even though the order stays at its
    // table.
    const auto result = apply("transfer", R"({"local_id":"o1","waiter":"ana"})");
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(stored("o1").table_order_label, c.label);
    EXPECT_EQ(result->records[0].table_order_label, c.label);
  }
}

// Whatever form an event or an older stored order gives an amount, the order
// is stored in its record's texts: what a copy read from the record holds.
TEST_F(ApplyEventTest, AnOrderIsStoredInTheTextsOfItsRecord) {
  // Three decimals make the padding visible: a rate sent as 5 has to be stored as 5.000.
  env.money_precision = 3;
  const auto created =
      apply("create", R"({"local_id":"o9","order_type":"takeaway","items":[)"
                      R"({"line_id":"l1","item_code":"ITEM1","qty":"2.50","rate":"5",)"
                      R"("modifiers":[{"group":"g","option":"o","price_delta":"0.500","qty":"1.0"}]}]})");
  ASSERT_TRUE(created.has_value()) << created.error().message;
  save(order("o1", "open", "T1", {line("l1", "new")}));  // "rate":"10", "invoiced_total":"0"
  // Only the waiter changes, yet the whole order is written anew, which turns the saved rate of 10
  // into 10.000.
  ASSERT_TRUE(apply("transfer", R"({"local_id":"o1","waiter":"ana"})").has_value());

  const auto text_of = [&](std::string_view local_id) {
    return std::get<1>(*db.query_row<std::string, std::string>(
        "SELECT local_id, state_json FROM rest_order WHERE local_id = ?1", local_id));
  };
  // Quantities lose their trailing zeros, so 2.50 becomes 2.5, while the rate and the invoiced
  // total are padded to the money precision. The modifier's price_delta is trimmed like a
  // quantity: 0.500 becomes 0.5.
  const std::string made = text_of("o9");
  EXPECT_THAT(made, HasSubstr(R"("qty":"2.5","uom":null,"rate":"5.000")"));
  EXPECT_THAT(made, HasSubstr(R"("price_delta":"0.5","item_code":null,"qty":"1")"));
  EXPECT_THAT(made, HasSubstr(R"("invoiced_total":"0.000")"));
  const std::string changed = text_of("o1");
  EXPECT_THAT(changed, HasSubstr(R"("qty":"1","uom":null,"rate":"10.000")"));
  EXPECT_THAT(changed, HasSubstr(R"("invoiced_total":"0.000")"));
}

}  // namespace
}  // namespace restaurant
