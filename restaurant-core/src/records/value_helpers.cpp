/*
 * Turns loosely shaped inputs into values the services can use directly: texts into decimals, day
 * totals into report rows, a server's message list into one plain text, and names into display
 * texts or filtered lists. The functions share no state, and two file-local helpers do the JSON
 * reading for the rest. Input that does not fit is not an error here: it becomes zero, none or the
 * name itself, or it is left out.
 */
#include "restaurant-core/src/records/value_helpers.hpp"

#include <algorithm>

#include "pos-core/src/base/html_text.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/parse.hpp"

namespace restaurant {
namespace {

// The pointer reaches into `value` and must not outlive it; null stands for a value that is no
// object, a missing member or a member that is not a text.
const std::string* string_member(const pos::JsonValue& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const pos::JsonValue* member = value.find(key);
  return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

// The message a server's list entry carries, before tags are stripped.
std::optional<std::string> entry_message(const pos::JsonValue& entry) {
  if (const std::string* message = string_member(entry, "message")) return *message;
  if (!entry.is_string()) return std::nullopt;
  auto parsed = pos::parse_json(entry.as_string());
  // A text that is not JSON is the message itself, while one that parses without a "message" text,
  // such as "5", gives none.
  if (!parsed) return entry.as_string();
  if (const std::string* message = string_member(*parsed, "message")) return *message;
  return std::nullopt;
}

}  // namespace

pos::Decimal parse_decimal_or_zero(std::string_view text) {
  return pos::Decimal::parse(pos::trim(text)).value_or(pos::Decimal());
}

// Refunds are added, so they must come in with their sign. With 0 places, sales of 10.4 and
// refunds of -0.8 give a net of 9.6, written "10", although the rounded columns "10" and "-1"
// would add up to 9.
SalesReportDayRow format_report_totals(const SalesDayTotals& totals, std::string_view date, std::uint32_t places) {
  const auto text = [places](const pos::Decimal& amount) { return amount.to_fixed_string(places); };
  // Amounts of one day sit far inside the decimal range, so the sum is exact.
  const pos::Decimal net_total = totals.sales_total.add(totals.refunds_total).value_or(totals.sales_total);
  return SalesReportDayRow{
      .date = std::string(date),
      .bills = totals.bills,
      .gross = text(totals.gross),
      .discounts = text(totals.discounts),
      .service_charge = text(totals.service_charge),
      .tips = text(totals.tips),
      .net_sales = text(totals.net_sales),
      .tax_total = text(totals.tax_total),
      .rounding = text(totals.rounding),
      .sales_total = text(totals.sales_total),
      .refunds_count = totals.refunds_count,
      .refunds_total = text(totals.refunds_total),
      .net_total = text(net_total),
      .voids_count = totals.voids_count,
      .voids_amount = text(totals.voids_amount),
  };
}

std::optional<std::string> first_server_message(std::span<const pos::JsonValue> messages) {
  for (const pos::JsonValue& entry : messages) {
    auto message = entry_message(entry);
    if (!message) continue;
    // The emptiness test runs on the stripped text, so an entry with nothing left after stripping
    // gives way to the next one.
    std::string text = pos::strip_html_tags(*message);
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

std::optional<std::string> first_known_item_group(std::span<const pos::JsonValue> values,
                                                  std::span<const ItemGroup> groups) {
  for (const pos::JsonValue& value : values) {
    const std::string* taken = nullptr;
    if (value.is_string()) {
      taken = &value.as_string();
    } else if (value.is_object()) {
      taken = string_member(value, "item_group");
      // "name" is read only when "item_group" is missing or not a text; an "item_group" text that
      // matches no group does not fall back to it.
      if (taken == nullptr) taken = string_member(value, "name");
    }
    if (taken == nullptr) continue;
    const std::string_view name = pos::trim(*taken);
    if (std::ranges::any_of(groups, [&](const ItemGroup& group) { return group.name == name; })) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

std::vector<std::string> other_cash_modes(std::span<const pos::BootstrapPayment> modes,
                                          std::optional<std::string_view> excluded) {
  std::vector<std::string> names;
  for (const pos::BootstrapPayment& mode : modes) {
    if (excluded && mode.mode_of_payment == *excluded) continue;
    // The cash test gets the full list, the excluded mode too, so excluding one does not change
    // how the others are judged.
    if (pos::counts_as_cash(modes, mode.mode_of_payment)) names.push_back(mode.mode_of_payment);
  }
  return names;
}

std::vector<std::string> names_in_list(std::span<const std::string> names, std::span<const std::string> known) {
  std::vector<std::string> found;
  // Repeats are kept: "a", "b", "a" against a known "a" gives "a", "a".
  for (const std::string& name : names) {
    if (std::ranges::find(known, name) != known.end()) found.push_back(name);
  }
  return found;
}

std::string display_name(std::string_view name, const NamedRecordTable& records) {
  const auto found = records.find(name);
  return found == records.end() ? std::string(name) : found->second.display;
}

std::pair<std::int64_t, std::string> display_sort_key(std::string_view name, const NamedRecordTable& records) {
  const auto found = records.find(name);
  // A name without a record sorts by its own text among the records of order 0, after any negative
  // order.
  if (found == records.end()) return {0, std::string(name)};
  return {found->second.sort_order, found->second.display};
}

}  // namespace restaurant
