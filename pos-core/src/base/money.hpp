#pragma once

// Money as the user sees and types it: currency precisions, minor units,
// formatted amounts, and the checks of typed amounts and free text fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"

namespace pos {

// How one currency's amounts are shown.
struct CurrencyRules {
  std::string currency;               // the code, trimmed
  std::optional<std::string> symbol;  // absent for a currency other than the profile's
  bool symbol_on_right = false;
  std::string number_format;    // such as "#,###.##" or "#.###,##"; may be empty
  std::uint32_t precision = 0;  // decimals shown
};

// Currencies are written with 0 to 6 decimals.
inline constexpr std::uint32_t kMaxCurrencyPrecision = 6;

// A precision money may be written at; any other is the validation error
// "Unsupported currency precision", never a silent rescale.
Result<std::uint32_t> writable_currency_precision(std::int64_t precision);

// A stored precision held to 0..6, for reading rows and profiles.
std::uint32_t held_currency_precision(std::int64_t precision);

// A checked decimal result; "amount out of range" (validation) when the
// figure left the decimal's range.
Result<Decimal> amount_in_range(std::expected<Decimal, DecimalError> value);

// The amount rounded ties-to-even to `precision` places, as an integer count
// of minor units: 12.345 at 2 gives 1234.
Result<std::int64_t> to_minor_units(const Decimal& amount, std::uint32_t precision);

// Minor units written with exactly `precision` decimals: 1250 at 2 is "12.50",
// -5 at 3 is "-0.005". None for none, and for a precision past 28 places.
std::optional<std::string> minor_to_amount_text(std::optional<std::int64_t> minor, std::uint32_t precision);

// Minor units as an exact decimal text with exactly `precision` decimals
// (callers keep to 0..28), a minus sign before a negative amount: 1234 at 2
// is "12.34", -5 at 2 "-0.05", INT64_MIN at 2 "-92233720368547758.08".
std::string format_minor(std::int64_t minor, std::uint32_t precision);

// The amount at the currency's precision, grouped as its number format says,
// with the symbol (or else the code) before or after it: "JD -1,234,567.89".
std::string format_amount(const Decimal& amount, const CurrencyRules& rules);

// A number typed into a field: optional sign, digits and one point, white
// space around it allowed. The written scale is kept.
Result<Decimal> parse_decimal_field(std::string_view text, std::string_view label);

// As parse_decimal_field, refusing more than `max_decimals` significant decimals.
Result<Decimal> parse_amount_text(std::string_view text, std::string_view label, std::uint32_t max_decimals);

// A free text field, trimmed; absent when absent or blank. Refuses control
// characters other than line feeds, text that is not UTF-8, and more than
// `max_chars` code points.
Result<std::optional<std::string>> check_text_field(const std::optional<std::string>& text, std::string_view label,
                                                    std::uint32_t max_chars);

}  // namespace pos
