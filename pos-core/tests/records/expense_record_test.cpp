/*
 * Checks the expense helpers from settings to storage: reading the outlet's extension, making
 * expense numbers, tidying the reason for a deletion, and writing and reading rows. The settings
 * and row readers put defaults in place of odd content, while the availability check, the reason
 * check and the lookup of a live expense answer with a message meant for the user. The row test
 * runs against a database connection from the test support code, and its steps build on each
 * other.
 */
#include "pos-core/src/records/expense_record.hpp"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/expense_store.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::json;

TEST(ExpenseSettingsRead, FallsBackToDefaultsOnAnythingUnreadable) {
  EXPECT_FALSE(expense_settings_from_extension(nullptr).present);
  // Each setting falls back by itself: a max_side of 0 gives the default side, while the max_bytes
  // next to it is kept as sent.
  const JsonValue off = json(R"({"enabled":1.0,"photo":{"max_side":0,"max_bytes":2097152}})");
  const ExpenseSettings read = expense_settings_from_extension(&off);
  EXPECT_TRUE(read.present);
  EXPECT_FALSE(read.enabled) << "1.0 is no switch";
  EXPECT_EQ(read.photo_max_side, kDefaultPhotoMaxSide);
  EXPECT_EQ(read.photo_max_bytes, 2097152u);

  // The text "1" does switch expenses on. Row B has no rate and is dropped without losing row A,
  // whose numeric rate 5 is held as the text "5".
  const JsonValue on = json(
      R"({"enabled":"1","reason":" petty ","tax":{"template":"VAT","rows":[{"account_head":"A","rate":5},{"account_head":"B"}]}})");
  const ExpenseSettings taxed = expense_settings_from_extension(&on);
  EXPECT_TRUE(taxed.enabled);
  EXPECT_EQ(taxed.reason, "petty");
  ASSERT_TRUE(taxed.tax);
  EXPECT_EQ(taxed.tax->rows, (std::vector<ExpenseTaxRow>{{"A", "", "5"}}));
  // A blank template discards the whole tax, even though its row is complete.
  const JsonValue no_template = json(R"({"tax":{"template":" ","rows":[{"account_head":"A","rate":"5"}]}})");
  EXPECT_FALSE(expense_settings_from_extension(&no_template).tax);

  // Settings that are present but switched off name the page where a manager turns them on. With
  // no settings at all, the second argument itself becomes the message.
  EXPECT_EQ(require_expenses_available(read, "update", "staff.test").error().message,
            "Expenses are off for this outlet: a manager turns them on (with its Cash Supplier) on staff.test");
  EXPECT_EQ(require_expenses_available({}, "update the server", "staff.test").error().message, "update the server");
}

TEST(ExpenseNumber, KeepsTheShortCodesLettersAndDigits) {
  // The tail is 16 hex digits with a fixed 4 in the thirteenth place, as in the first half of a
  // version 4 UUID. "T-01/a" loses its dash and slash and becomes T01a.
  const std::regex shape("^EXP-T01a-[0-9a-f]{12}4[0-9a-f]{3}$");
  EXPECT_TRUE(std::regex_match(new_expense_number("T-01/a"), shape));
  // The code is cut to 12 characters: "EXP-" plus 12 letters plus "-" makes the 17 compared here.
  EXPECT_EQ(new_expense_number("ABCDEFGHIJKLMNOPQRST").substr(0, 17), "EXP-ABCDEFGHIJKL-");
  // Without a code both dashes stay, so the number keeps its three parts.
  EXPECT_TRUE(std::regex_match(new_expense_number(std::nullopt), std::regex("^EXP--[0-9a-f]{16}$")));
  EXPECT_NE(new_expense_number("T2"), new_expense_number("T2"));
}

TEST(ExpenseDeleteReason, CountsCharactersOfTheJoinedWords) {
  EXPECT_EQ(normalize_delete_reason("  paid   twice ").value(), "paid twice");
  EXPECT_FALSE(normalize_delete_reason("ab"));
  // Each of these letters takes two bytes in UTF-8, so 140 of them are 280 bytes and still pass.
  // One more makes 141 characters and is refused, which shows that the limit does not count bytes.
  std::string arabic;
  for (int i = 0; i < 140; ++i) arabic += "ع";
  EXPECT_TRUE(normalize_delete_reason(arabic));
  EXPECT_EQ(normalize_delete_reason(arabic + "ع").error().message,
            "Give the reason for deleting the expense (3 to 140 characters)");
}

TEST(ExpenseRow, ASecondWriteKeepsWhatNeverChanges) {
  Connection db = testing::core_connection(std::chrono::sys_days{std::chrono::year{2026} / 3 / 2});
  ExpenseRecord record;
  record.local_id = "EXP-1";
  record.shift_local_id = "sh-1";
  record.business_date = "2026-03-02";
  record.user = "amal";
  record.mode_of_payment = "Cash";
  record.currency = "JOD";
  record.precision = 3;
  record.total_minor = 1000;
  record.lines = {{"GAS", std::nullopt, "1.000", "1.000"}};
  record.taxes = {{"VAT", "", "5", "0.000"}};
  record.created_at = "c";
  record.updated_at = "u";
  ASSERT_TRUE(upsert_expense_row(db, "pos_expense", record));
  // Same local_id, so the second upsert meets the existing row. The total moves from 1000 to 2000,
  // but the currency stays JOD.
  ExpenseRecord changed = record;
  changed.currency = "USD";
  changed.total_minor = 2000;
  ASSERT_TRUE(upsert_expense_row(db, "pos_expense", changed));
  const ExpenseRecord read = load_expense_row(db, "pos_expense", "EXP-1").value().value();
  EXPECT_EQ(read.currency, "JOD");
  EXPECT_EQ(read.total_minor, 2000);
  EXPECT_EQ(read.lines, record.lines);
  EXPECT_EQ(read.taxes, record.taxes);

  // Writes values straight into the row, past the upsert, to see how loading copes: a precision of
  // 9 comes back as 6, and unreadable lines come back as an empty list, not as an error.
  db.execute("UPDATE pos_expense SET currency_precision = 9, lines_json = 'not json' WHERE local_id = 'EXP-1'");
  const ExpenseRecord odd = load_expense_row(db, "pos_expense", "EXP-1").value().value();
  EXPECT_EQ(odd.precision, 6u);
  EXPECT_TRUE(odd.lines.empty());
  // Uses the record loaded before the direct update. The 30 characters end inside the second key
  // and show that an unset approver is written as null, not left out.
  EXPECT_EQ(write_json(read.to_json()).substr(0, 30), R"({"approved_by":null,"bill_date)");
  EXPECT_EQ(load_live_expense(db, "pos_expense", "EXP-2").error().message, "Expense not found");
}

}  // namespace
}  // namespace pos
