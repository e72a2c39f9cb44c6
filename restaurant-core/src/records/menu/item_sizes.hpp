#pragma once

// The sizes and prices of a menu item as a manager types them: the size
// record the interface sends, a typed price in minor units, and the price
// texts of an item edit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

// One size of a menu item as entered; every field has a default, so {} is a
// size. Checked by the operations that take it, not by its reader.
struct SizeInput {
  std::string name;                    // as sent, not trimmed
  std::optional<std::string> name_ar;  // trimmed; none when blank
  std::string price;                   // decimal text as sent
  bool is_default = false;

  bool operator==(const SizeInput&) const = default;
};

// An object ("name", "nameAr" or "name_ar", "price", "isDefault" or
// "is_default"; other keys skipped, a key or its alias twice refused) or an
// array of at most four values in that order. Types are taken leniently:
// texts of other JSON values, flags of numbers and texts.
pos::JsonResult<SizeInput> read_size_input(const pos::JsonValue& value);
// A JSON array of sizes; the first size refused refuses the list.
pos::JsonResult<std::vector<SizeInput>> read_size_inputs(const pos::JsonValue& value);

// The price in minor units at `precision` decimals, when the text reads as a
// typed number with no more decimals than that once trailing zeros are
// dropped and fits the minor-unit range; else none.
std::optional<std::int64_t> read_price_minor(std::string_view text, std::uint32_t precision);

// The price text under `key` of an item edit's "prices" object ("default",
// or "providers.{name}" inside its "providers" object): a number's literal,
// a text trimmed; none when missing, blank, not an object or another type.
std::optional<std::string> channel_price_text(const pos::JsonValue* prices, std::string_view key);

}  // namespace restaurant
