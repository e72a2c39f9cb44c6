/*
 * Computes the pieces of a close report by filtering and summing payment rows and turning amounts
 * into texts. Cash selection goes through CashRule::counts and decimal sums through add_to, so
 * cash totals and cash mode names follow one rule. Decimals and minor units are kept exact until
 * money_text writes them. The functions keep no state, but CashRule holds views, so the payment
 * modes and the left-out name must outlive its use.
 */
#include "restaurant-core/src/records/reports/day_close_helpers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"

namespace restaurant {

void add_to(pos::Decimal& total, const pos::Decimal& amount) { total = total.add(amount).value_or(total); }

bool CashRule::counts(std::string_view mode) const {
  // The left-out mode is tested first, so it is not cash even when the outlet's payment modes
  // would count it.
  if (left_out && mode == *left_out) return false;
  return pos::counts_as_cash(modes, mode);
}

std::string money_text(std::int64_t minor, std::uint32_t precision) {
  // Precisions of 0..6 always take any minor amount; past 28 places none has a
  // text and zero is written.
  if (auto text = pos::minor_to_amount_text(minor, precision)) return *std::move(text);
  // The Decimal argument selects the other overload, so this does not call itself.
  return money_text(pos::Decimal(), precision);
}

std::string money_text(const pos::Decimal& amount, std::uint32_t precision) {
  return amount.to_fixed_string(precision);
}

pos::Decimal cash_total(std::span<const ModeDecimal> rows, const CashRule& rule) {
  pos::Decimal total;
  for (const ModeDecimal& row : rows) {
    if (rule.counts(row.mode)) add_to(total, row.amount);
  }
  return total;
}

pos::Decimal cash_total_of_texts(std::span<const pos::ShiftAmount> rows, const CashRule& rule) {
  pos::Decimal total;
  for (const pos::ShiftAmount& row : rows) {
    if (rule.counts(row.mode_of_payment)) add_to(total, parse_decimal_or_zero(row.amount));
  }
  return total;
}

std::vector<std::string> cash_mode_names(std::span<const ModeDecimal> rows, const CashRule& rule) {
  std::vector<std::string> names;
  for (const ModeDecimal& row : rows) {
    // A mode found in two cash rows is named twice; nothing is merged.
    if (rule.counts(row.mode)) names.push_back(row.mode);
  }
  return names;
}

std::vector<NamedText> amount_rows_except(std::span<const ModeMinor> rows, std::optional<std::string_view> except,
                                          std::uint32_t precision) {
  std::vector<NamedText> out;
  for (const ModeMinor& row : rows) {
    // Without an exception every row is kept, including one whose mode is empty.
    if (except && row.mode == *except) continue;
    out.emplace_back(row.mode, money_text(row.amount_minor, precision));
  }
  return out;
}

std::optional<std::vector<NamedText>> named_texts_except(const std::optional<std::vector<pos::ShiftAmount>>& entries,
                                                         std::string_view except) {
  // Keeps two cases apart: no list stays none, while a list whose entries are all left out becomes
  // an empty list.
  if (!entries) return std::nullopt;
  std::vector<NamedText> out;
  for (const pos::ShiftAmount& entry : *entries) {
    if (entry.mode_of_payment != except) out.emplace_back(entry.mode_of_payment, entry.amount);
  }
  return out;
}

std::vector<std::string> rename_mode(std::vector<std::string> modes, std::string_view name,
                                     std::string_view replacement) {
  for (std::string& mode : modes) {
    // Names are replaced in place, so the order is kept. If the replacement is already in the
    // list, it then appears twice.
    if (mode == name) mode = replacement;
  }
  return modes;
}

std::vector<DailyRow> daily_rows(const std::map<std::chrono::year_month_day, DayCount>& days, std::uint32_t precision) {
  std::vector<DailyRow> rows;
  rows.reserve(days.size());
  // The map runs in date order, so the rows come out earliest first. A day without an entry gets
  // no row, not a row of zero.
  for (const auto& [date, day] : days) {
    rows.push_back(DailyRow{
        .date = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                            static_cast<unsigned>(date.day())),
        .amount = money_text(day.amount_minor, precision),
        .count = day.count,
    });
  }
  return rows;
}

std::vector<ReportItemRow> printable_item_rows(std::span<const ItemSalesRow> rows, std::uint32_t precision) {
  std::vector<ReportItemRow> out;
  out.reserve(rows.size());
  for (const ItemSalesRow& row : rows) {
    out.push_back(ReportItemRow{.key = row.key,
                                .name = row.name,
                                .name_ar = row.name_ar,
                                .qty = row.qty.to_normalized_string(),
                                .amount = money_text(row.amount_minor, precision)});
  }
  return out;
}

// Gathers a shift's House Account figures. Sales and returned goods come from the summary's
// on_account part, receipts from its received list and refunds from the caller, so the section can
// exist even when on_account is missing.
std::optional<OnAccountSection> on_account_section(const pos::ShiftSummaryView& summary, std::uint32_t precision,
                                                   const CashRule& rule, const ReturnRefunds& returns) {
  const std::optional<pos::ShiftOnAccount>& on_account = summary.on_account;
  const pos::Decimal sales = on_account ? parse_decimal_or_zero(on_account->sales_amount) : pos::Decimal();
  const pos::Decimal returned = on_account ? parse_decimal_or_zero(on_account->returned_amount) : pos::Decimal();
  const std::uint32_t sales_count = on_account ? on_account->sales_count : 0;

  std::vector<ModeDecimal> received;
  for (const pos::ShiftAmount& entry : summary.received) {
    const pos::Decimal amount = parse_decimal_or_zero(entry.amount);
    // Zero amounts, and texts that do not read and so count as zero, are dropped here. They
    // therefore neither print a line nor keep an otherwise empty section alive.
    if (!amount.is_zero()) received.push_back(ModeDecimal{.mode = entry.mode_of_payment, .amount = amount});
  }
  const auto position = [&](const ModeDecimal& line) {
    // A mode that is not in the expected list gets the list's size as its position, which places
    // it after the listed ones.
    const auto found = std::ranges::find(summary.expected, line.mode, &pos::ShiftAmount::mode_of_payment);
    return static_cast<std::size_t>(found - summary.expected.begin());
  };
  // The stable sort keeps the received order among unlisted modes. With Cash and Card expected,
  // receipts of Card, Voucher, Cash become Cash, Card, Voucher.
  std::ranges::stable_sort(received, {}, position);

  if (sales_count == 0 && sales.is_zero() && received.empty() && returns.count == 0 && returned.is_zero() &&
      returns.refunded.is_zero()) {
    return std::nullopt;
  }
  // The cash figure is summed from the unrounded amounts and rounded once, so it can differ in the
  // last digit from the sum of the printed lines. The receipt count is the summary's own when
  // on_account is present, else the number of lines kept above.
  OnAccountSection section{
      .sales_amount = money_text(sales, precision),
      .received = {},
      .cash_received = money_text(cash_total(received, rule), precision),
      .returned_amount = money_text(returned.abs(), precision),
      .refunded = money_text(returns.refunded.abs(), precision),
      .sales_count = sales_count,
      .received_count = on_account ? on_account->received_count : static_cast<std::uint32_t>(received.size()),
      .returns_count = returns.count,
  };
  for (const ModeDecimal& line : received) section.received.emplace_back(line.mode, money_text(line.amount, precision));
  return section;
}

std::string business_date_or_local(const std::optional<std::string>& date, pos::Instant instant,
                                   const pos::Bootstrap* profile) {
  // A given date is returned as it stands, without checking its form; even an empty text counts as
  // given.
  if (date) return *date;
  std::optional<std::string_view> zone;
  // The zone is a view into the profile, which has to stay alive until the date text is made.
  if (profile != nullptr && profile->site_timezone) zone = *profile->site_timezone;
  return pos::local_date_text(zone, instant);
}

std::string format_hh_mm(std::uint64_t seconds) {
  // Left-over seconds are cut off, not rounded: 90061 seconds give 25 hours and 1501 minutes, 1
  // after the remainder, so "25:01".
  return fmt::format("{:02}:{:02}", seconds / 3600, seconds / 60 % 60);
}

std::optional<std::string> json_key_text(const pos::JsonValue& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  const pos::JsonValue* member = value.find(key);
  // A number or null under the key gives none, the same as a missing key; no value is converted to
  // text.
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->as_string();
}

BillTotals bill_totals(std::span<const ProviderSalesRow> rows) {
  BillTotals totals;
  for (const ProviderSalesRow& row : rows) {
    totals.bills += row.bills;
    // A row whose amount does not read still adds its bills, so the count can include bills that
    // the amount does not.
    add_to(totals.amount, parse_decimal_or_zero(row.amount));
  }
  return totals;
}

}  // namespace restaurant
