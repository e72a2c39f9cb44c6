/*
 * Checks the JSON that sync_problems writes, first with nothing to report and then with a blocked
 * event next to a charge gap. The rows are seeded straight into the shell's database and one
 * command reads them back. The whole text is compared, so entry order, field order and nulls all
 * matter.
 */
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/tests/support/sync_problem_rows.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

TEST(SyncProblemsCommand, ATillWithNothingToReportAnswersAnEmptyList) {
  testing::ShellOnDisk shell;
  EXPECT_EQ(shell.call_json("sync_problems", "{}"), (testing::Outcome{false, "[]"}));
}

// Every entry carries "charge": the charge problem's gap, null for any other.
TEST(SyncProblemsCommand, WritesEachEntryInScreenOrderWithItsCharge) {
  testing::ShellOnDisk shell;
  shell.disk.on_database([](pos::Connection& db) {
    // The event is queued before it is blocked, since block_event refers to it by the same id, e1.
    restaurant::testing::queue_event(db, "e1", "Tovira Order", "o1");
    restaurant::testing::block_event(db, "e1", "refused", "Bad tax");
    restaurant::testing::charge_gap_row(db, "INV1", "o1", "17",
                                        restaurant::testing::tea_and_coffee_gap().stored_text());
  });
  // An item is named by its name where it has one (Tea) and by its code where itemName is null
  // (COF-1). The total is 2.000 + 1.500 = 3.500.
  const std::string charge_error =
      "The outlet hub's copy of this order has items bill 17 did not charge (Tea x2, COF-1 x1; 3.500): the bill was "
      "taken while this till could not reach the hub. Charge them on a new order, then dismiss this";
  // The blocked event comes first although it was created at 09:00 and the charge at 08:00, so the
  // order is not oldest first.
  EXPECT_EQ(shell.call_json("sync_problems", "{}"),
            (testing::Outcome{
                false,
                R"([{"eventId":"e1","kind":"order","localId":"o1","label":"e1","error":"Bad tax","heldBack":false,)"
                R"("dismissible":true,"putOff":false,"waitsForOrder":false,"createdAt":"2026-12-27T09:00:00.000Z",)"
                R"("charge":null,"retryable":true,"refusedByHub":false,"cancelRefused":false,"facilityRefused":false},)"
                R"({"eventId":"charge:INV1","kind":"charge","localId":"o1","label":"Order o1 · bill 17","error":")" +
                    charge_error +
                    R"(","heldBack":false,"dismissible":true,"putOff":false,"waitsForOrder":false,)"
                    R"("createdAt":"2026-12-27T08:00:00.000Z","charge":{"lines":[{"lineId":"l1","itemCode":"TEA",)"
                    R"("itemName":"Tea","qty":"2","amount":"2.000"},{"lineId":"l2","itemCode":"COF-1","itemName":null,)"
                    R"("qty":"1","amount":"1.500"}],"amount":"3.500","mergedInto":null,"receiptNo":"17"},)"
                    R"("retryable":false,"refusedByHub":false,"cancelRefused":false,"facilityRefused":false}])"}));
}

}  // namespace
}  // namespace tovira
