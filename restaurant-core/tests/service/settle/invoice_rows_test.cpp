/*
 * Seeds a temporary database with invoices and units, then steps prepared statements through the
 * row readers until they return nothing. An empty return can mean either the end of the rows or a
 * failed read, so each test also takes the error slot to tell the two apart. Rows read before a
 * failure stay with the caller.
 */
#include "restaurant-core/src/service/settle/invoice_rows.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

class InvoiceRowWalks : public ::testing::Test {
 protected:
  // Invoices here name shifts S1 and S2 without any shift row being inserted, so foreign key
  // checks are turned off before the first insert.
  void SetUp() override { db_.execute_batch("PRAGMA foreign_keys = OFF"); }

  // The execute call binds by placeholder number, not in this parameter order: the shift comes
  // last as ?6. ?1 also builds the offline number, so "A" gives "N-A", and ?5 fills both
  // timestamps.
  void invoice(const char* local_id, const char* shift, const char* sync_state, std::int64_t is_return,
               std::int64_t precision, const char* created_at) {
    db_.execute(
        "INSERT INTO sales_invoice (local_id, offline_number, is_return, pos_profile, company, customer_name, "
        "posting_date, posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, "
        "total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, "
        "change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, shift_local_id, "
        "bill_discount_minor) VALUES (?1, 'N-' || ?1, ?2, 'P', 'C', 'Guest', '2026-12-26', '10:00:00', 'JOD', ?3, "
        "'1', 1000, 900, 100, 1000, -1, 999, 999, 0, '[]', 'u', ?4, ?5, ?5, ?6, 50)",
        local_id, is_return, precision, sync_state, created_at, shift);
  }

  // Returns the rows read before the walk ended; the caller must check the slot to know whether
  // the list is complete.
  std::vector<ShiftInvoiceRow> shift_rows(const char* shift, ErrorSlot& slot) {
    pos::Statement rows = db_.prepare(kShiftInvoiceRowsSql);
    rows.bind(shift);
    std::vector<ShiftInvoiceRow> out;
    while (auto row = next_shift_invoice_row(rows, slot)) out.push_back(*row);
    return out;
  }

  // Declared before the connection, so the directory exists when the database opens and outlives
  // it on teardown.
  pos::testing::TempDir dir_;
  pos::Connection db_ =
      testing::open_restaurant_database(dir_ / "tovira-restaurant.db", sys_days{2026y / 12 / 26} + 10h);
};

TEST_F(InvoiceRowWalks, ShiftInvoicesHoldThePrecisionAndLeaveRefusedOnesOut) {
  // Inserted before A but created a second later, so insertion order alone would fail the test.
  // Any nonzero return flag reads as true, and precision -1 is raised to 0.
  invoice("B", "S1", "synced", 2, -1, "2026-12-26T10:00:02.000Z");
  // Precision 9 is held down to 6, the upper bound expected below.
  invoice("A", "S1", "pending", 0, 9, "2026-12-26T10:00:01.000Z");
  // R has the right shift but is refused; O below is pending but on another shift. Neither may
  // appear.
  invoice("R", "S1", "refused", 0, 2, "2026-12-26T10:00:00.000Z");
  invoice("O", "S2", "pending", 0, 2, "2026-12-26T10:00:00.000Z");
  ErrorSlot slot;
  const std::vector<ShiftInvoiceRow> rows = shift_rows("S1", slot);
  EXPECT_EQ(slot.take(), std::nullopt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (ShiftInvoiceRow{.local_id = "A",
                                      .is_return = false,
                                      .posting_date = "2026-12-26",
                                      .posting_time = "10:00:00",
                                      .net_total_minor = 900,
                                      .total_taxes_minor = 100,
                                      .rounding_adjustment_minor = -1,
                                      .rounded_total_minor = 999,
                                      .bill_discount_minor = 50,
                                      .currency_precision = 6,
                                      .offline_number = "N-A"}));
  EXPECT_EQ(rows[1].local_id, "B");
  EXPECT_TRUE(rows[1].is_return);
  EXPECT_EQ(rows[1].currency_precision, 0u);
}

TEST_F(InvoiceRowWalks, AnUnreadableColumnEndsTheWalkInTheSlot) {
  invoice("A", "S1", "pending", 0, 2, "2026-12-26T10:00:01.000Z");
  invoice("B", "S1", "pending", 0, 2, "2026-12-26T10:00:02.000Z");
  // SQLite keeps text that is no number as text even in an integer column, so reading A fails. A
  // comes first, so the healthy B is never reached and the list is empty.
  db_.execute("UPDATE sales_invoice SET net_total_minor = 'lots' WHERE local_id = 'A'");
  ErrorSlot slot;
  EXPECT_TRUE(shift_rows("S1", slot).empty());
  const std::optional<RestaurantError> error = slot.take();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ErrorCode::internal);
  EXPECT_TRUE(error->message.starts_with("database error: ")) << error->message;
}

TEST_F(InvoiceRowWalks, UnitsPassOverNamelessRowsAndStopAtAFailure) {
  db_.execute_batch(
      "INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x'), ('Kg', 0, 'x'), "
      "(NULL, 1, 'x'), ('Box', 2, 'x'), ('Zz', 'often', 'x')");
  // SQLite sorts NULL first, so the walk meets NULL, Box, Kg, Nos, Zz. The nameless row is skipped
  // rather than ending the walk, Box's 2 reads as true, and Zz's text flag fails after three units
  // were handed out.
  pos::Statement rows = db_.prepare("SELECT name, must_be_whole_number FROM uom ORDER BY name");
  ErrorSlot slot;
  std::vector<UnitRow> units;
  while (auto unit = next_uom_row(rows, slot)) units.push_back(*unit);
  EXPECT_EQ(units, (std::vector<UnitRow>{{"Box", true}, {"Kg", false}, {"Nos", true}}));
  const std::optional<RestaurantError> error = slot.take();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->message.starts_with("database error: ")) << error->message;
}

}  // namespace
}  // namespace restaurant
