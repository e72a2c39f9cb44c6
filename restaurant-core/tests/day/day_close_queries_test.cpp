/*
 * Runs the day-close queries against a real restaurant database in a temporary directory: cash
 * refunded on house-account returns, audit details, the first text of a result, and a user's
 * display name. The fixture's helpers insert bare invoices, payments and audit rows, and each test
 * then reads them back through one or more queries. The rows a query must leave out are planted
 * beside the ones it must find. Amounts go in as minor units and come out as decimals, here with
 * two places.
 */
#include "restaurant-core/src/day/day_close_queries.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

const std::vector<pos::BootstrapPayment> kModes = {
    {.mode_of_payment = "Cash", .type = "Cash"},
    {.mode_of_payment = "Card", .type = "Bank"},
    {.mode_of_payment = "House Account", .type = "Credit"},
};

struct Invoice {
  const char* local_id;
  bool is_return = false;
  std::int64_t on_account_minor = 0;
  std::optional<std::string> against_local{};
  std::optional<std::string> against_erp{};
  std::optional<std::string> erp_name{};
  const char* sync_state = "pending";
  const char* shift = "S1";
};

class DayCloseQueries : public ::testing::Test {
 protected:
  // The rows name shifts, such as S1, that no test inserts, so the links between tables must not
  // be enforced. SQLite ignores this setting inside a transaction, so it has to run outside one.
  void SetUp() override { db_.execute_batch("PRAGMA foreign_keys = OFF"); }

  void invoice(const Invoice& in) {
    // All invoice totals are zero, so a refund figure can come only from the payment rows. The
    // offline number is built from the id, which keeps it different for each invoice.
    db_.execute(
        "INSERT INTO sales_invoice (local_id, offline_number, is_return, return_against_local_id, "
        "return_against_erp, erp_name, pos_profile, company, customer_name, posting_date, posting_time, currency, "
        "currency_precision, total_qty, total_minor, net_total_minor, total_taxes_minor, grand_total_minor, "
        "rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, change_amount_minor, "
        "tax_breakdown_json, cashier, sync_state, created_at, updated_at, shift_local_id, on_account_minor) "
        "VALUES (?1, 'N-' || ?1, ?2, ?3, ?4, ?5, 'P', 'C', 'Guest', '2026-12-26', '10:00:00', 'JOD', 2, '1', 0, 0, "
        "0, 0, 0, 0, 0, 0, '[]', 'u', ?6, 'x', 'x', ?7, ?8)",
        in.local_id, in.is_return, in.against_local, in.against_erp, in.erp_name, in.sync_state, in.shift,
        in.on_account_minor);
  }

  void payment(const char* invoice, std::int64_t idx, const char* mode, std::int64_t amount_minor) {
    db_.execute(
        "INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, amount_minor, "
        "tendered_minor) VALUES (?1, ?2, ?3, 'x', ?4, 0)",
        invoice, idx, mode, amount_minor);
  }

  void audit(const char* type, const char* entity, std::optional<std::string> detail, std::optional<std::string> actor,
             const char* at) {
    db_.execute(
        "INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, actor, created_at) "
        "VALUES (?1, 'Tovira POS Shift', ?2, ?3, ?4, ?5)",
        type, entity, detail, actor, at);
  }

  // The directory must be declared before the connection: it is needed to open the database, and
  // members are destroyed in reverse, so the connection closes before the directory goes.
  pos::testing::TempDir dir_;
  pos::Connection db_ =
      testing::open_restaurant_database(dir_ / "tovira-restaurant.db", sys_days{2026y / 12 / 26} + 10h);
};

TEST_F(DayCloseQueries, AHouseAccountReturnCountsItsCashRefundOnly) {
  invoice({.local_id = "SALE", .on_account_minor = 1500});
  invoice({.local_id = "RET", .is_return = true, .against_local = "SALE"});
  // RET has nothing on account itself and counts because the sale it returns does. Of its two
  // payments only the cash one is taken, and -1000 minor units are reported as a positive 10.00.
  payment("RET", 0, "Cash", -1000);
  payment("RET", 1, "Card", -500);
  const CashRule rule{.modes = kModes, .left_out = "House Account"};
  const auto refunds = account_return_refunds(db_, "S1", 2, rule);
  ASSERT_TRUE(refunds) << refunds.error().message;
  EXPECT_EQ(refunds->count, 1u);
  EXPECT_EQ(refunds->refunded.to_string(), "10.00");
}

TEST_F(DayCloseQueries, ReturnsConcernAHouseAccountInEachOfItsWays) {
  invoice({.local_id = "SALE-ERP", .on_account_minor = 100, .erp_name = "ACC-SINV-1"});
  invoice({.local_id = "CASH-SALE"});
  invoice({.local_id = "R-OWN", .is_return = true, .on_account_minor = -200});
  invoice({.local_id = "R-ERP", .is_return = true, .against_erp = "ACC-SINV-1"});
  invoice({.local_id = "R-CANCEL", .is_return = true});
  db_.execute(
      "INSERT INTO rest_credit_cancel (client_ref, bill_key, return_local_id, view_json, created_at) "
      "VALUES ('c1', 'b', 'R-CANCEL', '{}', 'x')");
  // R-OWN counts by its own amount on account, R-ERP by the sale with that erp_name, and R-CANCEL
  // by its cancel record. The next three must not count: a return of a cash sale, a refused one,
  // and one from another shift.
  invoice({.local_id = "R-PLAIN", .is_return = true, .against_local = "CASH-SALE"});
  invoice({.local_id = "R-REFUSED", .is_return = true, .on_account_minor = -5, .sync_state = "refused"});
  invoice({.local_id = "R-OTHER-SHIFT", .is_return = true, .on_account_minor = -5, .shift = "S2"});
  payment("R-OWN", 0, "Cash", 100);
  payment("R-ERP", 0, "Cash", -250);
  payment("R-CANCEL", 0, "House Account", -300);
  payment("R-PLAIN", 0, "Cash", -999);
  payment("R-REFUSED", 0, "Cash", -999);
  const CashRule rule{.modes = kModes, .left_out = std::nullopt};
  // The refund is 1.00 + 2.50 = 3.50, so a payment counts by its size whatever its sign. R-CANCEL
  // adds to the count but not to the sum, because House Account is not a cash mode even when the
  // rule leaves nothing out.
  const auto refunds = account_return_refunds(db_, "S1", 2, rule);
  ASSERT_TRUE(refunds) << refunds.error().message;
  EXPECT_EQ(refunds->count, 3u);
  EXPECT_EQ(refunds->refunded.to_string(), "3.50");
}

TEST_F(DayCloseQueries, AuditDetailsThatDoNotParseReadAsNull) {
  audit("day_closed", "S1", R"({"n":1})", "ana", "2026-12-26T08:00:00.000Z");
  // The newest row decides even when it cannot be read: the answer is a JSON null, not the older
  // {"n":1}. An empty optional is kept for a shift with no such row, so callers can tell the two
  // apart.
  audit("day_closed", "S1", "{broken", "ana", "2026-12-26T09:00:00.000Z");
  audit("day_closed", "S2", R"({"n":3})", "ana", "2026-12-26T11:00:00.000Z");
  const auto latest = latest_shift_audit_detail(db_, "day_closed", "S1");
  ASSERT_TRUE(latest && *latest);
  EXPECT_TRUE((*latest)->is_null());
  EXPECT_EQ(latest_shift_audit_detail(db_, "day_closed", "S9").value(), std::nullopt);
  EXPECT_EQ(pos::write_json(**latest_shift_audit_detail(db_, "day_closed", "S2")), R"({"n":3})");
  // Another entity's row of the same id is not the shift's.
  db_.execute(
      "INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, created_at) "
      "VALUES ('day_closed', 'order', 'S2', '{\"n\":4}', '2026-12-26T12:00:00.000Z')");
  // The planted order row is an hour newer, so it would win if rows were matched by id alone.
  EXPECT_EQ(pos::write_json(**latest_shift_audit_detail(db_, "day_closed", "S2")), R"({"n":3})");

  audit("cash_out", "S1", R"({"a":1})", "ana", "2026-12-26T08:00:00.000Z");
  audit("cash_out", "S1", std::nullopt, std::nullopt, "2026-12-26T09:30:00.000Z");
  audit("cash_out", "S1", R"({"a":3})", "bo", "2026-12-26T12:00:00.000Z");
  // The start is included, as the 08:00 row shows, and the 12:00 row lies past the end. A row
  // without detail is still returned, with a JSON null and no actor. With no end given, the later
  // call runs on to the newest row.
  const auto until = audit_events_between(db_, "cash_out", "2026-12-26T08:00:00.000Z", "2026-12-26T10:00:00.000Z");
  ASSERT_TRUE(until);
  ASSERT_EQ(until->size(), 2u);
  EXPECT_EQ(pos::write_json((*until)[0].detail), R"({"a":1})");
  EXPECT_EQ((*until)[0].actor, "ana");
  EXPECT_TRUE((*until)[1].detail.is_null());
  EXPECT_EQ((*until)[1].actor, std::nullopt);
  const auto open_ended = audit_events_between(db_, "cash_out", "2026-12-26T09:00:00.000Z", std::nullopt);
  ASSERT_TRUE(open_ended);
  EXPECT_EQ(open_ended->size(), 2u);

  // A failing query comes back as an error value that carries SQLite's message. This has to be the
  // last step, as the table is gone afterwards.
  db_.execute_batch("DROP TABLE audit_event");
  EXPECT_EQ(latest_shift_audit_detail(db_, "day_closed", "S1").error(),
            RestaurantError(ErrorCode::internal, "database error: no such table: audit_event"));
}

TEST_F(DayCloseQueries, FirstRowTextTakesOnlyTheFirstRow) {
  audit("a", "S1", std::nullopt, std::nullopt, "2026-12-26T08:00:00.000Z");
  audit("a", "S2", std::nullopt, "bo", "2026-12-26T09:00:00.000Z");
  pos::Statement actors = db_.prepare("SELECT actor FROM audit_event WHERE event_type = ?1 ORDER BY created_at");
  actors.bind("a");
  // The first row's actor is NULL, and the answer is empty rather than "bo" from the second row. A
  // query with no rows gives the same empty answer, so a caller cannot tell the two apart.
  EXPECT_EQ(first_row_text(actors).value(), std::nullopt);
  pos::Statement latest =
      db_.prepare("SELECT entity_id FROM audit_event WHERE event_type = ?1 ORDER BY created_at DESC");
  latest.bind("a");
  EXPECT_EQ(first_row_text(latest).value(), "S2");
  pos::Statement none = db_.prepare("SELECT entity_id FROM audit_event WHERE event_type = ?1");
  none.bind("b");
  EXPECT_EQ(first_row_text(none).value(), std::nullopt);
}

TEST_F(DayCloseQueries, AUserIsShownByFullNameElseTrimmed) {
  db_.execute(
      "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES "
      "('ana@x', 'Ana Lima', 1, '[]', 'x'), ('bo@x', '  ', 1, '[]', 'x')");
  // The user is trimmed before the lookup, so " ana@x " finds its row. A blank full name counts as
  // none and the user is shown instead, as for someone with no row. A user that is blank or not
  // given yields no name at all.
  EXPECT_EQ(*user_display_name(db_, " ana@x "), "Ana Lima");
  EXPECT_EQ(*user_display_name(db_, "bo@x"), "bo@x");
  EXPECT_EQ(*user_display_name(db_, " someone "), "someone");
  EXPECT_EQ(*user_display_name(db_, "  "), std::nullopt);
  EXPECT_EQ(*user_display_name(db_, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace restaurant
