/*
 * Builds the slip as a list of layout blocks, top to bottom. The split of the payment over bills
 * is first brought into one PrintedAllocation, from the receipt's allocation object when there is
 * one, else from its plan; the layout code then reads the bills, part-paid marks and advance from
 * that alone. Amounts travel as text and become decimals or minor units just to be compared or
 * formatted. The mismatch flag is settled before any balance row is added, because it decides both
 * the row near the top and the one at the end.
 */
#include "restaurant-core/src/printing/credit_receipt_slip.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/records/erp/open_invoice.hpp"
#include "restaurant-core/src/printing/print_labels.hpp"
#include "restaurant-core/src/records/text_helpers.hpp"

namespace restaurant {

namespace {

struct Label {
  std::string_view en;
  std::string_view ar;
};

constexpr Label kCustomer{"Customer", "العميل"};
constexpr Label kDate{"Date", "التاريخ"};
constexpr Label kPreviousBalance{"Previous balance", "الرصيد السابق"};
constexpr Label kReceived{"Received", "المبلغ المستلم"};
constexpr Label kMode{"Mode", "طريقة الدفع"};
constexpr Label kReference{"Reference", "المرجع"};
constexpr Label kBillsCleared{"Bills cleared", "الفواتير المسددة"};
constexpr Label kAppliedToBills{"Applied to bills", "المخصص للفواتير"};
constexpr Label kNotBooked{"Not booked (paid elsewhere)", "لم تُسجّل (سُددت في مكان آخر)"};
constexpr Label kKeptAsAdvance{"Kept as advance", "محفوظ كدفعة مقدمة"};
constexpr Label kSeeStatement{"Outstanding: see statement", "الرصيد: راجع كشف الحساب"};
constexpr Label kRemainingBalance{"Remaining balance", "الرصيد المتبقي"};

// Text that is not a decimal gives nullopt rather than zero, so each caller picks its own
// fallback.
std::optional<pos::Decimal> decimal_of(std::string_view text) {
  auto value = pos::Decimal::parse(pos::trim(text));
  if (!value) return std::nullopt;
  return *value;
}

// Reads the member only when it is a JSON string; a JSON number gives nullopt, just like a missing
// member.
std::optional<pos::Decimal> decimal_member(const pos::JsonValue& object, std::string_view key) {
  const pos::JsonValue& member = object.member_or_null(key);
  return member.is_string() ? decimal_of(member.as_string()) : std::nullopt;
}

// Items that are not strings are dropped, so the result can be shorter than the array; a member
// that is not an array gives an empty list.
std::vector<std::string> text_items(const pos::JsonValue& object, std::string_view key) {
  std::vector<std::string> out;
  const pos::JsonValue& member = object.member_or_null(key);
  if (!member.is_array()) return out;
  for (const pos::JsonValue& item : member.items()) {
    if (item.is_string()) out.push_back(item.as_string());
  }
  return out;
}

// An absent amount counts as zero, which leaves its row off the slip.
bool non_zero(const std::optional<std::string>& text) { return text && !amount_text_is_zero(*text); }

// Text that does not parse is never equal, so an unreadable figure counts as a difference.
bool same_value(const pos::Decimal& a, std::string_view text) {
  const std::optional<pos::Decimal> b = decimal_of(text);
  return b && *b == a;
}

pos::Decimal zero() { return *pos::Decimal::parse("0"); }

pos::Decimal not_negative(const pos::Decimal& value) { return value.is_negative() ? zero() : value; }

struct SlipBill {
  std::string key;
  // Set for bills from the plan; the server's list carries keys alone, and those rows print with
  // an empty right column.
  std::optional<std::string> amount;
};

// What the slip prints of the allocation: from the back office, from the
// till's plan, or nothing.
struct PrintedAllocation {
  // Nullopt means there is no allocation at all; an empty list means there is one that cleared no
  // bills. The advance row depends on the difference.
  std::optional<std::vector<SlipBill>> bills;
  // Holds keys spelled exactly as in `bills`, because the slip finds the part-paid bills by
  // comparing the key text.
  std::vector<std::string> part_paid;
  std::optional<std::string> applied;
  std::vector<std::string> not_booked;
  std::optional<std::string> advance;
  bool mismatch = false;
  bool from_server = false;
};

// Takes the bills, applied total, skipped bills and advance from the allocation object. The plan
// serves two purposes here: finding a part-paid last bill, which the allocation is not read for,
// and judging whether the two sides agree.
PrintedAllocation server_allocation(const pos::CreditReceiptView& receipt, const pos::JsonValue& allocation,
                                    const CreditSlipContext& context) {
  const auto& numbers = context.bill_numbers;
  PrintedAllocation out;
  out.from_server = true;
  const std::vector<std::string> server_bills = text_items(allocation, "invoices");
  const std::vector<std::string> server_skipped = text_items(allocation, "skipped");
  // A missing or unreadable figure counts as nothing left over.
  const pos::Decimal unallocated = decimal_member(allocation, "unallocated").value_or(zero());
  const std::optional<pos::Decimal> allocated = decimal_member(allocation, "allocated");
  const std::optional<pos::PlannedAllocation>& plan = receipt.planned;

  // The last bill is marked part paid only when the plan and the server tell the same story: as
  // many bills, nothing unallocated, and a remainder on the plan's last row. With rows of 5000 and
  // 3000 minor units at precision 2, 2000 left on the second, and "80.00" allocated, the second
  // bill gets the mark.
  if (plan && !plan->rows.empty() && !server_bills.empty() && allocated && plan->rows.size() == server_bills.size() &&
      unallocated.is_zero() && plan->rows.back().left_minor > 0) {
    bool same_bills = true;
    std::int64_t planned_total = 0;
    for (std::size_t i = 0; i < plan->rows.size(); ++i) {
      // Both keys go through the number map, so one bill known by two keys can still match. The
      // comparison is by position: the same bills in another order do not count as the same.
      same_bills =
          same_bills && mapped_text_or_key(numbers, plan->rows[i].key) == mapped_text_or_key(numbers, server_bills[i]);
      planned_total += plan->rows[i].allocated_minor;
    }
    if (same_bills && same_value(*allocated, pos::format_minor(planned_total, context.precision))) {
      // The server's key is stored, not the plan's, since `bills` is filled from the server's list
      // below.
      out.part_paid.push_back(server_bills.back());
    }
  }

  // Agreement is judged only when a previous balance is known; otherwise mismatch stays false and
  // the closing balance, if given, is printed.
  if (receipt.previous_balance) {
    if (!plan) {
      // Without a plan, a skipped bill is a mismatch by itself.
      if (!server_skipped.empty()) {
        out.mismatch = true;
      } else {
        // With nothing skipped, the leftover should be what was received beyond the previous
        // balance, never below zero. Receiving 100 against 80 owed expects 20 unallocated; against
        // 150 owed it expects 0. A previous balance below zero is taken as zero, and so is a
        // subtraction that fails.
        const pos::Decimal amount = decimal_of(receipt.amount).value_or(zero());
        const pos::Decimal previous = not_negative(decimal_of(*receipt.previous_balance).value_or(zero()));
        const auto less = amount.sub(previous);
        const pos::Decimal expected = less ? not_negative(*less) : zero();
        out.mismatch = expected != unallocated;
      }
    } else {
      // With a plan, the leftover must equal the planned advance and each bill the server skipped
      // must be one the plan skipped too. The check runs one way: a bill the plan skipped but the
      // server did not is no mismatch.
      std::vector<std::string> planned_skipped;
      for (const std::string& key : plan->skipped) planned_skipped.push_back(mapped_text_or_key(numbers, key));
      const bool all_skipped_planned = std::ranges::all_of(server_skipped, [&](const std::string& key) {
        return std::ranges::find(planned_skipped, mapped_text_or_key(numbers, key)) != planned_skipped.end();
      });
      out.mismatch =
          !same_value(unallocated, pos::format_minor(plan->advance_minor, context.precision)) || !all_skipped_planned;
    }
  }

  // Engaged even when the server cleared no bills, to tell this case from having no allocation.
  out.bills.emplace();
  for (const std::string& key : server_bills) out.bills->push_back({key, std::nullopt});
  if (const pos::JsonValue& member = allocation.member_or_null("allocated"); member.is_string()) {
    out.applied = member.as_string();
  }
  out.not_booked = server_skipped;
  // A value other than zero can only have come from a string member that parsed, so reading the
  // member as a string holds here.
  if (!unallocated.is_zero() && !unallocated.is_negative()) {
    out.advance = allocation.member_or_null("unallocated").as_string();
  }
  return out;
}

// Uses the plan's figures as they are, with an amount per bill. Mismatch stays false as there is
// nothing to compare with, so the balances are printed. The plan's skipped bills are not carried
// over.
PrintedAllocation planned_allocation(const pos::PlannedAllocation& plan, std::uint32_t precision) {
  PrintedAllocation out;
  out.bills.emplace();
  for (const pos::PlannedRow& row : plan.rows) {
    out.bills->push_back({row.key, pos::format_minor(row.allocated_minor, precision)});
    // Any row with a remainder is marked here, not just the last one as in the server's case.
    if (row.left_minor >= 1) out.part_paid.push_back(row.key);
  }
  if (plan.advance_minor > 0) out.advance = pos::format_minor(plan.advance_minor, precision);
  return out;
}

pos::LayoutRow row(const Label& label, std::string value, bool bold) {
  return {.left = std::string(label.en), .second_left = std::string(label.ar), .right = std::move(value), .bold = bold};
}

}  // namespace

std::string bill_display_name(const std::map<std::string, std::string>& numbers, std::string_view key) {
  if (const auto found = numbers.find(std::string(key)); found != numbers.end()) return found->second;
  if (const auto local_id = pos::bill_key_local_id(key)) return std::string(*local_id);
  return std::string(key);
}

// Blocks are appended in print order, so moving a statement moves its row on paper. A row whose
// optional value is absent is left out.
pos::PrintLayout credit_receipt_slip(const pos::CreditReceiptView& receipt, std::string_view customer_name,
                                     const CreditSlipContext& context) {
  pos::PrintLayout layout;
  std::vector<pos::LayoutBlock>& blocks = layout.blocks;
  bill_header_blocks(blocks, context.company, company_print_labels(context.company));
  blocks.emplace_back(pos::LayoutRule{});
  blocks.emplace_back(
      pos::LayoutHeading{.text = receipt.title_en, .second_text = receipt.title_ar, .large = false, .bold = true});
  blocks.emplace_back(pos::LayoutRule{});
  blocks.emplace_back(row(kCustomer, std::string(customer_name), false));
  blocks.emplace_back(row(kDate, context.date, false));

  PrintedAllocation printed;
  // An allocation that is present but not an object, such as a JSON null, falls through to the
  // plan.
  if (receipt.allocation && receipt.allocation->is_object()) {
    printed = server_allocation(receipt, *receipt.allocation, context);
  } else if (receipt.planned) {
    printed = planned_allocation(*receipt.planned, context.precision);
  }
  const bool hide_balances = printed.bills && printed.mismatch;

  if (receipt.previous_balance && !hide_balances) {
    blocks.emplace_back(row(kPreviousBalance, *receipt.previous_balance, false));
  }
  blocks.emplace_back(row(kReceived, receipt.amount, true));
  blocks.emplace_back(row(kMode, receipt.mode_of_payment, false));
  if (receipt.reference && !pos::is_blank(*receipt.reference)) {
    blocks.emplace_back(row(kReference, std::string(pos::trim(*receipt.reference)), false));
  }

  // Starts from the receipt's own figure, which the allocation below may replace or clear.
  std::optional<std::string> advance = receipt.advance;
  if (printed.bills) {
    if (!printed.bills->empty()) {
      blocks.emplace_back(pos::LayoutRule{});
      blocks.emplace_back(pos::LayoutHeading{.text = std::string(kBillsCleared.en),
                                             .second_text = std::string(kBillsCleared.ar),
                                             .large = false,
                                             .bold = true});
      for (const SlipBill& bill : *printed.bills) {
        const std::string name = bill_display_name(context.bill_numbers, bill.key);
        // The mark is added to both languages' names; a bill without it has no second text, as its
        // name is the same in either.
        const bool part_paid = std::ranges::find(printed.part_paid, bill.key) != printed.part_paid.end();
        blocks.emplace_back(pos::LayoutRow{
            .left = part_paid ? fmt::format("{} (Part paid)", name) : name,
            .second_left = part_paid ? std::optional(fmt::format("{} (مسددة جزئياً)", name)) : std::nullopt,
            .right = bill.amount.value_or(std::string()),
            .bold = false});
      }
      if (non_zero(printed.applied)) {
        blocks.emplace_back(row(kAppliedToBills, pad_decimals(*printed.applied, context.precision), false));
      }
    }
    if (printed.from_server) {
      for (const std::string& key : printed.not_booked) {
        blocks.emplace_back(row(kNotBooked, bill_display_name(context.bill_numbers, key), false));
      }
    }
    // The allocation's advance wins. If it has none, yet lists bills or came from the server, the
    // receipt's own figure is dropped so the slip does not contradict it. A plan with neither
    // bills nor advance leaves the receipt's figure standing.
    if (printed.advance) {
      advance = printed.advance;
    } else if (!printed.bills->empty() || printed.from_server) {
      advance.reset();
    }
  }
  if (non_zero(advance)) blocks.emplace_back(row(kKeptAsAdvance, pad_decimals(*advance, context.precision), false));

  // On a mismatch the statement line takes the place of the remaining balance, even when the
  // receipt carries one.
  if (hide_balances) {
    blocks.emplace_back(pos::LayoutRule{});
    blocks.emplace_back(
        pos::LayoutCentered{.text = std::string(kSeeStatement.en), .second_text = std::string(kSeeStatement.ar)});
  } else if (receipt.balance) {
    blocks.emplace_back(pos::LayoutRule{});
    blocks.emplace_back(row(kRemainingBalance, *receipt.balance, true));
  }
  if (receipt.note && !pos::is_blank(*receipt.note)) {
    blocks.emplace_back(
        pos::LayoutCentered{.text = std::string(pos::trim(*receipt.note)), .second_text = std::nullopt});
  }
  // Rows carry their Arabic text regardless; this flag follows the company's texts alone.
  layout.bilingual = context.company.has_arabic_text();
  return layout;
}

}  // namespace restaurant
