/*
 * Turns the sizes in an item edit into two cached master records: a modifier group with one option
 * per size, and the item's modifier record that lists that group. apply_item_sizes drives the
 * work: it reads the edit, has price_size_options check and price the sizes, builds or disables
 * the group, reworks the item's group list, and only then writes. check_sizes must pass before a
 * price is used, because price_size_options dereferences the parsed prices without testing them
 * again. The steps before the savepoint only read and compute, so a refused size leaves the store
 * as it was.
 */
#include "restaurant-core/src/engine/item_sizes.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kSizeGroupEntity = "modifier_group";
constexpr std::string_view kItemModifierEntity = "item_modifier";

// The edit's text under the key, trimmed, when there is one that is not blank.
std::optional<std::string> edit_text(const pos::JsonValue& edit, std::string_view key) {
  const pos::JsonValue* value = edit.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = pos::trim(value->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

pos::JsonValue list_value(pos::JsonValue::Array items) {
  pos::JsonValue list = pos::JsonValue::array();
  list.items() = std::move(items);
  return list;
}

// Builds the whole record afresh, so nothing of an earlier group under the same name is carried
// over. With min, max and required all 1, the group asks for exactly one size.
pos::JsonValue size_group_record(std::string_view group_name, const std::string& item_name,
                                 const std::optional<std::string>& item_name_ar,
                                 const std::vector<SizeOption>& options) {
  pos::JsonValue record = pos::JsonValue::object();
  record.set("name", group_name);
  record.set("group_name", fmt::format("{} · Size", item_name));
  record.set("group_name_ar",
             item_name_ar ? pos::JsonValue(fmt::format("{} · الحجم", *item_name_ar)) : pos::JsonValue());
  record.set("translations", pos::JsonValue::object());
  record.set("min", 1);
  record.set("max", 1);
  record.set("required", 1);
  record.set("disabled", 0);
  record.set("modified", nullptr);
  pos::JsonValue list = pos::JsonValue::array();
  for (std::size_t i = 0; i < options.size(); ++i) {
    const SizeOption& size = options[i];
    pos::JsonValue option = pos::JsonValue::object();
    // Ids follow the position, not the size: the second option of SIZE-TEA is SIZE-TEA-2, so
    // reordering the sizes gives an id to another size.
    option.set("id", fmt::format("{}-{}", group_name, i + 1));
    option.set("name", size.name);
    option.set("name_ar", pos::json_or_null(size.name_ar));
    option.set("translations", pos::JsonValue::object());
    option.set("price_delta", size.price_delta);
    option.set("item_code", nullptr);
    option.set("is_default", size.is_default ? 1 : 0);
    option.set("disabled", 0);
    list.push_back(std::move(option));
  }
  record.set("options", std::move(list));
  return record;
}

pos::JsonValue new_item_modifier_record(std::string_view item_code) {
  pos::JsonValue record = pos::JsonValue::object();
  record.set("name", item_code);
  record.set("item_code", item_code);
  record.set("modifier_groups", pos::JsonValue::array());
  record.set("default_course", nullptr);
  record.set("modified", nullptr);
  return record;
}

}  // namespace

// The order of the checks decides which code is returned when several things are wrong: count,
// names, default, size prices, then the item's price. Later steps lean on earlier ones, so take
// care when moving one.
std::optional<std::string_view> check_sizes(std::span<const SizeInput> sizes, std::string_view default_price,
                                            std::uint32_t precision) {
  if (sizes.size() < kMinItemSizes) return "too_few";
  if (sizes.size() > kMaxItemSizes) return "too_many";
  std::set<std::string> names;
  for (const SizeInput& size : sizes) {
    const std::string_view name = pos::trim(size.name);
    if (name.empty()) return "name_required";
    // Names are compared trimmed and in lower case, so "Large" and " large" count as duplicates.
    if (!names.insert(pos::lower_case(name)).second) return "duplicate_name";
  }
  if (std::ranges::count_if(sizes, &SizeInput::is_default) != 1) return "one_default";
  for (const SizeInput& size : sizes) {
    const auto price = read_price_minor(size.price, precision);
    if (!price) return "bad_price";
    if (*price < 0) return "negative_price";
  }
  const auto item_price = read_price_minor(default_price, precision);
  if (!item_price) return "bad_price";
  // The count above found exactly one default, so find_if cannot return the end iterator here.
  const SizeInput& default_size = *std::ranges::find_if(sizes, &SizeInput::is_default);
  // Compares minor units rather than text, so two spellings of one amount match. As no size is
  // below zero, a match also proves that the item's price is not.
  if (read_price_minor(default_size.price, precision) != item_price) return "default_price_mismatch";
  return std::nullopt;
}

// The limits in the texts come from the same constants check_sizes compares with, so the two
// cannot drift apart.
std::string size_error_message(std::string_view code) {
  if (code == "too_few") return fmt::format("An item with sizes has {} to {} sizes", kMinItemSizes, kMaxItemSizes);
  if (code == "too_many") return fmt::format("An item has at most {} sizes", kMaxItemSizes);
  if (code == "name_required") return "Enter each size's name";
  if (code == "duplicate_name") return "Two sizes have the same name";
  if (code == "one_default") return "Choose one default size";
  if (code == "bad_price") return "A size's price is not a price in this currency";
  if (code == "negative_price") return "A size's price cannot be below zero";
  if (code == "default_price_mismatch") return "The default size's price is the item's default price";
  if (code == "negative_channel_price") return "A size would cost less than zero on a channel with a lower price";
  return std::string(code);
}

Result<std::vector<SizeOption>> price_size_options(std::span<const SizeInput> sizes, std::string_view default_price,
                                                   std::uint32_t precision) {
  if (const auto problem = check_sizes(sizes, default_price, precision)) {
    return std::unexpected(RestaurantError(ErrorCode::validation, size_error_message(*problem)));
  }
  // The check has read every price: both are in range and not below zero.
  const std::int64_t item_price = *read_price_minor(default_price, precision);
  std::vector<SizeOption> options;
  options.reserve(sizes.size());
  for (const SizeInput& size : sizes) {
    // With 2 decimals, an item at 10.00 and a size at 12.50 give 1250 - 1000 = 250, stored as
    // 2.50; a size at 8.00 gives -2.00. The default size comes out as zero. Two non-negative
    // 64-bit amounts cannot overflow when subtracted.
    const std::int64_t delta = *read_price_minor(size.price, precision) - item_price;
    options.push_back({std::string(pos::trim(size.name)), pos::trimmed_or_none(size.name_ar),
                       pos::Decimal::from_minor_units(delta, precision)->to_fixed_string(precision), size.is_default});
  }
  return options;
}

Result<void> apply_item_sizes(pos::Connection& db, const pos::JsonValue& edit, std::string_view item_code,
                              std::uint32_t precision, pos::Instant time) {
  const pos::JsonValue* sizes_value = edit.find("sizes");
  if (sizes_value == nullptr || !sizes_value->is_array()) return {};
  auto sizes = read_size_inputs(*sizes_value);
  if (!sizes) return std::unexpected(serialization_error(sizes.error().text()));
  // The name depends on the item code alone, so each edit of an item meets the same group record
  // instead of adding another.
  const std::string group_name = fmt::format("SIZE-{}", item_code);
  const bool has_sizes = !sizes->empty();

  std::optional<pos::JsonValue> group;
  if (has_sizes) {
    // Precision is checked only on this path, since taking the sizes away computes no price.
    TRY(pos::writable_currency_precision(precision));
    const std::string default_price = channel_price_text(edit.find("prices"), "default").value_or("");
    TRY_ASSIGN(const auto options, price_size_options(*sizes, default_price, precision));
    const std::string item_name = edit_text(edit, "item_name").value_or(std::string(item_code));
    group = size_group_record(group_name, item_name, edit_text(edit, "item_name_ar"), options);
  } else {
    TRY_ASSIGN(group, read_master_record(db, kSizeGroupEntity, group_name));
    if (group && group->is_object()) {
      group->set("disabled", 1);
    } else {
      // An empty optional means no group write below, so clearing the sizes of an item that had
      // none creates no group.
      group.reset();
    }
  }

  TRY_ASSIGN(auto modifiers, find_item_modifier_record(db, item_code));
  // A cached value that is no object is no modifier record of the item.
  if (modifiers && !modifiers->is_object()) modifiers.reset();
  // A record is made only when there is a group to list; clearing sizes never creates one.
  if (has_sizes && !modifiers) modifiers = new_item_modifier_record(item_code);
  if (modifiers) {
    const pos::JsonValue* list = modifiers->find("modifier_groups");
    // Dropping before inserting keeps the group listed once however often sizes are saved: [A,
    // SIZE-TEA, B] becomes [A, B], then [SIZE-TEA, A, B].
    pos::JsonValue::Array groups =
        drop_size_group_ref(list != nullptr && list->is_array() ? list->items() : pos::JsonValue::Array{}, group_name);
    if (has_sizes) groups = insert_group_first(std::move(groups), group_name);
    modifiers->set("modifier_groups", list_value(std::move(groups)));
  }

  // The group and the item's list of groups name each other: both or neither.
  std::optional<pos::Savepoint> savepoint;
  // The optional lets the savepoint open inside the guarded call yet live until the function ends.
  // If an upsert fails, TRY returns before release() is reached.
  TRY(store_guarded([&] { savepoint.emplace(db); }));
  if (group) TRY(upsert_master_record(db, kSizeGroupEntity, *group, time));
  if (modifiers) TRY(upsert_master_record(db, kItemModifierEntity, *modifiers, time));
  return store_guarded([&] { savepoint->release(); });
}

pos::JsonValue::Array drop_size_group_ref(pos::JsonValue::Array groups, std::string_view group_name) {
  std::erase_if(groups,
                [&](const pos::JsonValue& entry) { return entry.is_string() && entry.as_string() == group_name; });
  return groups;
}

// Does not look for an existing entry, so the caller drops the name first.
pos::JsonValue::Array insert_group_first(pos::JsonValue::Array groups, std::string_view group_name) {
  groups.insert(groups.begin(), pos::JsonValue(group_name));
  return groups;
}

}  // namespace restaurant
