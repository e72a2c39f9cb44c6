/*
 * Checks what credit_receipt_slip prints for a customer's payment on account. A receipt view is
 * built, given a plan made at the till, an allocation from the server, both or neither, and the
 * resulting layout is flattened by lines_of for comparison. The plan supplies amounts for its
 * bills, while the allocation supplies bill names and totals and can contradict the receipt's
 * balances. The last test replaces fixed examples with random bills run through
 * pos::plan_allocation and reads the amounts back from the printed lines.
 */
#include "restaurant-core/src/printing/credit_receipt_slip.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/service/house_account.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using Text = std::optional<std::string>;

// Each element as one line: "rule", "heading EN|AR", "row EN|AR=VALUE" (bold
// rows with "*"), "centred EN|AR".
std::vector<std::string> lines_of(const pos::PrintLayout& layout, bool with_header = false) {
  std::vector<std::string> out;
  // Unless with_header is set, the blocks before the first rule are skipped, so most tests need
  // not repeat the company header.
  bool past_header = with_header;
  for (const pos::LayoutBlock& block : layout.blocks) {
    if (!past_header) {
      // The rule that ends the header is not skipped itself: it falls through to the checks below,
      // which is why the short form begins with "rule".
      past_header = std::holds_alternative<pos::LayoutRule>(block);
      if (!past_header) continue;
    }
    // A block of a type not tested here adds no line, so a comparison does not notice it.
    if (std::holds_alternative<pos::LayoutRule>(block)) {
      out.emplace_back("rule");
    } else if (const auto* heading = std::get_if<pos::LayoutHeading>(&block)) {
      out.push_back(fmt::format("heading {}|{}", heading->text, heading->second_text.value_or("")));
    } else if (const auto* row = std::get_if<pos::LayoutRow>(&block)) {
      out.push_back(
          fmt::format("row{} {}|{}={}", row->bold ? "*" : "", row->left, row->second_left.value_or(""), row->right));
    } else if (const auto* centred = std::get_if<pos::LayoutCentered>(&block)) {
      out.push_back(fmt::format("centred {}|{}", centred->text, centred->second_text.value_or("")));
    }
  }
  return out;
}

// The figures are passed as text, and std::nullopt stands for a figure the receipt lacks. The
// customer name set here is not what the slip prints; that comes from the second argument of
// credit_receipt_slip.
pos::CreditReceiptView receipt(std::string amount, Text previous, Text balance, Text advance) {
  pos::CreditReceiptView view;
  view.customer_name = "Rana";
  view.mode_of_payment = "Cash";
  view.amount = std::move(amount);
  view.previous_balance = std::move(previous);
  view.balance = std::move(balance);
  view.advance = std::move(advance);
  view.title_en = "PAYMENT RECEIVED";
  view.title_ar = "سند قبض";
  return view;
}

// The numbers map a bill's key to the number to print for it. The company gets no Arabic name,
// which keeps these layouts from being bilingual.
CreditSlipContext context(std::uint32_t precision, std::map<std::string, std::string> numbers = {}) {
  CreditSlipContext out;
  out.company.name = "Tovira Foods";
  out.company.company_name = "Tovira Foods";
  out.date = "2026-03-07 11:40";
  out.bill_numbers = std::move(numbers);
  out.precision = precision;
  return out;
}

pos::JsonValue json(std::string_view text) { return pos::parse_json(text).value(); }

// Covers the texts that are cleaned up: a reference of blanks gives no row, the note loses its
// surrounding blanks and an advance of "0.00" is left out.
TEST(CreditReceiptSlip, WithoutPlanOrAllocationItPrintsTheReceiptsOwnFigures) {
  pos::CreditReceiptView view = receipt("40.00", "100.00", "60.00", "0.00");
  view.reference = "   ";
  view.note = "  thanks ";
  EXPECT_THAT(lines_of(credit_receipt_slip(view, "Rana H", context(2)), true),
              ElementsAre("heading Tovira Foods|", "rule", "heading PAYMENT RECEIVED|سند قبض", "rule",
                          "row Customer|العميل=Rana H", "row Date|التاريخ=2026-03-07 11:40",
                          "row Previous balance|الرصيد السابق=100.00", "row* Received|المبلغ المستلم=40.00",
                          "row Mode|طريقة الدفع=Cash", "rule", "row* Remaining balance|الرصيد المتبقي=60.00",
                          "centred thanks|"));
  // At precision 3 the bare "5" must print as "5.000", so amounts are formatted again and not
  // copied from the receipt.
  view.advance = "5";
  view.reference = " R-1 ";
  EXPECT_THAT(lines_of(credit_receipt_slip(view, "Rana", context(3))),
              IsSupersetOf({"row Reference|المرجع=R-1", "row Kept as advance|محفوظ كدفعة مقدمة=5.000"}));
}

TEST(CreditReceiptSlip, APlanListsItsBillsAndMarksThosePartPaid) {
  // The advance of 3.000 contradicts the plan below, whose advance is zero. The plan wins, so the
  // expected lines have no "Kept as advance" row.
  pos::CreditReceiptView view = receipt("12.500", "20.000", "7.500", "3.000");
  // Rows hold the key, the minor units paid and a last number that marks the bill as part paid
  // when it is not zero. At precision 3, 10000 prints as 10.000 and 2500 as 2.500, together the
  // 12.500 received. SINV-1 is printed under its mapped number, and the other key loses its
  // "local:" prefix.
  view.planned = pos::PlannedAllocation{
      .rows = {{"SINV-1", 10000, 0}, {"local:ab12", 2500, 250}}, .advance_minor = 0, .skipped = {}};
  EXPECT_THAT(lines_of(credit_receipt_slip(view, "Rana", context(3, {{"SINV-1", "T1-0007"}}))),
              ElementsAre("rule", "heading PAYMENT RECEIVED|سند قبض", "rule", "row Customer|العميل=Rana",
                          "row Date|التاريخ=2026-03-07 11:40", "row Previous balance|الرصيد السابق=20.000",
                          "row* Received|المبلغ المستلم=12.500", "row Mode|طريقة الدفع=Cash", "rule",
                          "heading Bills cleared|الفواتير المسددة", "row T1-0007|=10.000",
                          "row ab12 (Part paid)|ab12 (مسددة جزئياً)=2.500", "rule",
                          "row* Remaining balance|الرصيد المتبقي=7.500"));
}

TEST(CreditReceiptSlip, AServerAllocationThatDisagreesHidesTheBalances) {
  // The receipt counts on an advance of 20.00, but the allocation below keeps 15.00 and applies
  // 35.00. Both add up to 50.00 with their own bills, so what gives the disagreement away is the
  // split, not the sum.
  pos::CreditReceiptView view = receipt("50.00", "30.00", "0.00", "20.00");
  view.allocation = json(R"({"invoices":["SINV-1"],"unallocated":"15.00","allocated":"35.00"})");
  const std::vector<std::string> hidden = lines_of(credit_receipt_slip(view, "Rana", context(2)));
  // Both the previous and the remaining balance are gone, replaced by a pointer to the statement.
  // The bill row has an empty value because the allocation names its bills without saying how much
  // each received.
  EXPECT_THAT(hidden, ElementsAre("rule", "heading PAYMENT RECEIVED|سند قبض", "rule", "row Customer|العميل=Rana",
                                  "row Date|التاريخ=2026-03-07 11:40", "row* Received|المبلغ المستلم=50.00",
                                  "row Mode|طريقة الدفع=Cash", "rule", "heading Bills cleared|الفواتير المسددة",
                                  "row SINV-1|=", "row Applied to bills|المخصص للفواتير=35.00",
                                  "row Kept as advance|محفوظ كدفعة مقدمة=15.00", "rule",
                                  "centred Outstanding: see statement|الرصيد: راجع كشف الحساب"));
  // Agreeing figures print both balances; any skipped bill disagrees.
  view.allocation = json(R"({"invoices":["SINV-1"],"unallocated":"20.0","allocated":"30.00"})");
  EXPECT_THAT(lines_of(credit_receipt_slip(view, "Rana", context(2))),
              IsSupersetOf({"row Previous balance|الرصيد السابق=30.00", "row* Remaining balance|الرصيد المتبقي=0.00"}));
  // The totals agree here, so the skipped bill alone is the reason for hiding the balances.
  view.allocation =
      json(R"({"invoices":["SINV-1"],"skipped":["local:ab12"],"unallocated":"20.00","allocated":"30.00"})");
  const std::vector<std::string> skipped = lines_of(credit_receipt_slip(view, "Rana", context(2)));
  EXPECT_THAT(skipped, IsSupersetOf({"row Not booked (paid elsewhere)|لم تُسجّل (سُددت في مكان آخر)=ab12",
                                     "centred Outstanding: see statement|الرصيد: راجع كشف الحساب"}));
}

TEST(CreditReceiptSlip, AnAllocationEqualToThePlanKeepsThePartPaidLabel) {
  pos::CreditReceiptView view = receipt("12.500", "20.000", "7.500", std::nullopt);
  // The plan gives 10.000 plus 2.500 and no advance, which equals the 12.5 allocated and 0.000
  // unallocated below. Because they match, the part-paid mark from the plan is kept on SINV-2. The
  // amounts per bill still stay blank once there is an allocation, and the total moves to "Applied
  // to bills".
  view.planned =
      pos::PlannedAllocation{.rows = {{"SINV-1", 10000, 0}, {"SINV-2", 2500, 250}}, .advance_minor = 0, .skipped = {}};
  view.allocation = json(R"({"invoices":["SINV-1","SINV-2"],"unallocated":"0.000","allocated":"12.5"})");
  EXPECT_THAT(lines_of(credit_receipt_slip(view, "Rana", context(3))),
              ElementsAre("rule", "heading PAYMENT RECEIVED|سند قبض", "rule", "row Customer|العميل=Rana",
                          "row Date|التاريخ=2026-03-07 11:40", "row Previous balance|الرصيد السابق=20.000",
                          "row* Received|المبلغ المستلم=12.500", "row Mode|طريقة الدفع=Cash", "rule",
                          "heading Bills cleared|الفواتير المسددة", "row SINV-1|=",
                          "row SINV-2 (Part paid)|SINV-2 (مسددة جزئياً)=", "row Applied to bills|المخصص للفواتير=12.500",
                          "rule", "row* Remaining balance|الرصيد المتبقي=7.500"));
}

TEST(CreditReceiptSlip, APlanWithoutAdvanceHidesTheReceiptsAdvanceAndNamesAreShortened) {
  pos::CreditReceiptView view = receipt("10.00", std::nullopt, std::nullopt, "4.00");
  // 1000 minor units at precision 2 use up the whole 10.00, so printing the receipt's advance of
  // 4.00 would account for more money than was received.
  view.planned = pos::PlannedAllocation{.rows = {{"SINV-1", 1000, 0}}, .advance_minor = 0, .skipped = {}};
  for (const std::string& line : lines_of(credit_receipt_slip(view, "Rana", context(2)))) {
    EXPECT_EQ(line.find("Kept as advance"), std::string::npos);
  }
  // A mapped number comes first, then the key without "local:", then the key unchanged.
  EXPECT_EQ(bill_display_name({{"local:ab12", "T1-9"}}, "local:ab12"), "T1-9");
  EXPECT_EQ(bill_display_name({}, "local:ab12"), "ab12");
  EXPECT_EQ(bill_display_name({}, "SINV-1"), "SINV-1");
  // The Arabic title of the receipt is not enough to make the layout bilingual.
  EXPECT_FALSE(credit_receipt_slip(view, "Rana", context(2)).bilingual);
}

// Random open bills paid through the till's own plan: what the slip lists
// adds up to what was received, and the part-paid mark sits on exactly the
// bills left owing.
TEST(CreditReceiptSlip, PlannedSlipsAccountForEveryMinorUnit) {
  // The fixed seed makes each run see the same bills, so a failing round can be repeated.
  std::mt19937 random(20260307);
  for (int round = 0; round < 300; ++round) {
    // Runs from 0 to 3 decimals, which includes amounts without a decimal point.
    const std::uint32_t precision = random() % 4;
    std::vector<std::pair<std::string, std::int64_t>> open;
    const int count = 1 + static_cast<int>(random() % 5);
    // Each bill owes 1 to 5000 minor units, never zero, so a bill that is paid in full always has
    // an amount to list.
    for (int i = 0; i < count; ++i) open.emplace_back(fmt::format("SINV-{}", i), 1 + random() % 5000);
    std::vector<std::string> chosen;
    for (const auto& [key, owed] : open) {
      if (random() % 2 == 0) chosen.push_back(key);
    }
    // Up to 12000 against at most five bills of 5000 gives rounds where the payment falls short
    // and rounds where some is left over as advance.
    const std::int64_t amount = 1 + random() % 12000;
    const pos::PlannedAllocation plan = pos::plan_allocation(amount, open, chosen);
    pos::CreditReceiptView view =
        receipt(pos::format_minor(amount, precision), std::nullopt, std::nullopt, std::nullopt);
    view.planned = plan;
    std::int64_t listed = 0;
    for (const std::string& line : lines_of(credit_receipt_slip(view, "Rana", context(precision)))) {
      // The received amount is a bold row and starts with "row*", so it is not added to the sum it
      // is compared with.
      if (!line.starts_with("row SINV-") && !line.starts_with("row Kept as advance")) continue;
      const std::string value = line.substr(line.find('=') + 1);
      listed += pos::to_minor_units(*pos::Decimal::parse(value), precision).value();
      if (!line.starts_with("row SINV-")) continue;
      // The key starts after "row " and ends at a blank or a bar. In "row SINV-3|=1.25" the bar is
      // at position 10, so six characters are taken; with a part-paid mark the blank before the
      // bracket ends the key.
      const std::string key = line.substr(4, line.find_first_of(" |", 4) - 4);
      const auto bill = std::ranges::find_if(open, [&](const auto& b) { return b.first == key; });
      ASSERT_NE(bill, open.end());
      const std::int64_t paid = pos::to_minor_units(*pos::Decimal::parse(value), precision).value();
      EXPECT_LE(paid, bill->second);
      // Checked in both directions: a bill paid in full must not have the mark, and one still
      // owing must have it.
      EXPECT_EQ(line.find("(Part paid)") != std::string::npos, paid < bill->second) << line;
    }
    EXPECT_EQ(listed, amount) << round;

    // The back office booking the plan as made agrees with it; booking
    // another advance does not, once there is a balance to be wrong.
    std::int64_t allocated = 0;
    pos::JsonValue bills = pos::JsonValue::array();
    for (const pos::PlannedRow& row : plan.rows) {
      allocated += row.allocated_minor;
      bills.push_back(row.key);
    }
    pos::JsonValue skipped = pos::JsonValue::array();
    for (const std::string& key : plan.skipped) skipped.push_back(key);
    // Gives the slip a balance that could be wrong; the loop above ran without one.
    view.previous_balance = pos::format_minor(random() % 9000, precision);
    for (const std::int64_t extra : {0, 1}) {
      pos::JsonValue allocation = pos::JsonValue::object();
      allocation.set("invoices", bills);
      allocation.set("skipped", skipped);
      // With extra at 1 the advance is off by a single minor unit, for example "0.01" instead of
      // "0.00" at precision 2. That smallest difference must already send the customer to the
      // statement.
      allocation.set("unallocated", pos::format_minor(plan.advance_minor + extra, precision));
      allocation.set("allocated", pos::format_minor(allocated, precision));
      view.allocation = allocation;
      const std::vector<std::string> lines = lines_of(credit_receipt_slip(view, "Rana", context(precision)));
      const bool sent_to_statement =
          std::ranges::find(lines, "centred Outstanding: see statement|الرصيد: راجع كشف الحساب") != lines.end();
      EXPECT_EQ(sent_to_statement, extra == 1) << round;
    }
  }
}

}  // namespace
}  // namespace restaurant
