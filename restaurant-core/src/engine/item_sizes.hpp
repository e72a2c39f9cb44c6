#pragma once

// Item sizes: the check of the sizes a manager enters, their prices as
// differences against the item's default price, and the item's size group
// kept among the cached master records. apply_item_sizes writes the group
// and the item's modifier record in one savepoint: both or neither.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/menu/item_sizes.hpp"

namespace restaurant {

// An item with sizes has this many of them.
inline constexpr std::size_t kMinItemSizes = 2;
inline constexpr std::size_t kMaxItemSizes = 6;

// A size that passed the check, as stored in the item's size group.
struct SizeOption {
  std::string name;  // trimmed
  std::optional<std::string> name_ar;
  std::string price_delta;  // the size's price minus the item's, at the currency's decimals
  bool is_default = false;

  bool operator==(const SizeOption&) const = default;
};

// The first problem of the sizes, as its code ("too_few", "too_many",
// "name_required", "duplicate_name", "one_default", "bad_price",
// "negative_price", "default_price_mismatch"), or none.
std::optional<std::string_view> check_sizes(std::span<const SizeInput> sizes, std::string_view default_price,
                                            std::uint32_t precision);

// The user's message for a size problem code; an unknown code is its own text.
std::string size_error_message(std::string_view code);

// The checked sizes in input order, or the validation error of the first
// problem.
Result<std::vector<SizeOption>> price_size_options(std::span<const SizeInput> sizes, std::string_view default_price,
                                                   std::uint32_t precision);

// Applies an item edit's "sizes" to the cached size group ("SIZE-{item code}")
// and the item's modifier record: sizes replace the group and put it first
// among the item's groups; an empty list disables the group and takes it out;
// no "sizes" array leaves both alone. Nothing is written when a size is
// refused.
Result<void> apply_item_sizes(pos::Connection& db, const pos::JsonValue& edit, std::string_view item_code,
                              std::uint32_t precision, pos::Instant time);

// The modifier group list without the text entries naming the group.
pos::JsonValue::Array drop_size_group_ref(pos::JsonValue::Array groups, std::string_view group_name);
// The group's name, then the list.
pos::JsonValue::Array insert_group_first(pos::JsonValue::Array groups, std::string_view group_name);

}  // namespace restaurant
