/*
 * Follows a customer's credit switch-on from the till's own write to the server's answer.
 * enable_in queues an outbox event, records the customer's earlier values under the event's id,
 * changes the customer and stamps the undo row; refuse marks the event refused and calls
 * undo_facility_change. The two sides meet in facility_undo: the earlier values return only while
 * the customer row still carries the stamp that the change left. The cases put pulls, later
 * changes and failures between the two steps. The last test checks how long a change counts as
 * waiting for its answer.
 */
#include "pos-core/src/repo/credit/facility.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <gtest/gtest.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::at;
using Text = std::optional<std::string>;
using Integer = std::optional<std::int64_t>;

// What the credit code reads of a customer row, and of an undo row.
using Credit = std::tuple<Integer, Integer, Text>;
using Undo = std::tuple<Integer, Integer, Text, Text>;

class FacilityTest : public ::testing::Test {
 protected:
  // The customer starts with a stamp of 08:00, before any change in the tests. The cached profile
  // has two decimals, which a pulled credit limit needs for its conversion.
  FacilityTest() {
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at) VALUES ('c-1', 'CUST-1', 'Rana', 'rana', 'synced', ?1, ?1)",
        format_utc_millis(at(8, 0)));
    db.execute(
        "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, currency_precision, "
        "bootstrap_json, fetched_at) VALUES (1, 'Main', 'Co', 'Stores', 'Standard Selling', 'JOD', 2, '{}', 'x')");
  }

  // The switch-on as the customer service makes it, in one transaction.
  Result<std::string> enable_in(std::string_view local_id, std::int64_t limit_minor, Instant now) {
    // Each TRY below returns early on an error, before the commit, so the event, the undo row and
    // the customer change are kept or dropped together.
    Transaction transaction(db, TransactionKind::immediate);
    const NewOutboxEvent event{
        "House Account · Rana",   std::nullopt,       std::string(kFacilityAggregateType), "submit",
        "credit-facility:CUST-1", JsonValue::object()};
    TRY_ASSIGN(const std::string event_id, insert_outbox_event(db, event, now));
    // Must come before the two customer writes, because it copies the values the customer holds at
    // this moment.
    TRY(record_facility_undo(db, event_id, local_id));
    TRY(enable_customer_credit(db, local_id, now));
    // A limit of 0 means switch on only: the limit already held and its stamp stay as they are.
    if (limit_minor != 0) TRY(set_credit_limit(db, local_id, limit_minor, now));
    // Must come after the customer writes, since it notes the updated_at they left; the undo later
    // relies on that stamp.
    TRY(stamp_facility_undo(db, event_id));
    transaction.commit();
    return event_id;
  }
  // Returns an empty id after reporting a failure, so the caller goes on without a valid event.
  std::string enable(std::int64_t limit_minor, Instant now) {
    const auto event_id = enable_in("c-1", limit_minor, now);
    EXPECT_TRUE(event_id) << event_id.error().message;
    return event_id.value_or("");
  }
  // The final refusal as the sync handles it.
  Result<void> refuse(std::string_view event_id) {
    Transaction transaction(db, TransactionKind::immediate);
    db.execute("UPDATE sync_outbox SET state = 'done', last_error_code = 'refused' WHERE event_id = ?1", event_id);
    // If the undo fails, returning here skips the commit and takes back the outbox update above as
    // well.
    TRY(undo_facility_change(db, event_id));
    transaction.commit();
    return {};
  }
  Credit credit() {
    return db
        .query_row<Integer, Integer, Text>(
            "SELECT credit_enabled, credit_limit_minor, credit_limit_updated_at FROM customer WHERE local_id = 'c-1'")
        .value();
  }
  // Empty when the event has no undo row, which is how the tests see that one was used up or never
  // written.
  std::optional<Undo> undo(std::string_view event_id) {
    return db.query_row<Integer, Integer, Text, Text>(
        "SELECT prev_credit_enabled, prev_limit_minor, prev_limit_updated_at, applied_updated_at FROM facility_undo "
        "WHERE event_id = ?1",
        event_id);
  }
  std::int64_t rows(std::string_view table_count_sql) {
    return std::get<0>(*db.query_row<std::int64_t>(table_count_sql));
  }

  // Must be declared before db, whose initializer uses it.
  testing::TempDir dir;
  Connection db = testing::open_core_database(dir);
};

TEST_F(FacilityTest, ARefusalPutsBackWhatTheCustomerHeld) {
  // The first case starts from NULLs, which must come back as NULL and not as 0. In the last one a
  // limit of 0 leaves 1000 and its January stamp in place while the switch turns on.
  const struct {
    Credit before;
    std::int64_t limit;
    Credit enabled;
  } cases[] = {
      {{std::nullopt, std::nullopt, std::nullopt}, 50000, {1, 50000, "2026-03-07T09:00:00.000Z"}},
      {{0, 1000, "2026-01-01T00:00:00.000Z"}, 50000, {1, 50000, "2026-03-07T09:00:00.000Z"}},
      {{0, 1000, "2026-01-01T00:00:00.000Z"}, 0, {1, 1000, "2026-01-01T00:00:00.000Z"}},
  };
  for (const auto& c : cases) {
    const auto& [enabled, limit, stamp] = c.before;
    db.execute("UPDATE customer SET credit_enabled = ?1, credit_limit_minor = ?2, credit_limit_updated_at = ?3",
               enabled, limit, stamp);
    const std::string event_id = enable(c.limit, at(9, 0));
    EXPECT_EQ(credit(), c.enabled);
    // The first three values are those from before the change; the fourth is the customer's
    // updated_at after it.
    EXPECT_EQ(undo(event_id), (Undo{enabled, limit, stamp, "2026-03-07T09:00:00.000Z"}));

    ASSERT_TRUE(refuse(event_id));
    EXPECT_EQ(credit(), c.before);
    // The undo row is used up, so the same refusal cannot be applied again.
    EXPECT_EQ(undo(event_id), std::nullopt);
    // The undo leaves the row's stamp as the change left it.
    EXPECT_EQ(db.query_row<std::string>("SELECT updated_at FROM customer").value(),
              std::tuple<std::string>("2026-03-07T09:00:00.000Z"));
  }
}

TEST_F(FacilityTest, APullAfterTheChangeKeepsTheServersValues) {
  const std::string event_id = enable(50000, at(9, 0));
  Transaction transaction(db, TransactionKind::immediate);
  // At two decimals the limit of "300" becomes 30000, which differs from the till's 50000 and so
  // shows whose value remains.
  const JsonValue pulled[] = {parse_json(R"({"name":"CUST-1","credit_enabled":1,"credit_limit":"300"})").value()};
  ASSERT_TRUE(apply_customer_page(db, pulled, {}, at(9, 30)));
  // The pull has to be committed before refuse starts a transaction of its own, as SQLite does not
  // nest them.
  transaction.commit();

  ASSERT_TRUE(refuse(event_id));
  // The pull moved the row's stamp from 09:00 to 09:30, so the refusal no longer owns these values
  // and leaves them alone.
  EXPECT_EQ(credit(), (Credit{1, 30000, "2026-03-07T09:30:00.000Z"}));
  EXPECT_EQ(undo(event_id), std::nullopt);
}

TEST_F(FacilityTest, ALaterChangeWaitingTakesOverTheValuesFromBefore) {
  db.execute("UPDATE customer SET credit_enabled = 0, credit_limit_minor = 1000, credit_limit_updated_at = 'old'");
  const std::string e1 = enable(50000, at(9, 0));
  // Recorded while the first change is in place, so this undo row holds 1 and 50000 at first,
  // values that the server has not accepted yet.
  const std::string e2 = enable(70000, at(9, 5));

  ASSERT_TRUE(refuse(e1));
  // The customer keeps the later change; only the second event's undo row is altered, from 1 and
  // 50000 to 0 and 1000.
  EXPECT_EQ(credit(), (Credit{1, 70000, "2026-03-07T09:05:00.000Z"}));
  EXPECT_EQ(undo(e1), std::nullopt);
  EXPECT_EQ(undo(e2), (Undo{0, 1000, "old", "2026-03-07T09:05:00.000Z"}));

  // With no change left waiting, the customer returns to the values from before both. Without the
  // handover it would return to the refused 50000.
  ASSERT_TRUE(refuse(e2));
  EXPECT_EQ(credit(), (Credit{0, 1000, "old"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM facility_undo"), 0);
}

TEST_F(FacilityTest, AnEarlierRefusalAfterALaterAcceptanceLeavesTheLaterChange) {
  const std::string e1 = enable(50000, at(9, 0));
  const std::string e2 = enable(70000, at(9, 5));
  // Deleting the row leaves the first event no later change to hand its values to.
  db.execute("DELETE FROM facility_undo WHERE event_id = ?1", e2);  // accepted

  ASSERT_TRUE(refuse(e1));
  // The customer's stamp is 09:05 and the first change left 09:00, so its old values are not
  // written back, and its undo row is still removed.
  EXPECT_EQ(credit(), (Credit{1, 70000, "2026-03-07T09:05:00.000Z"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM facility_undo"), 0);
}

TEST_F(FacilityTest, MissingRowsChangeNothing) {
  const std::string event_id = enable(50000, at(9, 0));
  // An event without an undo row is a success that does nothing.
  ASSERT_TRUE(undo_facility_change(db, "no-such-event"));
  EXPECT_EQ(credit(), (Credit{1, 50000, "2026-03-07T09:00:00.000Z"}));
  EXPECT_TRUE(undo(event_id));

  // A change for a customer that is not there keeps no undo row.
  const auto unknown = enable_in("c-9", 50000, at(9, 10));
  // The outbox event is still written and committed; none of the steps treats the missing customer
  // as an error.
  ASSERT_TRUE(unknown) << unknown.error().message;
  EXPECT_EQ(undo(*unknown), std::nullopt);
  ASSERT_TRUE(refuse(*unknown));
  EXPECT_EQ(credit(), (Credit{1, 50000, "2026-03-07T09:00:00.000Z"}));

  // Never stamped, the change is not put back.
  db.execute("UPDATE facility_undo SET applied_updated_at = NULL");
  ASSERT_TRUE(refuse(event_id));
  EXPECT_EQ(credit(), (Credit{1, 50000, "2026-03-07T09:00:00.000Z"}));
  // The undo row is removed even though nothing was put back.
  EXPECT_EQ(undo(event_id), std::nullopt);
}

TEST_F(FacilityTest, AFailedChangeOrUndoLeavesNothingHalfWritten) {
  const std::string event_id = enable(50000, at(9, 0));
  const auto before = rows("SELECT COUNT(*) FROM sync_outbox");

  // Recording the undo of one event twice fails on its key; the caller's rollback drops the whole change.
  const auto twice = [&]() -> Result<void> {
    Transaction transaction(db, TransactionKind::immediate);
    TRY(enable_customer_credit(db, "c-1", at(9, 20)));
    TRY(set_credit_limit(db, "c-1", 90000, at(9, 20)));
    TRY(record_facility_undo(db, event_id, "c-1"));
    transaction.commit();
    return {};
  }();
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(twice.error().message.starts_with("database error: UNIQUE constraint failed")) << twice.error().message;
  // Without the rollback the limit would read 90000 with a stamp of 09:20.
  EXPECT_EQ(credit(), (Credit{1, 50000, "2026-03-07T09:00:00.000Z"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sync_outbox"), before);

  // An undo that cannot write the customer keeps its undo row.
  db.execute_batch("CREATE TRIGGER stop BEFORE UPDATE ON customer BEGIN SELECT RAISE(ABORT, 'stopped'); END");
  // The trigger aborts the customer update inside the undo, and refuse returns before its commit.
  EXPECT_EQ(refuse(event_id).error(), CoreError::database("database error: stopped"));
  EXPECT_TRUE(undo(event_id));
  db.execute_batch("DROP TRIGGER stop");
  // Since the undo row survived, the same refusal can be repeated, and it restores the three NULLs
  // from before the change.
  ASSERT_TRUE(refuse(event_id));
  EXPECT_EQ(credit(), (Credit{std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(FacilityTest, AChangeWaitsForItsAnswerForADay) {
  // Late in the day, yet 23 hours back is already the previous date, so the window is counted in
  // hours and not by calendar day.
  const Instant now = at(20, 0);
  // The limit of 24 hours is inclusive. A done event is still waiting until it has an ERPNext name
  // or an error code, which is what "done at the hub" lacks. The customer is trimmed before
  // comparing, and a blank or missing one gives false. Events with an origin device or another
  // aggregate type do not count.
  const struct {
    std::string_view label;
    Text customer;
    Instant created;
    std::string_view state;
    Text erp_name, error_code, origin_device, aggregate_type;
    bool pending;
  } cases[] = {
      {"23 hours, pending", "CUST-1", now - 23h, "pending", {}, {}, {}, {}, true},
      {"exactly a day", "CUST-1", now - 24h, "retry", {}, {}, {}, {}, true},
      {"25 hours", "CUST-1", now - 25h, "pending", {}, {}, {}, {}, false},
      {"done with a name", "CUST-1", now - 1h, "done", "CUST-1", {}, {}, {}, false},
      {"done with an error", "CUST-1", now - 1h, "done", {}, "refused", {}, {}, false},
      {"done at the hub", "CUST-1", now - 1h, "done", {}, {}, {}, {}, true},
      {"the key trimmed", " CUST-1 ", now - 1h, "leased", {}, {}, {}, {}, true},
      {"another customer", "CUST-2", now - 1h, "pending", {}, {}, {}, {}, false},
      {"blank", "  ", now - 1h, "pending", {}, {}, {}, {}, false},
      {"none", std::nullopt, now - 1h, "pending", {}, {}, {}, {}, false},
      {"relayed for another device", "CUST-1", now - 1h, "pending", {}, {}, "dev-2", {}, false},
      {"another aggregate", "CUST-1", now - 1h, "pending", {}, {}, {}, "Customer", false},
  };
  for (const auto& c : cases) {
    db.execute("DELETE FROM sync_outbox");
    const NewOutboxEvent event{"House Account · Rana",
                               std::nullopt,
                               c.aggregate_type.value_or(std::string(kFacilityAggregateType)),
                               "submit",
                               "credit-facility:CUST-1",
                               JsonValue::object()};
    // The creation time passed here sets the event's age; the update below then puts the row into
    // the state of the case.
    const auto event_id = insert_outbox_event(db, event, c.created).value();
    db.execute(
        "UPDATE sync_outbox SET state = ?2, aggregate_erp_name = ?3, last_error_code = ?4, origin_device_id = ?5 "
        "WHERE event_id = ?1",
        event_id, c.state, c.erp_name, c.error_code, c.origin_device);
    EXPECT_EQ(facility_change_pending(db, c.customer, now).value(), c.pending) << c.label;
  }

  // With the table gone a query must fail, so the blank name's plain false shows that it is
  // answered beforehand, while a real name gets the error and not a false.
  db.execute("DROP TABLE sync_outbox");
  EXPECT_EQ(facility_change_pending(db, std::string("  "), now).value(), false);  // no query
  EXPECT_EQ(facility_change_pending(db, std::string("CUST-1"), now).error().kind, CoreErrorKind::database);
}

}  // namespace
}  // namespace pos
