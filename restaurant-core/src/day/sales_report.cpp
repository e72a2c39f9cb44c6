/*
 * Builds the sales report for a range of business dates: totals for each date, and breakdowns by
 * item, category, provider, payment and cashier. The bills are read first, and a bill's position
 * in that vector, its place, is the key to its order, payments and lines, so the vector must keep
 * its order once read_bill_rows has run. One pass over the bills fills the day totals and the
 * Breakdowns, then the lines and voids are added to the same days. Only then is the grand total
 * summed and the tallies sorted into text rows. Errors leave early through TRY, so a partial
 * report is not returned.
 */
#include "restaurant-core/src/day/sales_report.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/pricing/tax_template.hpp"
#include "restaurant-core/src/day/business_day.hpp"
#include "restaurant-core/src/day/day_close_queries.hpp"
#include "restaurant-core/src/day/day_report.hpp"
#include "restaurant-core/src/day/provider_sales.hpp"
#include "restaurant-core/src/day/report_rows.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/local_time.hpp"
#include "restaurant-core/src/records/reports/day_close_helpers.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// Zero is answered directly, so it reads "0" whatever its scale.
std::string quantity_text(const pos::Decimal& qty) { return qty.is_zero() ? "0" : qty.to_normalized_string(); }

// One invoice as read_bills loads it. The amounts are already decimals, scaled by the invoice's
// own precision.
struct Bill {
  std::string local_id{};
  bool is_return = false;
  year_month_day business_date{};
  pos::Decimal net_total{};
  pos::Decimal total_taxes{};
  pos::Decimal rounding{};
  pos::Decimal amount{};  // the rounded total, a return's negative
  pos::Decimal bill_discount{};
  // Kept because payments and lines arrive later in minor units and must be scaled as their bill
  // was, which may differ from the report's precision.
  std::uint32_t precision = 0;
  // Trimmed, and empty when the invoice names none, so such bills gather under one empty key in
  // the cashier tally.
  std::string cashier{};
  std::optional<std::string> return_against{};
};

// Bills are posted on the local clock, so the day after the last date holds
// bills of the last date until the day starts: the bills and their rows are
// read from the posting dates from the first date to the day after the last.
struct PostingDates {
  std::string from;
  std::string to;
};

PostingDates posting_dates(year_month_day first, year_month_day last) {
  // The step goes through sys_days so that it rolls over months and years: 31 March gives 1 April.
  return PostingDates{.from = date_text(first), .to = date_text(year_month_day{sys_days{last} + days{1}})};
}

// The query reads wider than the range and the loop narrows it by business date. With a day
// starting at 04:00 and a range of only the 5th, a bill posted at 02:00 on the 5th belongs to the
// 4th and is dropped, while one posted at 02:00 on the 6th belongs to the 5th and is kept.
Result<std::vector<Bill>> read_bills(pos::Connection& db, const PostingDates& dates, year_month_day first,
                                     year_month_day last, std::uint32_t day_start) {
  return store_guarded([&] {
    // Refused invoices are left out here, and payments and lines are looked up through the bills
    // kept. The order matters too: it decides how a provider's order types are listed and how full
    // ties among payments fall.
    auto statement = db.prepare(
        "SELECT local_id, is_return, posting_date, posting_time, net_total_minor, total_taxes_minor,\n"
        "                rounding_adjustment_minor, rounded_total_minor, bill_discount_minor,\n"
        "                currency_precision, cashier, return_against_local_id\n"
        "         FROM sales_invoice WHERE posting_date >= ?1 AND posting_date <= ?2\n"
        "           AND sync_state != 'refused'\n"
        "         ORDER BY posting_date, posting_time, created_at, offline_number");
    statement.bind(dates.from, dates.to);
    std::vector<Bill> bills;
    while (statement.step()) {
      const pos::Row row = statement.row();
      const auto date = posting_business_date(row.get<std::string>(2), row.get<std::string>(3), day_start);
      // A row whose posting date and time give no business date is skipped without failing the
      // report.
      if (!date || *date < first || last < *date) continue;
      // Clamped before the cast, since a negative value would wrap to a huge unsigned one: -1
      // becomes 0 and 9 becomes 6.
      const auto precision = static_cast<std::uint32_t>(std::clamp<std::int64_t>(row.get<std::int64_t>(9), 0, 6));
      bills.push_back(Bill{
          .local_id = row.get<std::string>(0),
          .is_return = row.get<std::int64_t>(1) != 0,
          .business_date = *date,
          .net_total = minor_amount(row.get<std::int64_t>(4), precision),
          .total_taxes = minor_amount(row.get<std::int64_t>(5), precision),
          .rounding = minor_amount(row.get<std::int64_t>(6), precision),
          .amount = minor_amount(row.get<std::int64_t>(7), precision),
          .bill_discount = minor_amount(row.get<std::int64_t>(8), precision),
          .precision = precision,
          .cashier = std::string(pos::trim(row.get<std::optional<std::string>>(10).value_or(""))),
          .return_against = row.get<std::optional<std::string>>(11),
      });
    }
    return bills;
  });
}

// The bills' own rows, each kind read by one query and filed by the bill's
// place; should the range of the bills' ids hold many other invoices, over
// the posting dates the bills were read from, along the posting-date index.
struct BillRows {
  // Maps an invoice id to the bill's position in the vector; the orders and payments below are
  // filed by that same position.
  InvoicePlaces places;
  LinkedOrders orders;
  InvoiceRows<LabelledMinor> payments;
};

// The ids are views into the bills' own strings, so the bills must stay alive and unchanged while
// these are in use.
Result<BillRows> read_bill_rows(pos::Connection& db, const std::vector<Bill>& bills, const PostingDates& dates) {
  std::vector<std::string_view> ids;
  ids.reserve(bills.size());
  for (const Bill& bill : bills) ids.emplace_back(bill.local_id);
  BillRows out;
  // Must be set before the two reads below, which both file their rows by it.
  out.places = InvoicePlaces(ids);
  // The callback names the invoice a return was made against, and is empty for a bill without one.
  // Its explicit reference return type avoids copying the optional at each call.
  TRY_ASSIGN(out.orders,
             read_linked_orders(
                 db, kRangeInvoices, out.places,
                 [&](std::size_t place) -> const std::optional<std::string>& { return bills[place].return_against; },
                 dates.from, dates.to));
  TRY_ASSIGN(out.payments, read_invoice_rows<LabelledMinor>(db, kPaymentRows, kRangeInvoices, out.places,
                                                            labelled_minor, dates.from, dates.to));
  return out;
}

// An unknown item, a null group and a blank group all give nullopt, which category_rows later
// files under the empty key. A group with text is returned as stored, with its spaces, because it
// must match the group's name exactly.
Result<std::optional<std::string>> item_group_of(pos::Connection& db, std::string_view item_code) {
  TRY_ASSIGN(std::optional<std::string> group, store_guarded([&]() -> std::optional<std::string> {
               auto statement = db.prepare("SELECT item_group FROM item WHERE item_code = ?1");
               statement.bind(item_code);
               return statement.step() ? statement.row().get<std::optional<std::string>>(0) : std::nullopt;
             }));
  if (group && pos::trim(*group).empty()) return std::nullopt;
  return group;
}

// One row of the provider breakdown. The key is the platform's label or, without one, the order
// type; platform is set only in the first case, so a reader can tell the two apart.
struct ProviderTally {
  std::string key{};
  std::optional<std::string> platform{};
  std::vector<std::string> order_types{};
  pos::Decimal amount{};
  std::uint32_t bills = 0;
  std::uint32_t refunds = 0;
};

// Label and service provider together identify a row. The count is of bills, not of payment lines.
struct PaymentTally {
  std::string label{};
  std::optional<std::string> service_provider{};
  std::uint32_t bills = 0;
  pos::Decimal amount{};
};

// Sales and refunds are kept apart so both can be shown. Refunds hold the returns' negative
// amounts, so the net is their sum, not their difference.
struct CashierTally {
  pos::Decimal sales{};
  pos::Decimal refunds{};
  std::uint32_t bills = 0;
  std::uint32_t refunds_count = 0;
};

// The running tallies of one report. breakdown_rows moves strings out of them, so they serve for
// one build only.
struct Breakdowns {
  std::vector<ProviderTally> providers;
  std::vector<PaymentTally> payments;
  std::map<std::string, CashierTally, std::less<>> cashiers;
  ItemSales items;
  std::map<std::string, std::optional<std::string>, std::less<>> item_groups;  // by item code
  std::map<std::string, std::string, std::less<>> provider_labels;             // by platform as stored
};

// Files a bill under its order's platform label, else under the order type, else under the empty
// key when it has no order or the type is blank. The order type is noted on the entry even when
// the platform supplies the key.
void tally_provider(Breakdowns& out, const Bill& bill, const std::optional<ReportOrder>& order) {
  std::optional<std::string> provider;
  std::optional<std::string> order_type;
  if (order) {
    provider = channel_platform_label(order->source_platform, order->source);
    const std::string_view type = pos::trim(order->order_type);
    if (!type.empty()) order_type = std::string(type);
  }
  const std::string key = provider ? *provider : order_type.value_or("");
  auto entry = std::ranges::find(out.providers, key, &ProviderTally::key);
  if (entry == out.providers.end()) {
    out.providers.push_back(ProviderTally{.key = key, .platform = provider});
    // The push may have moved the vector's storage, so the iterator is taken afresh.
    entry = std::prev(out.providers.end());
  }
  if (order_type && std::ranges::find(entry->order_types, *order_type) == entry->order_types.end()) {
    entry->order_types.push_back(*order_type);
  }
  // Returns raise their own counter, but their negative amount goes into the same sum: a bill of
  // 50.00 and a return of -20.00 leave 1 bill, 1 refund and 30.00.
  ++(bill.is_return ? entry->refunds : entry->bills);
  add_to(entry->amount, bill.amount);
}

// Looks up each stored platform once per report and keeps the label in provider_labels. A blank
// platform is returned unchanged without a lookup, and a failed lookup ends the report and leaves
// nothing in the cache.
Result<std::string> payment_label(pos::Connection& db, Breakdowns& out, const std::string& platform) {
  if (pos::trim(platform).empty()) return platform;
  auto found = out.provider_labels.find(platform);
  if (found == out.provider_labels.end()) {
    TRY_ASSIGN(std::string label, provider_label(db, platform));
    found = out.provider_labels.emplace(platform, std::move(label)).first;
  }
  return found->second;
}

// Adds one bill's payments to the rows by label and provider. Minor units are scaled by the bill's
// precision, so bills of different precisions add up correctly.
Result<void> tally_payments(pos::Connection& db, Breakdowns& out, const Bill& bill,
                            const std::optional<ReportOrder>& order, std::span<const LabelledMinor> payments,
                            const std::optional<std::string>& provider_mode) {
  for (std::size_t i = 0; i < payments.size(); ++i) {
    const LabelledMinor& payment = payments[i];
    const pos::Decimal amount = minor_amount(payment.minor, bill.precision);
    std::string label = payment.label;
    std::optional<std::string> service_provider;
    if (provider_mode && payment.label == *provider_mode) {
      // The platform as stored is kept beside the label, so two platforms sharing a label stay on
      // separate rows. A missing order or platform gives an empty string, still distinct from the
      // nullopt of the other payment modes.
      service_provider = order ? order->source_platform.value_or("") : std::string();
      TRY_ASSIGN(label, payment_label(db, out, *service_provider));
    }
    const auto entry = std::ranges::find_if(out.payments, [&](const PaymentTally& tally) {
      return tally.label == label && tally.service_provider == service_provider;
    });
    // A new row already counts this bill and this amount, so the code below must be skipped or the
    // payment would be added twice.
    if (entry == out.payments.end()) {
      out.payments.push_back(PaymentTally{
          .label = std::move(label), .service_provider = std::move(service_provider), .bills = 1, .amount = amount});
      continue;
    }
    // Looks only at this bill's earlier payments, so a bill split over two lines of one mode
    // counts once: cash 10.00 and cash 5.00 add 15.00 but a single bill. Comparing the raw label
    // is enough, since within one bill the same raw label leads to the same row.
    const bool seen = std::any_of(payments.begin(), payments.begin() + static_cast<std::ptrdiff_t>(i),
                                  [&](const LabelledMinor& earlier) { return earlier.label == payment.label; });
    if (!seen) ++entry->bills;
    add_to(entry->amount, amount);
  }
  return {};
}

void tally_cashier(Breakdowns& out, const Bill& bill) {
  // The subscript creates a zeroed entry at a cashier's first bill, so a cashier with only returns
  // gets a row too.
  CashierTally& entry = out.cashiers[bill.cashier];
  if (bill.is_return) {
    ++entry.refunds_count;
    add_to(entry.refunds, bill.amount);
  } else {
    ++entry.bills;
    add_to(entry.sales, bill.amount);
  }
}

// Every line of the bills into its bill's business date.
Result<void> tally_lines(pos::Connection& db, Breakdowns& out, const std::vector<Bill>& bills, const BillRows& rows,
                         const PostingDates& dates, const ReportSettings& settings,
                         std::map<year_month_day, SalesDayTotals>& days) {
  // Collected apart from the day totals because the fold is handed references to them. A std::map
  // keeps its elements in place as others are inserted, so a reference stays valid when a new date
  // appears.
  std::map<year_month_day, LineSums> sums;
  TRY_ASSIGN(out.items, fold_invoice_lines(
                            db, kRangeInvoices, rows.places, settings,
                            [&](std::size_t place) {
                              return LineBill{.precision = bills[place].precision, .is_return = bills[place].is_return};
                            },
                            [&](std::size_t place) -> LineSums& { return sums[bills[place].business_date]; },
                            dates.from, dates.to));
  // These dates come from the bills, so with the bills added first the day entries already exist
  // and are only extended.
  for (const auto& [date, lines] : sums) TRY(add_lines(days[date], lines));
  for (const auto& [code, item] : out.items) {
    // Run once for each distinct item sold, not for each line. The hint below affects speed alone;
    // the map orders itself by code either way.
    TRY_ASSIGN(std::optional<std::string> group, item_group_of(db, code));
    out.item_groups.emplace_hint(out.item_groups.end(), code, std::move(group));
  }
  return {};
}

// Voids are stamped in UTC; the window reaches far enough past the last date
// for its end in any zone, and each event is then placed by its business date.
Result<void> tally_voids(pos::Connection& db, const pos::Bootstrap& profile, year_month_day first, year_month_day last,
                         std::uint32_t day_start, std::map<year_month_day, SalesDayTotals>& days) {
  // For a range of only the 10th, the window runs from the 9th up to but not including the 13th.
  // It compares text, which works because a date sorts before a timestamp that begins with it. The
  // chrono prefix on days is needed here: the parameter named days hides the type.
  TRY_ASSIGN(const auto events, store_guarded([&] {
               return db.query<std::optional<std::string>, std::string>(
                   "SELECT detail_json, created_at FROM audit_event\n"
                   "         WHERE event_type = ?1 AND created_at >= ?2 AND created_at < ?3",
                   "order_voided", date_text(year_month_day{sys_days{first} - std::chrono::days{1}}),
                   date_text(year_month_day{sys_days{last} + std::chrono::days{3}}));
             }));
  for (const auto& [detail_json, created_at] : events) {
    const auto date = instant_business_date(profile, created_at, day_start);
    if (!date || *date < first || last < *date) continue;
    // Creates the date before the detail is looked at, so a date with nothing but a void still
    // appears in the report, even if that void's detail can't be read.
    SalesDayTotals& day = days[*date];
    if (!detail_json) continue;
    const auto detail = pos::parse_json(*detail_json);
    // Detail that isn't a JSON object adds neither to the count nor to the amount, and the report
    // carries on.
    if (!detail || !detail->is_object()) continue;
    // Counts the voided lines and not the events: one event with three lines adds 3. A missing
    // amount is read as empty text and adds zero.
    day.voids_count += json_count(detail->find("lines"));
    add_to(day.voids_amount, parse_decimal_or_zero(json_key_text(*detail, "amount").value_or("")));
  }
  return {};
}

// Sums the day totals rather than the bills again, so the total row agrees with the rows above it.
// It goes field by field: a field added to SalesDayTotals stays at its default in the total until
// it is added here.
SalesDayTotals sum_of(const std::map<year_month_day, SalesDayTotals>& days) {
  SalesDayTotals total;
  for (const auto& [date, day] : days) {
    total.bills += day.bills;
    add_to(total.gross, day.gross);
    add_to(total.discounts, day.discounts);
    add_to(total.service_charge, day.service_charge);
    add_to(total.tips, day.tips);
    add_to(total.net_sales, day.net_sales);
    add_to(total.tax_total, day.tax_total);
    add_to(total.rounding, day.rounding);
    add_to(total.sales_total, day.sales_total);
    total.refunds_count += day.refunds_count;
    add_to(total.refunds_total, day.refunds_total);
    total.voids_count += day.voids_count;
    add_to(total.voids_amount, day.voids_amount);
  }
  return total;
}

// Points into the maps of Breakdowns instead of copying, so entries can be sorted cheaply. They
// hold only while those maps exist and none of their elements is erased.
struct ItemEntry {
  const std::string* key;
  const ItemSale* tally;
  const std::optional<std::string>* item_group;
};

// Keeps the order it is given; the caller must have sorted the entries.
std::vector<SalesItemRow> item_rows(const std::vector<ItemEntry>& items, std::uint32_t precision) {
  std::vector<SalesItemRow> rows;
  rows.reserve(items.size());
  for (const ItemEntry& item : items) {
    rows.push_back(SalesItemRow{.key = *item.key,
                                .name = item.tally->name,
                                .name_ar = item.tally->name_ar,
                                .item_group = *item.item_group,
                                .qty = quantity_text(item.tally->qty),
                                .amount = money_text(item.tally->amount, precision)});
  }
  return rows;
}

// Groups the same entries that make the item rows, so both breakdowns cover the same sales. Items
// without a group share the empty key.
std::vector<CategorySalesRow> category_rows(const std::vector<ItemEntry>& items,
                                            const std::map<std::string, std::string, std::less<>>& names_ar,
                                            std::uint32_t precision) {
  struct Category {
    std::uint32_t items = 0;
    pos::Decimal qty;
    pos::Decimal amount;
  };
  std::map<std::string, Category, std::less<>> categories;
  for (const ItemEntry& item : items) {
    Category& category = categories[item.item_group->value_or("")];
    // Counts distinct item codes, not units: two items sold 5 and 3 times give items 2 and qty 8.
    ++category.items;
    add_to(category.qty, item.tally->qty);
    add_to(category.amount, item.tally->amount);
  }
  // The map is ordered by name, so pointers to its elements are sorted instead: highest amount
  // first, equal amounts by name.
  std::vector<std::pair<const std::string*, const Category*>> sorted;
  for (const auto& [key, category] : categories) sorted.emplace_back(&key, &category);
  std::ranges::stable_sort(sorted, [](const auto& a, const auto& b) {
    if (a.second->amount != b.second->amount) return a.second->amount > b.second->amount;
    return *a.first < *b.first;
  });
  std::vector<CategorySalesRow> rows;
  for (const auto& [key, category] : sorted) {
    // A category without an entry in names_ar still gets its row, only without that name.
    const auto name_ar = names_ar.find(*key);
    rows.push_back(CategorySalesRow{
        .key = *key,
        .name_ar = name_ar == names_ar.end() ? std::nullopt : std::optional<std::string>(name_ar->second),
        .items = category->items,
        .qty = quantity_text(category->qty),
        .amount = money_text(category->amount, precision)});
  }
  return rows;
}

// Sorts the tallies and writes them as text rows. Sorting comes before formatting because amounts
// compare correctly as decimals but not as text, where "9.00" would rank above "10.00".
Result<void> breakdown_rows(pos::Connection& db, Breakdowns& tallies,
                            const std::map<std::string, std::string, std::less<>>& group_names_ar,
                            std::uint32_t precision, SalesRangeReport& report) {
  std::vector<ItemEntry> items;
  items.reserve(tallies.items.size());
  // The subscript would add an empty group for a code that has none, which is why the tallies
  // aren't const here. Pointers already taken survive such an insert, as map elements don't move.
  for (const auto& [code, tally] : tallies.items) items.push_back(ItemEntry{&code, &tally, &tallies.item_groups[code]});
  // Highest amount first, then highest quantity, then code. Codes are unique, so the order is the
  // same at every run.
  std::ranges::stable_sort(items, [](const ItemEntry& a, const ItemEntry& b) {
    if (a.tally->amount != b.tally->amount) return a.tally->amount > b.tally->amount;
    if (a.tally->qty != b.tally->qty) return a.tally->qty > b.tally->qty;
    return *a.key < *b.key;
  });
  report.items = item_rows(items, precision);
  report.categories = category_rows(items, group_names_ar, precision);

  std::ranges::stable_sort(tallies.providers, [](const ProviderTally& a, const ProviderTally& b) {
    if (a.amount != b.amount) return a.amount > b.amount;
    return a.key < b.key;
  });
  // Strings are moved out only now, since the sort above still compares the keys.
  for (ProviderTally& tally : tallies.providers) {
    report.providers.push_back(ReportProviderRow{.key = std::move(tally.key),
                                                 .platform = std::move(tally.platform),
                                                 .order_types = std::move(tally.order_types),
                                                 .bills = tally.bills,
                                                 .refunds_count = tally.refunds,
                                                 .amount = money_text(tally.amount, precision)});
  }

  // Rows with equal amount and label, which can differ by provider, stay in the order they were
  // first met.
  std::ranges::stable_sort(tallies.payments, [](const PaymentTally& a, const PaymentTally& b) {
    if (a.amount != b.amount) return a.amount > b.amount;
    return a.label < b.label;
  });
  for (PaymentTally& tally : tallies.payments) {
    report.payments.push_back(ReportPaymentRow{.mode_of_payment = std::move(tally.label),
                                               .service_provider = std::move(tally.service_provider),
                                               .bills = tally.bills,
                                               .amount = money_text(tally.amount, precision)});
  }

  struct CashierEntry {
    const std::string* user;
    const CashierTally* tally;
    pos::Decimal net;
  };
  std::vector<CashierEntry> cashiers;
  for (const auto& [user, tally] : tallies.cashiers) {
    // Refunds are negative, so adding them gives the net: 200.00 and -30.00 make 170.00. Should
    // the addition fail, the net falls back to the sales.
    cashiers.push_back(CashierEntry{&user, &tally, tally.sales.add(tally.refunds).value_or(tally.sales)});
  }
  std::ranges::stable_sort(cashiers, [](const CashierEntry& a, const CashierEntry& b) {
    if (a.net != b.net) return a.net > b.net;
    return *a.user < *b.user;
  });
  for (const CashierEntry& entry : cashiers) {
    // Needs the database, so a failed lookup ends the report; a user without a display name is
    // shown by the stored user value.
    TRY_ASSIGN(const std::optional<std::string> name, user_display_name(db, *entry.user));
    report.cashiers.push_back(ReportCashierRow{.user = *entry.user,
                                               .name = name.value_or(*entry.user),
                                               .bills = entry.tally->bills,
                                               .sales = money_text(entry.tally->sales, precision),
                                               .refunds_count = entry.tally->refunds_count,
                                               .refunds = money_text(entry.tally->refunds, precision),
                                               .net = money_text(entry.net, precision)});
  }
  return {};
}

}  // namespace

// Has three outcomes: missing or blank text is a success without a date, so the caller can apply
// its default; a valid date is returned; anything else is a validation error. The last day of year
// 9999 is refused as well, because its following day has a five-digit year.
Result<std::optional<year_month_day>> parse_report_date(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = pos::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  const auto date = report_date(trimmed);
  // Bills are read up to the posting date after the last: that date needs a
  // four-digit year too, or the range compares as no dates at all.
  if (!date || year_month_day{sys_days{*date} + days{1}}.year() > year{9999}) {
    return std::unexpected(RestaurantError(ErrorCode::validation, fmt::format("{}: not a date (YYYY-MM-DD)", trimmed)));
  }
  return *date;
}

Result<SalesRangeReport> build_sales_report(pos::Connection& db, const pos::Bootstrap& profile,
                                            const SalesReportRequest& request) {
  // The precision the report's amounts are written with. The bills' own precisions are used only
  // to turn minor units into decimals.
  const auto precision = static_cast<std::uint32_t>(std::clamp<std::int64_t>(profile.profile.currency_precision, 0, 6));
  const ReportSettings settings = report_settings(profile);
  const pos::Instant now = request.clock->now();
  const year_month_day today = local_date_time(profile, now, settings.day_start);
  // A single given date stands for both ends: only a last date of the 10th reports the 10th alone,
  // only a first date of the 3rd reports the 3rd alone, and no date at all reports today.
  const year_month_day first = request.date_from.value_or(request.date_to.value_or(today));
  const year_month_day last = request.date_to.value_or(first);
  if (last < first) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "The first business date is after the last"));
  }
  // Both ends count, so the difference is one less than the number of dates. Were the limit 31,
  // the 1st to the 31st would differ by 30 and pass, and one day more would be refused.
  if ((sys_days{last} - sys_days{first}).count() > kMaxReportDates - 1) {
    return std::unexpected(RestaurantError(ErrorCode::validation,
                                           fmt::format("A report covers at most {} business dates", kMaxReportDates)));
  }

  const PostingDates dates = posting_dates(first, last);
  TRY_ASSIGN(const std::vector<Bill> bills, read_bills(db, dates, first, last, settings.day_start));
  TRY_ASSIGN(const BillRows rows, read_bill_rows(db, bills, dates));
  TRY_ASSIGN(const std::vector<ItemGroup> groups, load_item_group_tree(db));
  std::map<std::string, std::string, std::less<>> group_names_ar;
  for (const ItemGroup& group : groups) {
    // Blank names are left out, so a category row carries no name rather than an empty one.
    if (group.name_ar && !pos::trim(*group.name_ar).empty())
      group_names_ar.insert_or_assign(group.name, *group.name_ar);
  }

  // Ordered by date, which gives the report's day rows their order. Entries appear on first use,
  // so a date without bills or voids has no row.
  std::map<year_month_day, SalesDayTotals> days;
  Breakdowns tallies;
  std::vector<ProviderSalesTally> provider_sales;
  // Runs by index because the place is needed to reach the bill's order and payments.
  for (std::size_t place = 0; place < bills.size(); ++place) {
    const Bill& bill = bills[place];
    add_bill(days[bill.business_date], {.is_return = bill.is_return,
                                        .total = bill.amount,
                                        .bill_discount = bill.bill_discount,
                                        .net_total = bill.net_total,
                                        .total_taxes = bill.total_taxes,
                                        .rounding = bill.rounding});

    const std::optional<ReportOrder>& order = rows.orders.orders[place];
    tally_provider(tallies, bill, order);
    const std::span<const LabelledMinor> payments = rows.payments.of(place);
    TRY(tally_payments(db, tallies, bill, order, payments, settings.provider_mode));
    // Asks whether some payment used the provider mode, so a bill with two such payments is
    // tallied once. It is passed with its whole amount, not just the part paid that way.
    if (settings.provider_mode && std::ranges::any_of(payments, [&](const LabelledMinor& payment) {
          return payment.label == *settings.provider_mode;
        })) {
      // The order's id is preferred, so bills linked to one order are passed under the same id; a
      // bill without an order stands under its own.
      tally_provider_sale(provider_sales, order ? order->source_platform.value_or("") : std::string(), bill.is_return,
                          bill.amount, bill.net_total, order ? order->local_id : bill.local_id);
    }
    tally_cashier(tallies, bill);
  }
  // This and the voids add to the days, so both must run before sum_of or the total would lack
  // them.
  TRY(tally_lines(db, tallies, bills, rows, dates, settings, days));
  TRY(tally_voids(db, profile, first, last, settings.day_start, days));

  SalesRangeReport report;
  const SalesDayTotals total = sum_of(days);
  // Moves strings out of the tallies, so nothing may read their providers or payments afterwards.
  TRY(breakdown_rows(db, tallies, group_names_ar, precision, report));
  TRY_ASSIGN(report.provider_sales, provider_sales_rows(std::move(provider_sales), db, precision));
  report.business_date_from = date_text(first);
  report.business_date_to = date_text(last);
  report.business_day_start = format_hh_mm(settings.day_start);
  report.today = date_text(today);
  // A time that can't be formatted leaves the field blank instead of failing the report.
  report.printed_at = format_local_time(now, &profile).value_or("");
  report.profile_name = profile.profile.name;
  report.device_name = request.device_name;
  report.device_short = request.device_short;
  report.currency = profile.profile.currency;
  report.precision = precision;
  // Tax on the bills marks the report as taxed even when the profile's template has no rows, and a
  // template with rows does so even when no tax was collected.
  report.taxed = !pos::tax_template_or_default(profile, std::nullopt).rows.empty() || !total.tax_total.is_zero();
  for (const auto& [date, day] : days) report.days.push_back(format_report_totals(day, date_text(date), precision));
  report.total = format_report_totals(total, "", precision);
  return report;
}

// Loads the profile from the local cache, then builds the report and its heading from that same
// profile.
Result<SalesReportBuilt> sales_report_job(pos::Connection& db, const SalesReportRequest& request) {
  auto cached = pos::Bootstrap::load_cached(db);
  // The two checks differ: the first is a failed read, converted from the core's error, and the
  // second a read that succeeded but found no profile, reported as not configured. Both must pass
  // before the double dereference below.
  if (!cached) return std::unexpected(RestaurantError::from_core(cached.error()));
  if (!*cached) return std::unexpected(RestaurantError(ErrorCode::not_configured, std::string(kNoOutletMessage)));
  TRY_ASSIGN(SalesRangeReport report, build_sales_report(db, **cached, request));
  return SalesReportBuilt{.report = std::move(report), .heading = pos::PrintCompany::from_bootstrap(**cached)};
}

}  // namespace restaurant
