/*
 * Checks two receipt answers that need no stored sale: printing switched off, and an order with
 * nothing sold.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "restaurant-core/src/masters.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

TEST(ReceiptCommands, ADeviceThatPrintsNoReceiptsAnswersSoWithoutLookingTheInvoiceUp) {
  ShellOnDisk shell;
  shell.disk.on_database([&](pos::Connection& db) {
    // Throwing ends the test; an ASSERT would leave just the lambda.
    if (!restaurant::rest_meta_set(db, "print_options", R"({"receiptMode":"never"})")) {
      throw std::runtime_error("print options not stored");
    }
  });
  // The invoice does not exist, yet no not_found comes back. The command succeeds, and `ok`
  // carries the refusal.
  EXPECT_EQ(
      shell.call_json("print_receipt", R"({"invoiceLocalId":"no-such-invoice"})"),
      (Outcome{
          false,
          R"x({"ok":false,"printer":null,"problem":"Receipts are not printed on this device (Settings, Printers)"})x"}));
}

TEST(ReceiptCommands, AnOrderWithoutSalesHasNoReceipts) {
  ShellOnDisk shell;
  EXPECT_EQ(shell.call_json("order_receipts", R"({"orderLocalId":"ord-1"})"), (Outcome{false, "[]"}));
}

}  // namespace
}  // namespace tovira
