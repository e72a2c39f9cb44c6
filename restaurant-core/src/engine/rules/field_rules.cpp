/*
 * Reads single JSON values into typed ones. Each reader gives the value, none when nothing was
 * sent, or a validation failure that opens with the caller's label. What counts as nothing
 * differs: absent and null do for every optional reader, whitespace only for texts, ids and
 * decimals, and the empty string also for times and choices. Ids share read_id whether they stand
 * alone or in a list, decimals are brought to one shape before parsing, and times are parsed and
 * written out again.
 */
#include "restaurant-core/src/engine/rules/field_rules.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/rfc3339.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/json/write.hpp"

namespace restaurant {

namespace {

// Applies to the trimmed text of a decimal sent as a string, sign and point included.
constexpr std::size_t kMaxDecimalChars = 32;

bool is_absent_or_null(FieldValue value) { return value == nullptr || value->is_null(); }

// The first character must be a letter or digit, so "a:1" passes while ":a" and "-1" fail. Every
// accepted character is one byte, so the size in bytes is also the length in characters. The test
// for empty text must come before front().
bool is_id(std::string_view text) {
  if (text.empty() || text.size() > kMaxIdChars || !pos::is_ascii_alnum(text.front())) return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return pos::is_ascii_alnum(c) || c == '.' || c == '_' || c == ':' || c == '-'; });
}

std::string id_message(std::string_view label) {
  return fmt::format("{} must be an id of letters, digits, '.', '_', ':' or '-' (at most {})", label, kMaxIdChars);
}

// The trimmed id, none when blank, or the failure message for `label`. The
// label is a callable so list elements build theirs only when they fail.
template <class Label>
EngineResult<std::optional<std::string_view>> read_id(FieldValue value, const Label& label, bool required) {
  if (is_blank(value)) {
    if (required) return invalid("{} is required", label());
    return std::nullopt;
  }
  // Only strings can be ids: the number 42 is refused, the text "42" is accepted. The returned
  // view points into the JSON value, so callers copy it before that value goes away.
  if (value->is_string()) {
    const std::string_view id = pos::trim(value->as_string());
    if (is_id(id)) return id;
  }
  return std::unexpected(EngineError::validation(id_message(label())));
}

std::optional<std::int64_t> integer_text(std::string_view text) {
  const std::size_t digits_from = !text.empty() && text.front() == '-' ? 1 : 0;
  // One test covers both the empty text and a lone "-".
  if (text.size() == digits_from) return std::nullopt;
  if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits_from), text.end(), pos::is_ascii_digit)) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number outside the 64-bit range gives an error code and so none, like text that is not a
  // number. "-12" gives -12 and "007" gives 7; "+5" was already refused by the digit test.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// [+-] digits [. digits] with a digit on at least one side of the point,
// written out as Decimal::parse reads it: no '+', a digit on both sides.
// False when the text has another shape.
bool normalised_decimal(std::string_view text, std::string& out) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text.front() == '-';
  if (negative || (!text.empty() && text.front() == '+')) ++i;
  const std::size_t int_from = i;
  while (i < text.size() && pos::is_ascii_digit(text[i])) ++i;
  const std::string_view whole = text.substr(int_from, i - int_from);
  std::string_view fraction;
  bool point = false;
  if (i < text.size() && text[i] == '.') {
    point = true;
    const std::size_t frac_from = ++i;
    while (i < text.size() && pos::is_ascii_digit(text[i])) ++i;
    fraction = text.substr(frac_from, i - frac_from);
  }
  // Refuses leftovers, such as the "e3" of "1e3" or the second point of "1.2.3", and text without
  // a digit, such as "-" or ".". `out` is untouched when this returns false.
  if (i != text.size() || (whole.empty() && fraction.empty())) return false;

  // "+.5" becomes "0.5", "-5." becomes "-5.0" and "12" stays "12".
  out.clear();
  if (negative) out += '-';
  if (whole.empty()) {
    out += '0';
  } else {
    out += whole;
  }
  if (point) {
    out += '.';
    if (fraction.empty()) {
      out += '0';
    } else {
      out += fraction;
    }
  }
  return true;
}

// Reads the shapes "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%dT%H:%M:%S" and
// "%Y-%m-%dT%H:%M" as a strptime-style parser would: one or two digits per
// field after the year, each in its range.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Moves on only when the character matches, so a caller can try one literal after another, as
  // with 'T' and 't'.
  bool literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // Takes as many digits as max_width allows and tells whether there were at least min_width. With
  // widths 1 and 2, "123" yields 12 and leaves the 3 for the next step to refuse. Digits stay
  // consumed on failure, so the caller has to give up then. The widths used here are at most 4,
  // which keeps the value within int.
  bool number(std::size_t min_width, std::size_t max_width, int& out) {
    std::size_t n = 0;
    int value = 0;
    while (n < max_width && pos_ < text_.size() && pos::is_ascii_digit(text_[pos_])) {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      ++n;
    }
    out = value;
    return n >= min_width;
  }
  // Skips a fraction of any length without computing its value; false when no digit follows.
  bool digits() {
    const std::size_t from = pos_;
    while (pos_ < text_.size() && pos::is_ascii_digit(text_[pos_])) ++pos_;
    return pos_ > from;
  }
  bool done() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Lets field_time tell a time that lacks only its zone from one that is malformed.
bool is_zoneless_time(std::string_view text) {
  Scanner scan(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!scan.number(4, 4, y) || !scan.literal('-') || !scan.number(1, 2, mo) || !scan.literal('-') ||
      !scan.number(1, 2, d) || !(scan.literal('T') || scan.literal('t')) || !scan.number(1, 2, h) ||
      !scan.literal(':') || !scan.number(1, 2, mi)) {
    return false;
  }
  // Seconds are optional, and a fraction can only follow seconds: "10:30" and "10:30:15.5" pass,
  // "10:30.5" fails at done().
  if (scan.literal(':')) {
    if (!scan.number(1, 2, s)) return false;
    if (scan.literal('.') && !scan.digits()) return false;
  }
  if (!scan.done()) return false;
  using namespace std::chrono;
  // ok() checks the day against its month and year, so 2023-02-29 is refused and 2024-02-29
  // passes.
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  return date.ok() && h < 24 && mi < 60 && s < 60;
}

}  // namespace

// Labels are made for every field validated, before anything fails: they are
// put together by hand, which costs a fraction of a format string.
std::string member_label(std::string_view parent, std::string_view key) {
  std::string label;
  label.reserve(parent.size() + 1 + key.size());
  label.append(parent).append(1, '.').append(key);
  return label;
}

// element_label("items", 3) gives "items[3]". The buffer has room for the 20 digits of the largest
// 64-bit index, so to_chars cannot run out of space.
std::string element_label(std::string_view list, std::size_t index) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  std::string label;
  label.reserve(list.size() + 2 + static_cast<std::size_t>(end - digits));
  label.append(list).append(1, '[').append(digits, end).append(1, ']');
  return label;
}

// Besides absent and null, only a string can be blank: 0, false and an empty list are values.
bool is_blank(FieldValue value) {
  if (is_absent_or_null(value)) return true;
  return value->is_string() && pos::is_blank(value->as_string());
}

EngineResult<void> require_object(FieldValue value, std::string_view label) {
  if (value == nullptr || !value->is_object()) return invalid("{} must be an object", label);
  return {};
}

EngineResult<std::optional<std::string>> field_text(const pos::JsonValue& object, std::string_view key,
                                                    std::string_view label, std::size_t max_chars, bool required) {
  const FieldValue value = object.find(key);
  if (is_blank(value)) {
    if (required) return invalid("{} is required", label);
    return std::nullopt;
  }
  if (!value->is_string()) return invalid("{} must be a string", label);
  // The limit counts characters of the trimmed text, not bytes: 140 characters of three bytes each
  // take 420 bytes and still fit a limit of 140.
  const std::string_view text = pos::trim(value->as_string());
  // No text has more characters than bytes.
  if (text.size() > max_chars && pos::code_point_count(text) > max_chars) {
    return invalid("{} is longer than {} characters", label, max_chars);
  }
  return std::string(text);
}

// The outer result carries the failure, the inner optional the blank value. The id is copied, so
// it does not depend on the payload.
EngineResult<std::optional<std::string>> field_id_value(FieldValue value, std::string_view label, bool required) {
  const auto id = read_id(
      value, [label] { return label; }, required);
  if (!id) return std::unexpected(id.error());
  if (!*id) return std::nullopt;
  return std::string(**id);
}

EngineResult<std::string> required_id(const pos::JsonValue& object, std::string_view key, std::string_view label) {
  auto id = field_id_value(object.find(key), label, true);
  if (!id) return std::unexpected(std::move(id).error());
  // With required set, read_id fails on a blank value, so a successful result holds an id and both
  // dereferences are valid.
  return std::move(**id);
}

EngineResult<std::optional<std::span<const pos::JsonValue>>> field_list(FieldValue value, std::string_view label,
                                                                        std::size_t max_entries, bool required) {
  if (is_absent_or_null(value)) {
    if (required) return invalid("{} is required", label);
    return std::nullopt;
  }
  if (!value->is_array()) return invalid("{} must be a list", label);
  const auto& items = value->items();
  // Only a required list must have entries; an optional one may be empty, which is not the same as
  // none.
  if (required && items.empty()) return invalid("{} must not be empty", label);
  if (items.size() > max_entries) return invalid("{} may have at most {} entries", label, max_entries);
  // The span refers to the array inside the payload and is valid only as long as that array is.
  return std::span<const pos::JsonValue>(items);
}

EngineResult<std::optional<std::vector<std::string>>> field_id_list(FieldValue value, std::string_view label,
                                                                    bool required) {
  const auto list = field_list(value, label, kMaxIdListEntries, required);
  if (!list) return std::unexpected(list.error());
  if (!*list) return std::nullopt;
  const std::span<const pos::JsonValue> items = **list;

  std::vector<std::string_view> ids;
  ids.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Each entry is required even when the list is not, so a null entry fails under its own label,
    // such as line_ids[2].
    const auto id = read_id(
        &items[i], [&] { return element_label(label, i); }, true);
    if (!id) return std::unexpected(id.error());
    ids.push_back(**id);
  }
  // Which repeat is met first does not change the message, so sorting finds one.
  std::vector<std::string_view> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    return invalid("{} lists a line twice", label);
  }
  // Built from ids and not from the sorted copy, so the order sent is kept.
  return std::vector<std::string>(ids.begin(), ids.end());
}

EngineResult<std::optional<std::int64_t>> field_integer(FieldValue value, std::string_view label, std::int64_t minimum,
                                                        std::int64_t maximum, bool optional) {
  // Only absent and null are optional. An empty string still has to be an integer and fails below.
  if (is_absent_or_null(value) && optional) return std::nullopt;
  std::optional<std::int64_t> number;
  if (value != nullptr) {
    if (value->is_number()) {
      number = value->as_int64();
    } else if (value->is_string()) {
      number = integer_text(pos::trim(value->as_string()));
    }
  }
  // A required value that is absent or null, a value of another kind and text that is no integer
  // all end here. The bounds that follow are both inclusive.
  if (!number) return invalid("{} must be an integer", label);
  if (*number < minimum) return invalid("{} must be >= {}", label, minimum);
  if (*number > maximum) return invalid("{} must be <= {}", label, maximum);
  return number;
}

EngineResult<bool> field_bool(FieldValue value, std::string_view label, bool default_value) {
  if (is_absent_or_null(value)) return default_value;
  if (value->is_bool()) return value->as_bool();
  // Besides true and false, the numbers and the exact texts 0 and 1 are accepted. The text is not
  // trimmed, so " 1" fails, as do "true" and "".
  if (value->is_number()) {
    const auto number = value->as_int64();
    if (number == 0) return false;
    if (number == 1) return true;
  } else if (value->is_string()) {
    const std::string& text = value->as_string();
    if (text == "0") return false;
    if (text == "1") return true;
  }
  return invalid("{} must be true or false", label);
}

EngineResult<std::optional<pos::Decimal>> field_decimal(FieldValue value, std::string_view label, bool optional) {
  if (is_blank(value)) {
    if (optional) return std::nullopt;
    return invalid("{} is required", label);
  }
  const auto not_a_decimal = [&] { return invalid("{} is not a valid decimal: {}", label, value_for_message(*value)); };
  switch (value->kind()) {
    case pos::JsonKind::boolean: return invalid("{} must be a decimal string, got a boolean", label);
    case pos::JsonKind::number: {
      // A JSON number must be an integer: 12 is accepted, while 12.5 has to be sent as the string
      // "12.5".
      if (!value->is_integer()) return invalid("{} must be a decimal string", label);
      const auto decimal = pos::Decimal::parse(value->number_literal());
      if (!decimal) return not_a_decimal();
      return *decimal;
    }
    case pos::JsonKind::string: {
      const std::string_view text = pos::trim(value->as_string());
      // Anything past the limit in bytes but not in characters is not ASCII, so fails the shape too.
      std::string normalised;
      if (text.size() > kMaxDecimalChars || !normalised_decimal(text, normalised)) return not_a_decimal();
      const auto decimal = pos::Decimal::parse(normalised);
      if (!decimal) return not_a_decimal();
      return *decimal;
    }
    // Lists and objects end here; null was already handled as blank.
    default: return invalid("{} must be a decimal string", label);
  }
}

EngineResult<pos::Decimal> required_decimal(FieldValue value, std::string_view label) {
  const auto decimal = field_decimal(value, label, false);
  if (!decimal) return std::unexpected(decimal.error());
  // With optional false, a blank value has already failed, so a successful result holds a decimal.
  return **decimal;
}

EngineResult<std::optional<std::string>> field_time(const pos::JsonValue& object, std::string_view key,
                                                    std::string_view label) {
  const FieldValue value = object.find(key);
  // An empty string counts as not sent, but one of only spaces does not and is refused below.
  if (is_absent_or_null(value) || (value->is_string() && value->as_string().empty())) return std::nullopt;
  if (!value->is_string()) return invalid("{} must be an ISO-8601 time", label);
  std::string text(pos::trim(value->as_string()));
  if (text.empty()) return invalid("{} must be an ISO-8601 time", label);
  // Index 10 is the place just after a YYYY-MM-DD date, so "2024-05-01 10:30:00Z" is read as if
  // written with a 'T'.
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';

  // Returning the reformatted time and not the text sent gives callers one notation for all
  // accepted inputs.
  if (const auto time = pos::parse_rfc3339(text)) return pos::format_rfc3339(*time);
  // Reached only after the full parse failed, to choose the more helpful message:
  // "2024-05-01T10:30:00" is told to add a zone, "2024-13-01T10:30:00" is called invalid.
  if (is_zoneless_time(text)) return invalid("{} must carry a time zone (Z or +hh:mm)", label);
  return invalid("{} is not a valid ISO-8601 time: {}", label, value_for_message(*value));
}

EngineResult<std::optional<std::string>> field_choice(const pos::JsonValue& object, std::string_view key,
                                                      std::string_view label, std::span<const std::string_view> allowed,
                                                      std::optional<std::string_view> default_value) {
  const FieldValue value = object.find(key);
  // A blank text other than the empty one is not taken as absent, and the match below is exact, so
  // " pos" and "POS" both fail against "pos".
  if (is_absent_or_null(value) || (value->is_string() && value->as_string().empty())) {
    if (default_value) return std::string(*default_value);
    return std::nullopt;
  }
  if (value->is_string()) {
    const std::string& text = value->as_string();
    if (std::find(allowed.begin(), allowed.end(), text) != allowed.end()) return text;
  }
  return invalid("{} must be one of {}", label, join_choices(allowed));
}

EngineResult<std::optional<std::int64_t>> table_seq_field(const pos::JsonValue& object) {
  auto seq = field_integer(object.find("table_seq"), "table_seq", 0, 702, true);
  // *seq is itself an optional, and an empty one never equals 0, so an absent value passes through
  // as none. The lower bound of 0 lets 0 in to mean none, while -1 fails.
  if (seq && *seq == 0) return std::nullopt;
  return seq;
}

// Text is shown in single quotes and other kinds as JSON, so a message tells '12' from 12.
std::string value_for_message(const pos::JsonValue& value) {
  if (value.is_string()) return fmt::format("'{}'", value.as_string());
  return pos::write_json(value);
}

std::string join_choices(std::span<const std::string_view> allowed) {
  return fmt::format("{}", fmt::join(allowed, ", "));
}

}  // namespace restaurant
