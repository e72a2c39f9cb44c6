/*
 * Follows e-invoice status answers from JSON through read_fawtara_status_answer into
 * apply_einvoice_statuses and compares the stored columns before and after. The list of asked ids
 * decides which invoices are touched; the answers only supply new values for them. A batch is
 * stored completely or not at all.
 */
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/sales/fawtara_status.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;

JsonValue json(std::string_view text) { return parse_json(text).value(); }

// The status answer as the sync reads it, stored as it comes.
class FawtaraStoreTest : public ::testing::Test {
 protected:
  // Invoices are inserted by SQL with just the columns the table needs. They start as Pending with
  // an old document id and no check time, so any change to the three is visible.
  FawtaraStoreTest() : db(testing::core_connection(kNow)) {
    for (const char* id : {"L1", "L2", "L3"}) {
      db.execute(
          "INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer_name, posting_date, "
          "posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, total_taxes_minor, "
          "grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, change_amount_minor, "
          "tax_breakdown_json, cashier, sync_state, created_at, updated_at, fawtara_status, fawtara_document_id) "
          "VALUES (?1, ?1, 'P', 'C', 'Walk-in', '2026-12-20', '10:00:00', 'JOD', 3, '1', 0, 0, 0, 0, 0, 0, 0, 0, "
          "'[]', 'u', 'synced', 'x', 'x', 'Pending', 'DOC-OLD')",
          std::string_view(id));
    }
  }

  using Row =
      std::tuple<std::string, std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>;
  std::vector<Row> rows() {
    return db.query<std::string, std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>(
        "SELECT local_id, fawtara_status, fawtara_document_id, fawtara_checked_at FROM sales_invoice "
        "ORDER BY local_id");
  }

  Connection db;
};

TEST_F(FawtaraStoreTest, StoresWhatEachAskedInvoiceGets) {
  const std::vector<std::string> asked = {"L1", "L2"};
  // L1 is answered twice, L2 not at all, and L3 without having been asked about.
  const auto records = read_fawtara_status_answer(json(R"([
      {"local_id":"L1","fawtara_status":"Accepted"},
      {"local_id":"L1","fawtara_status":"Rejected","document_id":"DOC-X"},
      {"local_id":"L3","fawtara_status":"Rejected"}])"));
  ASSERT_TRUE(records);
  ASSERT_TRUE(apply_einvoice_statuses(db, asked, *records, kNow));
  const std::string at = "2026-12-21T09:00:00.000Z";
  // The first answer for L1 wins, and as it has no document id the old one stays; DOC-X from the
  // second is ignored. L2 only gets the check time, and L3 is left as it was.
  EXPECT_EQ(rows(), (std::vector<Row>{{"L1", "Accepted", "DOC-OLD", at},
                                      {"L2", "Pending", "DOC-OLD", at},
                                      {"L3", "Pending", "DOC-OLD", std::nullopt}}));
}

TEST_F(FawtaraStoreTest, FailedUpdateKeepsNoneOfTheBatch) {
  db.execute(
      "CREATE TRIGGER refuse_l2 BEFORE UPDATE ON sales_invoice WHEN old.local_id = 'L2' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::vector<std::string> asked = {"L1", "L2"};
  const auto before = rows();
  // Even with no answers each asked invoice is updated with the check time, which is what sets off
  // the trigger on L2. L1, updated without trouble, must lose its check time again.
  const auto stored = apply_einvoice_statuses(db, asked, {}, kNow);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), CoreError::database("database error: refused"));
  EXPECT_EQ(rows(), before);
}

}  // namespace
}  // namespace pos
