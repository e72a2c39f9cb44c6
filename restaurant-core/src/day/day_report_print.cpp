/*
 * Turns a finished report into an ordered list of layout blocks for a bilingual print, one set of
 * functions for a single shift and one for a range of business dates. Both public layout functions
 * open with the same heading block and then append to one vector, so the order of the calls is the
 * order on paper. Amounts arrive as text and are mostly printed as given; sums are made here just
 * for the item and category totals. Helpers pair each fixed English label with its Arabic one,
 * while names taken from the data may have one language only.
 */
#include "restaurant-core/src/day/day_report_print.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/text.hpp"
#include "restaurant-core/src/day/business_day.hpp"

namespace restaurant {
namespace {

using Blocks = std::vector<pos::LayoutBlock>;

// Text made only of whitespace counts as blank, so an optional name or note holding just spaces is
// treated like a missing one.
bool blank(std::string_view text) { return pos::trim(text).empty(); }

// Amounts are strings here, so the test for an optional row goes through this helper rather than
// comparing with a literal: "0", "0.00" and "0.000" are different strings, depending on the
// currency's decimals.
bool non_zero(std::string_view amount) { return !amount_text_is_zero(amount); }

// Label and value are taken by value and moved into the block, so a caller can pass temporaries. A
// label without a second text leaves second_left empty and the row has one language.
void row(Blocks& blocks, BilingualText label, std::string value, bool bold = false) {
  blocks.push_back(pos::LayoutRow{
      .left = std::move(label.text), .second_left = std::move(label.second), .right = std::move(value), .bold = bold});
}

// The rule comes before the heading, so a section closes off whatever was printed above it.
// Callers that number their sections put the number into both titles themselves.
void section(Blocks& blocks, BilingualText title) {
  blocks.push_back(pos::LayoutRule{});
  blocks.push_back(pos::LayoutHeading{
      .text = std::move(title.text), .second_text = std::move(title.second), .large = false, .bold = true});
}

void centred(Blocks& blocks, BilingualText text) {
  blocks.push_back(pos::LayoutCentered{.text = std::move(text.text), .second_text = std::move(text.second)});
}

BilingualText pair(std::string text, std::string second) { return {std::move(text), std::move(second)}; }

// For text that comes from the data, such as a tax label or a cashier's name: the second text is
// nullopt, not an empty string, so with_count leaves it alone.
BilingualText english(std::string text) { return {std::move(text), std::nullopt}; }

// What both reports open with; only the shift's report names its shift.
struct ReportHead {
  // The members are references into the caller's report and own nothing. The struct is built as a
  // temporary inside the call to common_beginning, and must not be kept after the report is gone.
  const std::string& business_date_from;
  const std::string& business_date_to;
  const std::string& business_day_start;
  // A pointer because it may be missing: null leaves the shift row out, which is how the
  // date-range report calls it.
  const std::string* shift_number;
  const std::string& profile_name;
  const std::string& device_short;
};

void common_beginning(Blocks& blocks, const ReportHead& report, const pos::PrintCompany& heading, BilingualText title) {
  std::optional<std::string> name_ar;
  // A name that is present but blank becomes nullopt, so the heading does not get an empty second
  // line. A real name is trimmed before it is printed.
  if (heading.company_name_ar && !blank(*heading.company_name_ar)) {
    name_ar = std::string(pos::trim(*heading.company_name_ar));
  }
  blocks.push_back(
      pos::LayoutHeading{.text = heading.company_name, .second_text = std::move(name_ar), .large = true, .bold = true});
  blocks.push_back(pos::LayoutRule{});
  blocks.push_back(pos::LayoutHeading{
      .text = std::move(title.text), .second_text = std::move(title.second), .large = false, .bold = true});
  blocks.push_back(pos::LayoutRule{});
  // The two dates are compared as stored text, before display_date formats them. Equal texts print
  // one date; different ones print as "from - to".
  const std::string dates =
      report.business_date_from == report.business_date_to
          ? display_date(report.business_date_from)
          : fmt::format("{} - {}", display_date(report.business_date_from), display_date(report.business_date_to));
  row(blocks, pair("Business date", "يوم العمل"), dates, true);
  // The exact text "00:00" means the business day matches the calendar day, so the row would tell
  // the reader nothing. A start of "06:00" prints, since sales before six then belong to the day
  // before.
  if (report.business_day_start != "00:00") {
    row(blocks, pair("Day starts at", "يبدأ اليوم الساعة"), report.business_day_start);
  }
  if (report.shift_number != nullptr) row(blocks, pair("Shift", "الوردية"), *report.shift_number);
  row(blocks, pair("Till", "نقطة البيع"), fmt::format("{} · {}", report.profile_name, report.device_short));
}

// The closing time is tested only for presence, while the two names must also be non-blank. A
// report without a closing time goes straight from Opened to Printed.
void times(Blocks& blocks, const SalesReportView& report) {
  row(blocks, pair("Opened", "الفتح"), report.opened_at);
  if (report.closed_at) row(blocks, pair("Closed", "الإغلاق"), *report.closed_at);
  row(blocks, pair("Printed", "الطباعة"), report.printed_at);
  if (report.closed_by && !blank(*report.closed_by)) row(blocks, pair("Closed by", "أغلقها"), *report.closed_by);
  if (report.approved_by && !blank(*report.approved_by)) {
    row(blocks, pair("Approved by", "وافق عليها"), *report.approved_by);
  }
}

void total_sales(Blocks& blocks, const SalesReportView& report, const PrintLabels& labels) {
  section(blocks, pair("1. TOTAL SALES", "1. إجمالي المبيعات"));
  row(blocks, pair(fmt::format("Total sales {}", report.currency), fmt::format("إجمالي المبيعات {}", report.currency)),
      report.sales_total, true);
  row(blocks, pair("Bills", "عدد الفواتير"), fmt::format("{}", report.bills));
  // Discounts are stored as a positive amount and printed negated, so that the row reads as a
  // reduction. The total above is printed as given; nothing is subtracted here.
  if (non_zero(report.discounts)) row(blocks, pair("Discounts", "الخصومات"), negated_amount_text(report.discounts));
  if (non_zero(report.service_charge)) row(blocks, pair("Service charge", "رسوم الخدمة"), report.service_charge);
  if (non_zero(report.tips)) row(blocks, pair("Tips", "الإكراميات"), report.tips);
  // Without tax the net figure and the tax rows are both left out. The Arabic label falls back to
  // the first-language tax name when the company labels have no second one, so the sentence is
  // never left without its noun.
  if (report.taxed) {
    row(blocks,
        pair(fmt::format("Sales excl. {}", labels.tax.text),
             fmt::format("المبيعات قبل {}", labels.tax.second.value_or(labels.tax.text))),
        report.net_sales);
    for (const LabelledAmount& tax : report.tax_rows) row(blocks, english(tax.label), tax.amount);
  }
  if (non_zero(report.rounding)) row(blocks, pair("Rounding", "التقريب"), report.rounding);
  // The condition is the number of refunds, not their amount, so one refund of zero still brings
  // the net row. Without refunds the net row is omitted.
  if (report.refunds_count != 0) {
    row(blocks,
        pair(fmt::format("Net after refunds {}", report.currency),
             fmt::format("الصافي بعد المرتجعات {}", report.currency)),
        report.net_total, true);
  }
  // The split by business date is useful only when a shift spans at least two; with one day it
  // would repeat the total and the bill count above. The two leading spaces indent the English
  // label under the total.
  if (report.business_days.size() >= 2) {
    for (const BusinessDayTotal& day : report.business_days) {
      const std::string date = display_date(day.date);
      row(blocks, pair(fmt::format("  {} ({} bills)", date, day.bills), fmt::format("{} ({} فواتير)", date, day.bills)),
          day.total);
    }
  }
}

// The heading is printed even without payments, with a line saying so, which keeps section 2 in
// place and lets the later numbering start at 3.
void payments(Blocks& blocks, const SalesReportView& report) {
  section(blocks, pair("2. PAYMENT MODES", "2. طرق الدفع"));
  for (const LabelledAmount& payment : report.payments) row(blocks, english(payment.label), payment.amount);
  if (report.payments.empty()) centred(blocks, pair("No payments", "لا مدفوعات"));
}

// The credit rows are built in one pass but printed in two places, so they are kept apart here
// until day_report_print_layout puts each list where it belongs.
struct CreditRows {
  Blocks account;  // the House Account section
  Blocks cash;     // under cash and card
};

// Without credit data both lists come back empty, which makes the caller skip the House Account
// heading and adds nothing to the cash section.
CreditRows credit_rows(const SalesReportView& report) {
  CreditRows out;
  if (!report.credit) return out;
  const CreditSummary& credit = *report.credit;
  // Either a count or an amount is enough, so sales that add up to zero still show with their
  // number. The cancelled row below goes by its amount alone.
  if (credit.sold_count != 0 || non_zero(credit.sold)) {
    row(out.account, with_count(pair("House Account sales", "مبيعات الحساب الآجل"), credit.sold_count), credit.sold);
  }
  if (non_zero(credit.cancelled_to_account)) {
    row(out.account, with_count(pair("Cancelled to the account", "الملغى إلى الحساب الآجل"), credit.cancelled_count),
        credit.cancelled_to_account);
  }
  // The count covers the collections of all modes together, so it is printed on the first row
  // only. With a count of 3 and the modes Cash and Card, the rows read "House Account collected
  // (3): Cash" and "House Account collected: Card"; repeating it would suggest six.
  bool first = true;
  for (const LabelledAmount& collected : credit.collected) {
    const std::string count = first ? fmt::format(" ({})", credit.collected_count) : std::string();
    first = false;
    row(out.account,
        pair(fmt::format("House Account collected{}: {}", count, collected.label),
             fmt::format("المحصّل من الحساب الآجل{}: {}", count, collected.label)),
        collected.amount);
  }
  if (non_zero(credit.collected_cash)) {
    row(out.cash, pair("House Account collected (cash)", "المحصّل من الحساب الآجل (نقدًا)"), credit.collected_cash);
  }
  if (non_zero(credit.refunded_cash)) row(out.cash, pair("Refunded (cash)", "المسترد (نقدًا)"), credit.refunded_cash);
  return out;
}

void numbered_sections(Blocks& blocks, const SalesReportView& report) {
  // Sections 1 and 2 are printed with fixed numbers, so the optional ones start at 3. The number
  // moves on only when a section is really printed, which avoids gaps: with providers, channels
  // and items they are 3, 4 and 5; without providers, channels become 3 and items 4.
  int number = 3;
  if (!report.provider_sales.empty()) {
    section(blocks,
            pair(fmt::format("{}. SERVICE PROVIDER SALES", number), fmt::format("{}. مبيعات مزودي الخدمة", number)));
    ++number;
    for (const ProviderSalesRow& provider : report.provider_sales) {
      // The count is put into each language separately because the Arabic provider name is
      // optional. The commission follows as a row of its own and is not taken off the amount here.
      BilingualText label = english(fmt::format("{} ({})", provider.label, provider.bills));
      if (provider.label_ar) label.second = fmt::format("{} ({})", *provider.label_ar, provider.bills);
      row(blocks, std::move(label), provider.amount);
      row(blocks, pair("Commission", "العمولة"), provider.commission);
    }
    row(blocks, with_count(pair("Total", "الإجمالي"), report.provider_sales_bills), report.provider_sales_total, true);
  }
  // all_of is true for an empty list, so no channels at all also skips the section. A single
  // "dine_in" row is skipped because it would only repeat the total. A single row of another order
  // type prints, and so do two or more rows of any type.
  const bool dine_in_only = report.channels.size() <= 1 && std::ranges::all_of(report.channels, [](const auto& c) {
                              return c.order_type == "dine_in";
                            });
  if (!dine_in_only) {
    section(blocks, pair(fmt::format("{}. SALES BY CHANNEL", number), fmt::format("{}. المبيعات حسب القناة", number)));
    ++number;
    for (const ChannelRow& channel : report.channels) {
      row(blocks, with_count(order_type_label(channel.order_type, channel.platform), channel.bills), channel.amount);
    }
  }
  // The outlet's setting can hide this section even when there are items. It is the last numbered
  // one, so number is not advanced; a section added after it would need that step here.
  if (report.item_sales_shown && !report.items.empty()) {
    section(blocks, pair(fmt::format("{}. ITEM-WISE SALES", number), fmt::format("{}. المبيعات حسب الصنف", number)));
    for (const ReportItemRow& item : report.items) {
      blocks.push_back(pos::LayoutItem{.name = item.name,
                                       .detail = item.qty,
                                       .amount = fmt::format("{} {}", report.currency, item.amount),
                                       .notes = {},
                                       .second_name = item.name_ar,
                                       .sub_item = false});
    }
  }
}

// credit_cash is taken by value because its blocks are moved into the list. They stand between the
// cash sales and the expenses, so the rows read downward from the opening float to the expected
// cash.
void cash_and_card(Blocks& blocks, const SalesReportView& report, Blocks credit_cash) {
  section(blocks, pair("CASH AND CARD", "النقد والبطاقة"));
  row(blocks, pair("Opening float", "رصيد الافتتاح"), report.opening_float);
  // Cash sales get their own row only when cash has also gone out, as expenses or as cash refunded
  // to the House Account. House Account cash that was collected does not bring the row by itself.
  if (!report.expenses.empty() || (report.credit && non_zero(report.credit->refunded_cash))) {
    // The label is preferred, and the mode's own name is used when the label is blank. This
    // changes the wording only: the comparisons further down go by cash_mode.
    const std::string& cash = blank(report.cash_label) ? report.cash_mode : report.cash_label;
    row(blocks, pair(fmt::format("{} sales", cash), fmt::format("مبيعات {}", cash)), report.cash_sales);
  }
  std::ranges::move(credit_cash, std::back_inserter(blocks));
  if (!report.expenses.empty()) {
    row(blocks, pair("Cash expenses", "المصروفات النقدية"), report.cash_expenses);
    // The expected cash is text that may be blank when there is no figure; a blank one is left out
    // rather than printed as an empty value.
    if (!blank(report.expected_cash)) row(blocks, pair("Expected cash", "النقد المتوقع"), report.expected_cash);
  }
  // Returns a pointer into the report's own list, or null when the list is absent or does not hold
  // the mode. With duplicates the first entry wins. Null lets the caller drop a single row without
  // treating an open count as zero.
  const auto first_of = [](const std::optional<std::vector<pos::ShiftAmount>>& list,
                           std::string_view mode) -> const pos::ShiftAmount* {
    if (!list) return nullptr;
    const auto found = std::ranges::find(*list, mode, &pos::ShiftAmount::mode_of_payment);
    return found == list->end() ? nullptr : &*found;
  };
  // The expected list sets which modes are printed and in what order; counted and difference are
  // only looked up by mode name.
  for (const pos::ShiftAmount& expected : report.expected) {
    const std::string& mode = expected.mode_of_payment;
    const pos::ShiftAmount* counted = first_of(report.counted, mode);
    // The cash mode is printed even at zero. Another mode is skipped when nothing was expected and
    // nothing other than zero was entered: expected 0.00 with 5.00 entered prints, expected 0.00
    // with no entry or 0.00 entered does not. The difference plays no part in this choice.
    if (mode != report.cash_mode && !non_zero(expected.amount) && !(counted && non_zero(counted->amount))) continue;
    row(blocks, pair(fmt::format("{} expected", mode), fmt::format("{} المتوقع", mode)), expected.amount);
    if (counted) row(blocks, pair(fmt::format("{} entered", mode), fmt::format("{} المُدخل", mode)), counted->amount);
    if (const pos::ShiftAmount* difference = first_of(report.difference, mode)) {
      row(blocks, pair(fmt::format("{} difference", mode), fmt::format("فرق {}", mode)), difference->amount, true);
    }
  }
}

BilingualText override_label(std::string_view kind) {
  if (kind == "void_approval") return pair("Voids a manager approved", "إلغاءات بموافقة المدير");
  if (kind == "payment_hold") return pair("Payment holds released", "حجوزات دفع ملغاة");
  if (kind == "charge_check") return pair("Bill checks dismissed", "تنبيهات فواتير متجاهلة");
  if (kind == "hold_bill") return pair("Held bills let through", "فواتير محجوزة سُمح بها");
  // A kind with no wording here is printed under its raw name, so its count still reaches the
  // paper.
  return english(std::string(kind));
}

// Voids and refunds print even at zero, so the reader can see that there were none. The override
// and carried-order rows appear only when their count is not zero.
void voids_and_refunds(Blocks& blocks, const SalesReportView& report) {
  section(blocks, pair("VOIDS AND REFUNDS", "الإلغاءات والمرتجعات"));
  row(blocks, with_count(pair("Voided items", "أصناف ملغاة"), report.voids_count), report.voids_amount);
  row(blocks, with_count(pair("Refunds", "المرتجعات"), report.refunds_count), report.refunds_total);
  for (const OverrideCount& entry : report.overrides) {
    if (entry.count != 0) row(blocks, override_label(entry.kind), fmt::format("{}", entry.count));
  }
  if (report.carried_orders != 0) {
    row(blocks, with_count(pair("Carried to next day", "مُرحّل لليوم التالي"), report.carried_orders),
        report.carried_amount);
  }
}

void expenses(Blocks& blocks, const SalesReportView& report) {
  // Returns before the heading, so a shift without expenses has no empty section and no zero
  // total.
  if (report.expenses.empty()) return;
  section(blocks, pair("EXPENSES", "المصروفات"));
  for (const ReportExpenseRow& expense : report.expenses) {
    std::vector<std::string_view> parts;
    for (const std::optional<std::string>& part :
         {std::optional<std::string>(expense.expense_no), expense.paid_to, expense.bill_no,
          std::optional<std::string>(expense.categories), std::optional<std::string>(expense.mode_of_payment)}) {
      if (part && !part->empty()) parts.push_back(*part);
    }
    row(blocks, english(fmt::format("{}", fmt::join(parts, " · "))), expense.amount);
  }
  // Subtotals per payment mode come after the single expenses and before the overall total; both
  // are taken from the report and not added up here.
  for (const LabelledAmount& mode : report.expenses_by_mode) {
    row(blocks, pair(fmt::format("{} expenses", mode.label), fmt::format("مصروفات {}", mode.label)), mode.amount);
  }
  row(blocks, pair("Total", "الإجمالي"), report.expenses_total);
}

BilingualText sales_title(SalesReportKind kind) {
  switch (kind) {
    case SalesReportKind::daily: return pair("DAILY SALES REPORT", "تقرير المبيعات اليومي");
    case SalesReportKind::items: return pair("SALES BY ITEM", "المبيعات حسب الصنف");
    case SalesReportKind::categories: return pair("SALES BY CATEGORY", "المبيعات حسب الفئة");
    case SalesReportKind::providers: return pair("SALES BY SERVICE PROVIDER", "المبيعات حسب مزود الخدمة");
    case SalesReportKind::payments: return pair("SALES BY PAYMENT MODE", "المبيعات حسب طريقة الدفع");
    case SalesReportKind::cashiers: return pair("SALES BY CASHIER", "المبيعات حسب الكاشير");
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added. A value outside the list falls through to an empty title.
  return {};
}

// The caller chooses the figure. Items and categories pass the sum of their rows; providers,
// payments and cashiers pass the report's net total, which is not checked against the rows above
// it.
void range_total(Blocks& blocks, const SalesRangeReport& report, std::string value) {
  blocks.push_back(pos::LayoutRule{});
  row(blocks, pair(fmt::format("Total {}", report.currency), fmt::format("الإجمالي {}", report.currency)),
      std::move(value), true);
}

// The rows' amounts added, each that does not read counting 0.
template <class Row>
std::string amount_sum(const std::vector<Row>& rows, std::uint32_t precision) {
  pos::Decimal sum;
  // Two fallbacks keep the sum going: text that does not parse adds zero, and an addition that
  // fails leaves the sum as it was, which drops that row only. Rows of "10.50", unreadable text
  // and "2.25" give 12.75.
  for (const Row& entry : rows) sum = sum.add(parse_decimal_or_zero(entry.amount)).value_or(sum);
  return pad_decimals(sum.to_string(), precision);
}

void no_sales(Blocks& blocks) { centred(blocks, pair("No sales", "لا مبيعات")); }

// Works from the total row of the whole range, then lists the days. Unlike the shift's report, it
// prints refunds, voids and the net figure even when they are zero.
void daily_body(Blocks& blocks, const SalesRangeReport& report, const PrintLabels& labels) {
  const SalesReportDayRow& total = report.total;
  row(blocks, pair(fmt::format("Total sales {}", report.currency), fmt::format("إجمالي المبيعات {}", report.currency)),
      total.sales_total, true);
  row(blocks, pair("Bills", "عدد الفواتير"), fmt::format("{}", total.bills));
  // Gross is shown only next to a discount, so the two rows together explain how the sales total
  // came about.
  if (non_zero(total.discounts)) {
    row(blocks, pair("Gross", "الإجمالي قبل الخصم"), total.gross);
    row(blocks, pair("Discounts", "الخصومات"), negated_amount_text(total.discounts));
  }
  if (non_zero(total.service_charge)) row(blocks, pair("Service charge", "رسوم الخدمة"), total.service_charge);
  if (non_zero(total.tips)) row(blocks, pair("Tips", "الإكراميات"), total.tips);
  if (report.taxed) {
    const std::string tax_ar = labels.tax.second.value_or(labels.tax.text);
    row(blocks, pair(fmt::format("Sales excl. {}", labels.tax.text), fmt::format("المبيعات قبل {}", tax_ar)),
        total.net_sales);
    row(blocks, pair(fmt::format("Total {}", labels.tax.text), fmt::format("إجمالي {}", tax_ar)), total.tax_total);
  }
  if (non_zero(total.rounding)) row(blocks, pair("Rounding", "التقريب"), total.rounding);
  row(blocks, with_count(pair("Refunds", "المرتجعات"), total.refunds_count), total.refunds_total);
  row(blocks, with_count(pair("Voided items", "أصناف ملغاة"), total.voids_count), total.voids_amount);
  row(blocks, pair(fmt::format("Net sales {}", report.currency), fmt::format("صافي المبيعات {}", report.currency)),
      total.net_total, true);
  // With a single day the list would repeat the totals. Each day shows its net total, so these
  // rows compare with the Net sales row and not with Total sales at the top.
  if (report.days.size() >= 2) {
    section(blocks, pair("BY BUSINESS DATE", "حسب يوم العمل"));
    for (const SalesReportDayRow& day : report.days) {
      const std::string date = display_date(day.date);
      row(blocks, pair(fmt::format("{} ({} bills)", date, day.bills), fmt::format("{} ({} فواتير)", date, day.bills)),
          day.net_total);
    }
  }
}

// Shared by the item and category lists so that both have the same shape: name, quantity as the
// detail, then the currency before the amount. The strings are moved into the block; report is
// read only for its currency.
void item_line(Blocks& blocks, std::string name, std::optional<std::string> name_ar, std::string qty,
               const SalesRangeReport& report, std::string_view amount) {
  blocks.push_back(pos::LayoutItem{.name = std::move(name),
                                   .detail = std::move(qty),
                                   .amount = fmt::format("{} {}", report.currency, amount),
                                   .notes = {},
                                   .second_name = std::move(name_ar),
                                   .sub_item = false});
}

void items_body(Blocks& blocks, const SalesRangeReport& report) {
  for (const SalesItemRow& item : report.items)
    item_line(blocks, item.name, item.name_ar, item.qty, report, item.amount);
  // The "No sales" line does not end the body: a total still follows, and over an empty list it is
  // the padded zero from amount_sum.
  if (report.items.empty()) no_sales(blocks);
  range_total(blocks, report, amount_sum(report.items, report.precision));
}

void categories_body(Blocks& blocks, const SalesRangeReport& report) {
  for (const CategorySalesRow& category : report.categories) {
    // An empty key stands for items without a category. Both names are then replaced by fixed
    // wording, since an empty key would print a line with no name.
    const bool none = category.key.empty();
    item_line(blocks, none ? std::string("No category") : category.key,
              none ? std::optional<std::string>("بدون فئة") : category.name_ar, category.qty, report, category.amount);
  }
  if (report.categories.empty()) no_sales(blocks);
  range_total(blocks, report, amount_sum(report.categories, report.precision));
}

void providers_body(Blocks& blocks, const SalesRangeReport& report) {
  for (const ReportProviderRow& provider : report.providers) {
    // The order of the tests matters. A platform wins even when the key is empty; only then does
    // an empty key become "Other"; any other key is passed to order_type_label as an order type.
    BilingualText label = provider.platform      ? order_type_label("", provider.platform)
                          : provider.key.empty() ? pair("Other", "أخرى")
                                                 : order_type_label(provider.key, std::nullopt);
    row(blocks, with_count(std::move(label), provider.bills), provider.amount);
  }
  if (report.providers.empty()) no_sales(blocks);
  range_total(blocks, report, report.total.net_total);
  // The commission section comes after the range total and is not part of it. Without such sales
  // the body ends here, with no heading.
  if (report.provider_sales.empty()) return;
  section(blocks, pair("SERVICE PROVIDER SALES", "مبيعات مزودي الخدمة"));
  for (const ProviderSalesRow& provider : report.provider_sales) {
    BilingualText label = english(fmt::format("{} ({})", provider.label, provider.bills));
    if (provider.label_ar) label.second = fmt::format("{} ({})", *provider.label_ar, provider.bills);
    row(blocks, std::move(label), provider.amount);
    row(blocks, pair("Commission", "العمولة"), provider.commission);
  }
}

void payments_body(Blocks& blocks, const SalesRangeReport& report) {
  for (const ReportPaymentRow& payment : report.payments) {
    // A mode that belongs to a service provider is marked in both languages, to tell it from an
    // ordinary payment. Other modes print their stored name and bill count in one language.
    if (payment.service_provider) {
      row(blocks,
          pair(fmt::format("{} - service provider ({})", payment.mode_of_payment, payment.bills),
               fmt::format("{} - مزود خدمة ({})", payment.mode_of_payment, payment.bills)),
          payment.amount);
    } else {
      row(blocks, english(fmt::format("{} ({})", payment.mode_of_payment, payment.bills)), payment.amount);
    }
  }
  if (report.payments.empty()) centred(blocks, pair("No payments", "لا مدفوعات"));
  range_total(blocks, report, report.total.net_total);
}

void cashiers_body(Blocks& blocks, const SalesRangeReport& report) {
  for (const ReportCashierRow& cashier : report.cashiers) {
    row(blocks, english(fmt::format("{} ({})", cashier.name, cashier.bills)), cashier.net);
    // Refunds are shown below the cashier's net figure only when there were some; nothing is
    // subtracted here.
    if (cashier.refunds_count != 0) {
      row(blocks, with_count(pair("  Refunds", "المرتجعات"), cashier.refunds_count), cashier.refunds);
    }
  }
  if (report.cashiers.empty()) no_sales(blocks);
  range_total(blocks, report, report.total.net_total);
}

}  // namespace

// The second text gets the count only when there is one, so a label in one language stays that way
// instead of gaining a bare "(2)". With a count of 2, "Refunds" becomes "Refunds (2)".
BilingualText with_count(BilingualText label, std::uint32_t count) {
  label.text = fmt::format("{} ({})", label.text, count);
  if (label.second) label.second = fmt::format("{} ({})", *label.second, count);
  return label;
}

pos::PrintLayout day_report_print_layout(const SalesReportView& report, const pos::PrintCompany& heading) {
  // Only the exact kind "Z" prints as a day close. Any other value gets the title and the last
  // line of a day that is still open, so the two always agree.
  const bool closing = report.kind == "Z";
  const PrintLabels labels = company_print_labels(heading);
  Blocks blocks;
  common_beginning(blocks,
                   ReportHead{report.business_date_from, report.business_date_to, report.business_day_start,
                              &report.shift_number, report.profile_name, report.device_short},
                   heading,
                   closing ? pair("DAY CLOSE - SALES REPORT", "إغلاق اليوم - تقرير المبيعات")
                           : pair("SALES SO FAR (DAY OPEN)", "المبيعات حتى الآن (اليوم مفتوح)"));
  times(blocks, report);
  total_sales(blocks, report, labels);
  payments(blocks, report);
  // Built before either use: the account rows are moved out just below and the cash rows on the
  // call to cash_and_card. After that call credit must not be read again.
  CreditRows credit = credit_rows(report);
  if (!credit.account.empty()) {
    section(blocks, pair("HOUSE ACCOUNT", "الحساب الآجل"));
    std::ranges::move(credit.account, std::back_inserter(blocks));
  }
  numbered_sections(blocks, report);
  cash_and_card(blocks, report, std::move(credit.cash));
  voids_and_refunds(blocks, report);
  expenses(blocks, report);
  // Notes of only whitespace are skipped together with their rule; others are trimmed and printed
  // in one language, as entered.
  if (report.notes && !blank(*report.notes)) {
    blocks.push_back(pos::LayoutRule{});
    centred(blocks, english(std::string(pos::trim(*report.notes))));
  }
  blocks.push_back(pos::LayoutRule{});
  centred(blocks, closing ? pair("End of day", "نهاية اليوم") : pair("The day is still open", "اليوم ما زال مفتوحاً"));
  // The blocks carry their Arabic texts in any case; this flag, taken from the company heading,
  // tells the layout's consumer whether the print is bilingual.
  return pos::PrintLayout{.blocks = std::move(blocks), .bilingual = heading.has_arabic_text()};
}

}  // namespace restaurant

namespace restaurant {

// The kind picks both the title and the body, so a new kind needs a case in sales_title and in the
// switch below. The frame around the body, from the company heading to "End of report", is the
// same for each kind.
pos::PrintLayout sales_report_print_layout(const SalesRangeReport& report, SalesReportKind kind,
                                           const pos::PrintCompany& heading) {
  const PrintLabels labels = company_print_labels(heading);
  Blocks blocks;
  common_beginning(blocks,
                   ReportHead{report.business_date_from, report.business_date_to, report.business_day_start, nullptr,
                              report.profile_name, report.device_short},
                   heading, sales_title(kind));
  row(blocks, pair("Printed", "الطباعة"), report.printed_at);
  // Printed above each body, so a reader with several tills does not take these figures for the
  // whole outlet's.
  centred(blocks, pair("This till's bills only", "فواتير نقطة البيع هذه فقط"));
  blocks.push_back(pos::LayoutRule{});
  switch (kind) {
    case SalesReportKind::daily: daily_body(blocks, report, labels); break;
    case SalesReportKind::items: items_body(blocks, report); break;
    case SalesReportKind::categories: categories_body(blocks, report); break;
    case SalesReportKind::providers: providers_body(blocks, report); break;
    case SalesReportKind::payments: payments_body(blocks, report); break;
    case SalesReportKind::cashiers: cashiers_body(blocks, report); break;
  }
  blocks.push_back(pos::LayoutRule{});
  centred(blocks, pair("End of report", "نهاية التقرير"));
  return pos::PrintLayout{.blocks = std::move(blocks), .bilingual = heading.has_arabic_text()};
}

}  // namespace restaurant
