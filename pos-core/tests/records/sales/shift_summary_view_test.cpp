#include "pos-core/src/records/sales/shift_summary_view.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace pos {
namespace {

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

// Written by python3's json.dumps(sort_keys=True, separators=(",", ":")).
TEST(ShiftSummaryView, LeavesOutReceivedAndOnAccountWhenThereAreNone) {
  EXPECT_EQ(write_json(shift_summary_view_json(open_shift())),
            R"({"cashier":"amal","closedAt":null,"counted":null,"difference":null,"erpName":null,)"
            R"("expected":[{"amount":"62.500","modeOfPayment":"Cash"}],"expenseCount":0,"localId":"shift-1",)"
            R"("netTotal":"12.500","notes":null,"openedAt":"2026-12-27T08:00:00.000Z","openingFloat":"50.000",)"
            R"("paidOut":[],"returnsCount":0,"returnsTotal":"0.000","salesCount":2,"salesTotal":"12.500",)"
            R"("shiftNumber":"S-0007","status":"open","syncState":"local","taxTotal":"1.724","tillName":"T1"})");
}

TEST(ShiftSummaryView, WritesAClosedShiftWithItsCountsAndHouseAccountFigures) {
  ShiftSummaryView shift = open_shift();
  shift.closed = true;
  shift.closed_at = "2026-12-27T16:00:00.000Z";
  shift.counted = {{{"Cash", "62.000"}}};
  shift.difference = {{{"Cash", "-0.500"}}};
  shift.received = {{"Card", "4.000"}};
  shift.on_account = ShiftOnAccount{1, "3.000", "0.000", 1, "4.000"};
  shift.notes = "short";
  shift.sync_state = SyncState::synced;
  shift.erp_name = "POS-CLO-0001";
  shift.till_name.reset();
  EXPECT_EQ(write_json(shift_summary_view_json(shift)),
            R"({"cashier":"amal","closedAt":"2026-12-27T16:00:00.000Z","counted":[{"amount":"62.000",)"
            R"("modeOfPayment":"Cash"}],"difference":[{"amount":"-0.500","modeOfPayment":"Cash"}],)"
            R"("erpName":"POS-CLO-0001","expected":[{"amount":"62.500","modeOfPayment":"Cash"}],"expenseCount":0,)"
            R"("localId":"shift-1","netTotal":"12.500","notes":"short","onAccount":{"receivedAmount":"4.000",)"
            R"("receivedCount":1,"returnedAmount":"0.000","salesAmount":"3.000","salesCount":1},)"
            R"("openedAt":"2026-12-27T08:00:00.000Z","openingFloat":"50.000","paidOut":[],)"
            R"("received":[{"amount":"4.000","modeOfPayment":"Card"}],"returnsCount":0,"returnsTotal":"0.000",)"
            R"("salesCount":2,"salesTotal":"12.500","shiftNumber":"S-0007","status":"closed","syncState":"synced",)"
            R"("taxTotal":"1.724","tillName":null})");
}

}  // namespace
}  // namespace pos
