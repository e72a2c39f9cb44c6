#pragma once

// The small computations of a shift's or a day's close report: cash totals
// over payment modes, money texts of report rows, the House Account section
// of a shift, and texts of times and dates. Decimal texts that do not read
// count as 0; nothing here fails.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "restaurant-core/src/records/reports/shift_views.hpp"

namespace restaurant {

// Which payments count as cash in a report: the modes that count as cash for
// the outlet's payment modes, less one left out (the House Account mode, say).
struct CashRule {
  std::span<const pos::BootstrapPayment> modes{};
  std::optional<std::string_view> left_out{};

  bool counts(std::string_view mode) const;
};

// Adds a report amount to a running total. Report sums sit far inside the
// decimal range; one that left it would keep the total as it was.
void add_to(pos::Decimal& total, const pos::Decimal& amount);

// The amount at `precision` as a money text: 1234 at 2 is "12.34".
std::string money_text(std::int64_t minor, std::uint32_t precision);
// Rounded ties to even and written with exactly `precision` decimals.
std::string money_text(const pos::Decimal& amount, std::uint32_t precision);

struct ModeDecimal {
  std::string mode{};
  pos::Decimal amount{};
};

struct ModeMinor {
  std::string mode{};
  std::int64_t amount_minor = 0;
};

using NamedText = std::pair<std::string, std::string>;

pos::Decimal cash_total(std::span<const ModeDecimal> rows, const CashRule& rule);
pos::Decimal cash_total_of_texts(std::span<const pos::ShiftAmount> rows, const CashRule& rule);
// The cash rows' modes in row order.
std::vector<std::string> cash_mode_names(std::span<const ModeDecimal> rows, const CashRule& rule);

// The rows of other modes than `except` (all when none), as money texts.
std::vector<NamedText> amount_rows_except(std::span<const ModeMinor> rows, std::optional<std::string_view> except,
                                          std::uint32_t precision);
// The entries named otherwise than `except`; none without a list.
std::optional<std::vector<NamedText>> named_texts_except(const std::optional<std::vector<pos::ShiftAmount>>& entries,
                                                         std::string_view except);

std::vector<std::string> rename_mode(std::vector<std::string> modes, std::string_view name,
                                     std::string_view replacement);

struct DayCount {
  std::uint32_t count = 0;
  std::int64_t amount_minor = 0;
};

struct DailyRow {
  std::string date{};  // %Y-%m-%d
  std::string amount{};
  std::uint32_t count = 0;

  bool operator==(const DailyRow&) const = default;
};

std::vector<DailyRow> daily_rows(const std::map<std::chrono::year_month_day, DayCount>& days, std::uint32_t precision);

// One item's sales in a report period.
struct ItemSalesRow {
  std::string key{};
  std::string name{};
  std::optional<std::string> name_ar{};
  pos::Decimal qty{};
  std::int64_t amount_minor = 0;
};

// The rows for printing: the quantity normalised ("1.5", "2"), the amount
// as a money text.
std::vector<ReportItemRow> printable_item_rows(std::span<const ItemSalesRow> rows, std::uint32_t precision);

// The returns of a shift that concern a House Account, and what they paid
// back in cash.
struct ReturnRefunds {
  std::uint32_t count = 0;
  pos::Decimal refunded{};
};

struct OnAccountSection {
  std::string sales_amount{};
  std::vector<NamedText> received{};  // mode, money text
  std::string cash_received{};
  std::string returned_amount{};  // without its sign
  std::string refunded{};         // without its sign
  std::uint32_t sales_count = 0;
  std::uint32_t received_count = 0;
  std::uint32_t returns_count = 0;

  bool operator==(const OnAccountSection&) const = default;
};

// None when the shift saw no House Account sale, receipt, return or refund.
std::optional<OnAccountSection> on_account_section(const pos::ShiftSummaryView& summary, std::uint32_t precision,
                                                   const CashRule& rule, const ReturnRefunds& returns);

// The given date, else the instant's local date in the outlet's zone: the
// profile's site zone, the computer's when there is no known one.
std::string business_date_or_local(const std::optional<std::string>& date, pos::Instant instant,
                                   const pos::Bootstrap* profile);

// "HH:MM" of a duration: hours not wrapped at 24, two digits at least.
std::string format_hh_mm(std::uint64_t seconds);

// The key's text exactly as stored, when the value is an object holding one.
std::optional<std::string> json_key_text(const pos::JsonValue& value, std::string_view key);

struct BillTotals {
  std::uint64_t bills = 0;
  pos::Decimal amount{};

  bool operator==(const BillTotals&) const = default;
};

// The providers' bills and amounts summed; an amount text that does not read
// counts as 0.
BillTotals bill_totals(std::span<const ProviderSalesRow> rows);

}  // namespace restaurant
