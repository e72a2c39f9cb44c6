/*
 * Fixes the exact JSON text written for a shift summary, key order included. Both tests start from
 * open_shift; the second then closes the shift and fills in its optional parts. Together they show
 * which absent values are written as null and which keys are left out altogether.
 */
#include "pos-core/src/records/sales/shift_summary_view.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace pos {
namespace {

// The expected cash is the opening float plus the sales: 50.000 + 12.500 = 62.500. Fields not set
// here show their defaults, such as a status of open and a returnsCount of 0.
ShiftSummaryView open_shift() {
  return {.local_id = "shift-1",
          .shift_number = "S-0007",
          .cashier = "amal",
          .opened_at = "2026-12-27T08:00:00.000Z",
          .opening_float = "50.000",
          .sales_count = 2,
          .sales_total = "12.500",
          .returns_total = "0.000",
          .net_total = "12.500",
          .tax_total = "1.724",
          .expected = {{"Cash", "62.500"}},
          .till_name = "T1"};
}

// Keys in the order the screens list them.
TEST(ShiftSummaryView, LeavesOutReceivedAndOnAccountWhenThereAreNone) {
  // An open shift still has closedAt, counted and difference as null and paidOut as an empty list;
  // only received and onAccount disappear.
  EXPECT_EQ(write_json(shift_summary_view_json(open_shift())),
            R"({"localId":"shift-1","shiftNumber":"S-0007","cashier":"amal","status":"open",)"
            R"("openedAt":"2026-12-27T08:00:00.000Z","closedAt":null,"openingFloat":"50.000","salesCount":2,)"
            R"("returnsCount":0,"salesTotal":"12.500","returnsTotal":"0.000","netTotal":"12.500","taxTotal":"1.724",)"
            R"("expected":[{"modeOfPayment":"Cash","amount":"62.500"}],"counted":null,"difference":null,"paidOut":[],)"
            R"("expenseCount":0,"notes":null,"syncState":"local","erpName":null,"tillName":"T1"})");
}

TEST(ShiftSummaryView, WritesAClosedShiftWithItsCountsAndHouseAccountFigures) {
  ShiftSummaryView shift = open_shift();
  shift.closed = true;
  shift.closed_at = "2026-12-27T16:00:00.000Z";
  shift.counted = {{{"Cash", "62.000"}}};
  // Counted less expected: 62.000 - 62.500 = -0.500.
  shift.difference = {{{"Cash", "-0.500"}}};
  shift.received = {{"Card", "4.000"}};
  // In order: sales count and amount, returned amount, received count and amount. The 4.000
  // received matches the Card entry above.
  shift.on_account = ShiftOnAccount{1, "3.000", "0.000", 1, "4.000"};
  shift.notes = "short";
  shift.sync_state = SyncState::synced;
  shift.erp_name = "POS-CLO-0001";
  // An absent till name is written as null, so its key stays in the text.
  shift.till_name.reset();
  EXPECT_EQ(write_json(shift_summary_view_json(shift)),
            R"({"localId":"shift-1","shiftNumber":"S-0007","cashier":"amal","status":"closed",)"
            R"("openedAt":"2026-12-27T08:00:00.000Z","closedAt":"2026-12-27T16:00:00.000Z","openingFloat":"50.000",)"
            R"("salesCount":2,"returnsCount":0,"salesTotal":"12.500","returnsTotal":"0.000","netTotal":"12.500",)"
            R"("taxTotal":"1.724","expected":[{"modeOfPayment":"Cash","amount":"62.500"}],)"
            R"("counted":[{"modeOfPayment":"Cash","amount":"62.000"}],"difference":[{"modeOfPayment":"Cash",)"
            R"("amount":"-0.500"}],"paidOut":[],"expenseCount":0,"received":[{"modeOfPayment":"Card",)"
            R"("amount":"4.000"}],"onAccount":{"salesCount":1,"salesAmount":"3.000","returnedAmount":"0.000",)"
            R"("receivedCount":1,"receivedAmount":"4.000"},"notes":"short","syncState":"synced",)"
            R"("erpName":"POS-CLO-0001","tillName":null})");
}

}  // namespace
}  // namespace pos
