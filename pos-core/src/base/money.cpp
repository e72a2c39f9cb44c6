/*
 * Converts amounts between exact decimals, integer minor units and text, and answers input it
 * cannot accept with validation errors. Formatting first rounds and writes the amount as plain
 * text with '.' and '-'; read_pattern then turns the number format into marks and group lengths,
 * and apply_pattern lays them over the digits by string work alone, so grouping cannot change the
 * figure. Typed numbers pass a length and character screen before the decimal parser sees them,
 * and parse_amount_text adds its limit on decimals to that.
 */
#include "pos-core/src/base/money.hpp"

#include <algorithm>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"

namespace pos {
namespace {

// The marks a number format asks for. Group lengths are never zero: they come
// from runs of '#'.
struct NumberPattern {
  std::string_view decimal_mark = ".";
  std::string_view group_separator;  // empty: no grouping
  std::size_t first_group = 0;       // the rightmost group
  std::size_t next_group = 0;        // every group left of it
};

// Nothing when the pattern is not one to follow, and the plain text is shown.
std::optional<NumberPattern> read_pattern(std::string_view format) {
  const std::string_view pattern = trim(format);
  if (pattern.empty() || pattern.front() != '#') return std::nullopt;

  std::vector<std::size_t> runs;
  std::vector<std::string_view> separators;
  for (std::size_t i = 0; i < pattern.size();) {
    const std::size_t start = i;
    if (pattern[i] == '#') {
      while (i < pattern.size() && pattern[i] == '#') ++i;
      runs.push_back(i - start);
    } else {
      while (i < pattern.size() && pattern[i] != '#') ++i;
      separators.push_back(pattern.substr(start, i - start));
    }
  }
  // Runs and separators alternate from a leading '#', so the counts differ only when the pattern
  // ends in a separator, as "#,###." does.
  if (runs.size() != separators.size() + 1) return std::nullopt;

  NumberPattern result;
  if (separators.empty()) return result;
  // A single separator is ambiguous: before exactly three '#' it groups ("#.###" groups by '.' and
  // takes ',' as decimal mark), otherwise it is the decimal mark ("#.##").
  if (separators.size() == 1 && runs[1] == 3) {
    result.group_separator = separators[0];
    result.decimal_mark = separators[0] == "." ? "," : ".";
  } else {
    // The last separator and run are the decimal mark and places.
    result.decimal_mark = separators.back();
    separators.pop_back();
    runs.pop_back();
    if (!separators.empty()) result.group_separator = separators.front();
  }
  if (runs.size() >= 2) {
    result.first_group = runs.back();
    // "#,##,###.##" leaves the runs 1, 2, 3, so the first group is 3 and the next ones 2. With two
    // runs the left one is only the open-ended lead, so the right one's length repeats.
    result.next_group = runs.size() == 2 ? runs.back() : runs[runs.size() - 2];
  }
  return result;
}

std::string apply_pattern(std::string_view plain, const NumberPattern& pattern) {
  std::string out;
  // The sign is set aside so that it does not count as a digit; otherwise "-123" in threes would
  // come out as "-,123".
  if (!plain.empty() && plain.front() == '-') {
    out += '-';
    plain.remove_prefix(1);
  }
  const std::size_t point = plain.find('.');
  const std::string_view whole = plain.substr(0, point);

  if (pattern.group_separator.empty()) {
    out += whole;
  } else {
    std::vector<std::string_view> groups;  // right to left
    std::size_t end = whole.size();
    // The strict comparison leaves at least one digit for the lead, so "123" gets no separator in
    // front. With groups 3 then 2, "12345678" yields 678, 45, 23 and the lead 1: "1,23,45,678".
    for (std::size_t length = pattern.first_group; end > length; length = pattern.next_group) {
      groups.push_back(whole.substr(end - length, length));
      end -= length;
    }
    out += whole.substr(0, end);
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
      out += pattern.group_separator;
      out += *group;
    }
  }
  if (point != std::string_view::npos) {
    out += pattern.decimal_mark;
    out += plain.substr(point + 1);
  }
  return out;
}

}  // namespace

Result<std::uint32_t> writable_currency_precision(std::int64_t precision) {
  if (precision < 0 || precision > kMaxCurrencyPrecision) {
    return std::unexpected(CoreError::validation("Unsupported currency precision"));
  }
  return static_cast<std::uint32_t>(precision);
}

// Clamped at 64 bits before narrowing, so -1 reads as 0 and 9 as 6, where
// writable_currency_precision would refuse both.
std::uint32_t held_currency_precision(std::int64_t precision) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(precision, 0, kMaxCurrencyPrecision));
}

Result<Decimal> amount_in_range(std::expected<Decimal, DecimalError> value) {
  if (!value) return std::unexpected(CoreError::validation("amount out of range"));
  return *value;
}

Result<std::int64_t> to_minor_units(const Decimal& amount, std::uint32_t precision) {
  const auto out_of_range = [] { return std::unexpected(CoreError::validation("amount out of range")); };
  const Decimal rounded = amount.round_dp(precision);
  // Zero leaves early because it fits at any precision, while the limit on appended zeros below
  // holds only for non-zero amounts.
  if (rounded.is_zero()) return 0;
  // Appended zeros are counted here rather than held: past 19 of them any
  // non-zero amount is beyond 64 bits, and the decimal could not hold them.
  const std::uint32_t zeros = precision - rounded.scale();
  constexpr uint128 kLimit = uint128{1} << 63;
  uint128 magnitude = rounded.coefficient();
  // Checked before multiplying: at most 2^63 times 10^18 stays below 2^128, so the loop cannot
  // wrap. 12.5 at 2 has coefficient 125 and one zero to append, giving 1250.
  if (zeros > 18 || magnitude > kLimit) return out_of_range();
  for (std::uint32_t i = 0; i < zeros; ++i) magnitude *= 10;
  // The negative side reaches one unit further, to INT64_MIN; the negation below is done in 128
  // bits because 2^63 has no positive int64_t.
  if (magnitude > (rounded.is_negative() ? kLimit : kLimit - 1)) return out_of_range();
  const auto value = static_cast<int128>(magnitude);
  return static_cast<std::int64_t>(rounded.is_negative() ? -value : value);
}

std::optional<std::string> minor_to_amount_text(std::optional<std::int64_t> minor, std::uint32_t precision) {
  if (!minor || precision > Decimal::kMaxScale) return std::nullopt;
  return format_minor(*minor, precision);
}

std::string format_minor(std::int64_t minor, std::uint32_t precision) {
  // The magnitude as unsigned, so that INT64_MIN has one too.
  const std::uint64_t magnitude =
      minor < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
  std::string digits = fmt::format("{}", magnitude);
  // Pads to one digit more than the decimals, so that a digit stands before the point: -5 at 2
  // goes "5", "005", "0.05", "-0.05".
  if (digits.size() <= precision) digits.insert(0, precision + 1 - digits.size(), '0');
  if (precision > 0) digits.insert(digits.size() - precision, 1, '.');
  if (minor < 0) digits.insert(0, 1, '-');
  return digits;
}

std::string format_amount(const Decimal& amount, const CurrencyRules& rules) {
  const std::string plain = amount.to_fixed_string(rules.precision);
  const auto pattern = read_pattern(rules.number_format);
  const std::string number = pattern ? apply_pattern(plain, *pattern) : plain;

  // An empty symbol counts as absent and falls back to the code; with both empty the number stands
  // alone, without a stray space.
  const std::string_view label =
      rules.symbol && !rules.symbol->empty() ? std::string_view(*rules.symbol) : std::string_view(rules.currency);
  if (label.empty()) return number;
  return rules.symbol_on_right ? fmt::format("{} {}", number, label) : fmt::format("{} {}", label, number);
}

Result<Decimal> parse_decimal_field(std::string_view text, std::string_view label) {
  const std::string_view trimmed = trim(text);
  // The length is in bytes after trimming; this message leaves the text out, unlike the later
  // refusals, which quote it.
  if (trimmed.empty() || trimmed.size() > 32) {
    return std::unexpected(CoreError::validation(fmt::format("{}: invalid number", label)));
  }
  const auto refused = [&] {
    return std::unexpected(CoreError::validation(fmt::format("{}: invalid number \"{}\"", label, trimmed)));
  };
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    // This stops exponents and inner signs; a second point or a missing digit gets through and is
    // refused by Decimal::parse.
    const bool accepted = (c >= '0' && c <= '9') || c == '.' || (i == 0 && (c == '+' || c == '-'));
    if (!accepted) return refused();
  }
  const auto value = Decimal::parse(trimmed);
  if (!value) return refused();
  return *value;
}

Result<Decimal> parse_amount_text(std::string_view text, std::string_view label, std::uint32_t max_decimals) {
  auto value = parse_decimal_field(text, label);
  // Counted without trailing zeros, so "1.500" passes a limit of 1, yet the value returned keeps
  // its three places.
  if (value && value->normalized().scale() > max_decimals) {
    return std::unexpected(CoreError::validation(fmt::format("{}: more than {} decimals", label, max_decimals)));
  }
  return value;
}

Result<std::optional<std::string>> check_text_field(const std::optional<std::string>& text, std::string_view label,
                                                    std::uint32_t max_chars) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim(*text);
  if (trimmed.empty()) return std::nullopt;

  std::size_t count = 0;
  // next_code_point moves i while count goes up once per code point, so the limit is in
  // characters, not bytes. It is compared after the full scan, so an unacceptable character is
  // reported before excess length.
  for (std::size_t i = 0; i < trimmed.size(); ++count) {
    const auto c = next_code_point(trimmed, i);
    if (!c || (*c != '\n' && is_control_char(*c))) {
      return std::unexpected(CoreError::validation(fmt::format("{} contains characters that cannot be kept", label)));
    }
  }
  if (count > max_chars) {
    return std::unexpected(CoreError::validation(fmt::format("{} is longer than {} characters", label, max_chars)));
  }
  return std::string(trimmed);
}

}  // namespace pos
