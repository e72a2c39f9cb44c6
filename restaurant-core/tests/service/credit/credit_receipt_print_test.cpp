/*
 * Prints the slip of a stored credit receipt and inspects the bytes that reach a loopback printer,
 * then checks the answers given without a printer or without a matching receipt. The fixture
 * stores one local invoice, two cached open bills and one receipt whose plan points at all three,
 * so printing must turn each plan key into the number shown. The first test builds its own service
 * around real printing, while the second uses the till's.
 */
#include "restaurant-core/src/service/credit/credit_receipt_print.hpp"

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/loopback_printer.hpp"
#include "restaurant-core/tests/support/credit_till.hpp"
#include "restaurant-core/tests/support/selling_till.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

class CreditReceiptPrintTest : public ::testing::Test {
 protected:
  CreditReceiptPrintTest() {
    till.add({"c-1", "CUST-1", "Rana"});
    till.disk.on_database([](pos::Connection& db) {
      // The receipt's plan refers to this invoice as local:ab12, and the slip must show T1-000042
      // instead of that key.
      db.execute(
          "INSERT INTO sales_invoice (local_id, offline_number, is_return, pos_profile, company, customer_local_id, "
          "customer_name, posting_date, posting_time, currency, currency_precision, total_qty, total_minor, "
          "net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, "
          "paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, "
          "on_account_minor) VALUES ('ab12', 'T1-000042', 0, 'Main Street POS', 'Co', 'c-1', 'Rana', "
          "'2026-03-07', '08:40:00', 'SAR', 2, '1', 900, 900, 0, 900, 0, 900, 0, 0, '[]', 'sami', 'queued', "
          "'2026-03-07T08:40:00.000Z', 'u', 900)");
      // SINV-7 has an offline number to print. SINV-8 has an empty one, so the slip falls back to
      // its name.
      db.execute(
          "INSERT INTO customer_open_invoice (customer_key, key, name, offline_number, posting_date, "
          "grand_total_minor, outstanding_minor, fetched_at) VALUES ('CUST-1', 'SINV-7', 'SINV-7', 'T2-000007', "
          "'2026-03-01', 500, 500, 'f'), ('CUST-1', 'SINV-8', 'SINV-8', '', '2026-03-01', 500, 500, 'f')");
      // The plan uses up the payment exactly: 900 + 500 + 500 = 1900, with no advance. The
      // created_at text is deliberately not a timestamp, and the slip is expected to show it
      // unchanged.
      db.execute(
          "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
          "amount_minor, currency_precision, created_at, sync_state, updated_at, cash, planned) VALUES "
          "('r-1', 'shift-1', 'CUST-1', 'Rana', 'Cash', 1900, 2, 'yesterday noon', 'queued', 'u', 1, "
          "'{\"rows\":[{\"key\":\"local:ab12\",\"allocatedMinor\":900,\"leftMinor\":0},"
          "{\"key\":\"SINV-7\",\"allocatedMinor\":500,\"leftMinor\":0},"
          "{\"key\":\"SINV-8\",\"allocatedMinor\":500,\"leftMinor\":0}],\"advanceMinor\":0,\"skipped\":[]}')");
    });
  }

  testing::CreditTill till;
};

// Printed through the device's own printer port on a printer listening on
// 127.0.0.1.
TEST_F(CreditReceiptPrintTest, TheSlipShowsTheBillsOfflineNumbersAndNeverKicksTheDrawer) {
  // The printer has to exist first, because its port is then stored in the till's printer
  // settings.
  pos::testing::LoopbackPrinter front("127.0.0.1", pos::testing::read_to_end);
  till.disk.on_database([&](pos::Connection& db) { testing::keep_bill_printer_at(db, front.port(), "{}"); });
  ServiceSeams seams = till.disk.stand_ins.seams();
  seams.session = till.disk.staff;
  seams.printers = testing::system_printers(till.disk.app);
  RestaurantService service(till.disk.app, std::make_shared<RestaurantSharedState>(), std::move(seams));

  // The padded id still finds r-1.
  const auto outcome = print_credit_receipt(service, " r-1 ");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, (PrintOutcome{.ok = true, .printer = "Front"}));
  const std::string job = front.received();
  EXPECT_NE(job.find("T1-000042"), std::string::npos);
  EXPECT_NE(job.find("T2-000007"), std::string::npos);
  EXPECT_NE(job.find("SINV-8"), std::string::npos);
  EXPECT_NE(job.find("yesterday noon"), std::string::npos);
  // These two bytes, ESC and p, begin the ESC/POS drawer pulse. The receipt is a cash one, so this
  // shows that cash alone does not open the drawer here.
  EXPECT_EQ(job.find("\x1Bp"), std::string::npos);
  EXPECT_TRUE(till.disk.stand_ins.printers->printed.empty());  // nothing took the stand-in road
}

TEST_F(CreditReceiptPrintTest, WithoutAReceiptPrinterThePrintIsReportedNotFailed) {
  // A missing printer is a successful result with ok set to false. Errors are kept for a bad
  // request, such as the blank or unknown id below.
  const auto outcome = print_credit_receipt(till.service(), "r-1");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(
      print_outcome_json(*outcome),
      pos::parse_json(R"({"ok":false,"printer":null,"problem":"No bill printer is set up on this device"})").value());
  EXPECT_EQ(print_credit_receipt(till.service(), "  ").error(),
            RestaurantError(ErrorCode::validation, "The receipt is missing"));
  EXPECT_EQ(print_credit_receipt(till.service(), "r-9").error(),
            RestaurantError(ErrorCode::not_found, "Receipt not found"));
}

}  // namespace
}  // namespace restaurant
