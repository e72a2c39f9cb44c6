#pragma once

// Small value rules the restaurant services share: decimals from texts, the
// rows of a sales report, messages out of server answers, and lookups over
// lists of names and named records.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {

// The trimmed text as a decimal; 0 for anything else, the empty text included.
pos::Decimal parse_decimal_or_zero(std::string_view text);

// One business day's sales figures before rounding.
struct SalesDayTotals {
  std::uint32_t bills = 0;
  pos::Decimal gross{};
  pos::Decimal discounts{};
  pos::Decimal service_charge{};
  pos::Decimal tips{};
  pos::Decimal net_sales{};
  pos::Decimal tax_total{};
  pos::Decimal rounding{};
  pos::Decimal sales_total{};
  std::uint32_t refunds_count = 0;
  pos::Decimal refunds_total{};
  std::uint32_t voids_count = 0;
  pos::Decimal voids_amount{};
};

// One day of a sales report as the interface gets it; amounts are texts with
// exactly the currency's decimals.
struct SalesReportDayRow {
  std::string date{};
  std::uint32_t bills = 0;
  std::string gross{};
  std::string discounts{};
  std::string service_charge{};
  std::string tips{};
  std::string net_sales{};
  std::string tax_total{};
  std::string rounding{};
  std::string sales_total{};
  std::uint32_t refunds_count = 0;
  std::string refunds_total{};
  std::string net_total{};
  std::uint32_t voids_count = 0;
  std::string voids_amount{};

  bool operator==(const SalesReportDayRow&) const = default;
};

// Each amount rounded (ties to even) to `places` and written with exactly that
// many decimals; the net total is sales plus refunds, added before rounding.
SalesReportDayRow format_report_totals(const SalesDayTotals& totals, std::string_view date, std::uint32_t places);

// The first non-empty message of a server's message list, tags stripped: an
// object's "message" text, or a text that holds such an object as JSON, or a
// text that is not JSON at all.
std::optional<std::string> first_server_message(std::span<const pos::JsonValue> messages);

// The first value naming one of the groups: a text as it is, an object's
// "item_group" text, else its "name" text; trimmed before it is compared.
std::optional<std::string> first_known_item_group(std::span<const pos::JsonValue> values,
                                                  std::span<const ItemGroup> groups);

// The payment modes, in order, that count as cash, without the excluded one.
std::vector<std::string> other_cash_modes(std::span<const pos::BootstrapPayment> modes,
                                          std::optional<std::string_view> excluded);

// The names of the first list that the second also holds, in the first's order.
std::vector<std::string> names_in_list(std::span<const std::string> names, std::span<const std::string> known);

// What a name shows and where it sorts, for names that lead to a record.
struct NamedRecord {
  std::string display{};
  std::int64_t sort_order = 0;

  bool operator==(const NamedRecord&) const = default;
};

using NamedRecordTable = std::map<std::string, NamedRecord, std::less<>>;

// The display text of the name's record, or the name itself without one.
std::string display_name(std::string_view name, const NamedRecordTable& records);

// The record's sort order (0 without a record) and display_name; lists order
// by the number, then by the text.
std::pair<std::int64_t, std::string> display_sort_key(std::string_view name, const NamedRecordTable& records);

}  // namespace restaurant
