/*
 * Reads item sizes leniently and turns typed prices into minor units or plain texts.
 * read_size_input takes an object or an array, and both forms store their values through
 * fill_size_field, so a value is converted alike in either. The field numbers 0 to 3 tie together
 * size_field_of, fill_size_field, kSizeFieldNames and the array positions, so a new field must be
 * added to all of them. The two price functions answer none where the size readers return an
 * error.
 */
#include "restaurant-core/src/records/menu/item_sizes.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/number_text.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"

namespace restaurant {

namespace {

constexpr std::size_t kSizeFields = 4;

// A text as sent, null as empty, any other value as its JSON text (a number
// as written).
std::string lenient_size_text(const pos::JsonValue& value) {
  if (value.is_string()) return value.as_string();
  if (value.is_null()) return {};
  return pos::write_json(value);
}

// A number gives none here, unlike in lenient_size_text: an Arabic name sent as 5 is dropped,
// while a name sent as 5 becomes "5".
std::optional<std::string> trimmed_text(const pos::JsonValue& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string_view trimmed = pos::trim(value.as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A number literal is zero when every digit of its mantissa is.
bool is_nonzero_literal(std::string_view literal) {
  // Exponent digits cannot make a zero nonzero, so the scan stops there: 0.0e5 is zero, 0.05 is
  // not. Working on the text also keeps 1e-999 nonzero, which a conversion to double would round
  // to zero.
  for (const char c : literal) {
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

bool lenient_size_flag(const pos::JsonValue& value) {
  switch (value.kind()) {
    case pos::JsonKind::boolean: return value.as_bool();
    case pos::JsonKind::number: return is_nonzero_literal(value.number_literal());
    case pos::JsonKind::string: {
      const std::string_view text = pos::trim(value.as_string());
      // The match is exact after trimming, so "False", "no" and "0.0" all count as true.
      return !(text.empty() || text == "0" || text == "false");
    }
    default: return false;
  }
}

// Field i of the positional form, also the field an object key fills.
void fill_size_field(SizeInput& size, std::size_t field, const pos::JsonValue& value) {
  switch (field) {
    case 0: size.name = lenient_size_text(value); break;
    case 1: size.name_ar = trimmed_text(value); break;
    case 2: size.price = lenient_size_text(value); break;
    // Field 3 lands here; the callers keep the number below kSizeFields.
    default: size.is_default = lenient_size_flag(value); break;
  }
}

// The field of an object key, or none for a key that is skipped.
std::optional<std::size_t> size_field_of(std::string_view key) {
  if (key == "name") return 0;
  if (key == "nameAr" || key == "name_ar") return 1;
  if (key == "price") return 2;
  if (key == "isDefault" || key == "is_default") return 3;
  return std::nullopt;
}

// Indexed by field number, so a repeated alias is reported under its main name.
constexpr std::array<std::string_view, kSizeFields> kSizeFieldNames{"name", "nameAr", "price", "isDefault"};

}  // namespace

pos::JsonResult<SizeInput> read_size_input(const pos::JsonValue& value) {
  SizeInput size;
  if (value.is_object()) {
    std::array<bool, kSizeFields> seen{};
    for (const auto& [key, member] : value.members()) {
      const auto field = size_field_of(key);
      if (!field) continue;
      // An alias shares its field's number, so "nameAr" followed by "name_ar" is refused even when
      // the first value was null.
      if (seen[*field]) {
        return std::unexpected(
            pos::json_error_at(member, fmt::format("duplicate field `{}`", kSizeFieldNames[*field])));
      }
      seen[*field] = true;
      fill_size_field(size, *field, member);
    }
    return size;
  }
  if (value.is_array()) {
    const auto& items = value.items();
    if (items.size() > kSizeFields) {
      return std::unexpected(
          pos::json_error_at(value, fmt::format("invalid length {}, expected fewer elements in array", items.size())));
    }
    // A shorter array leaves the remaining members at their defaults: ["L"] gives the name "L", an
    // empty price and no default flag.
    for (std::size_t i = 0; i < items.size(); ++i) fill_size_field(size, i, items[i]);
    return size;
  }
  return std::unexpected(pos::invalid_type(value, "struct SizeInput"));
}

pos::JsonResult<std::vector<SizeInput>> read_size_inputs(const pos::JsonValue& value) {
  return pos::read_list(value, read_size_input);
}

std::optional<std::int64_t> read_price_minor(std::string_view text, std::uint32_t precision) {
  // At precision 2, "12.50" and "12.500" both give 1250, while "12.505" gives none.
  const auto price = pos::parse_amount_text(text, "price", precision);
  if (!price) return std::nullopt;
  const auto minor = pos::to_minor_units(*price, precision);
  if (!minor) return std::nullopt;
  return *minor;
}

std::optional<std::string> channel_price_text(const pos::JsonValue* prices, std::string_view key) {
  if (prices == nullptr || !prices->is_object()) return std::nullopt;
  constexpr std::string_view kProviders = "providers.";
  const pos::JsonValue* value = nullptr;
  // Only the prefix is cut off, so the rest is one provider name, dots included: "providers.A.B"
  // looks up "A.B".
  if (key.starts_with(kProviders)) {
    const pos::JsonValue* providers = prices->find("providers");
    if (providers != nullptr) value = providers->find(key.substr(kProviders.size()));
  } else {
    value = prices->find(key);
  }
  if (value == nullptr) return std::nullopt;
  // Numbers must be handled first, because trimmed_text answers none for anything but a string.
  if (value->is_number()) return pos::number_text(*value);
  return trimmed_text(*value);
}

}  // namespace restaurant
