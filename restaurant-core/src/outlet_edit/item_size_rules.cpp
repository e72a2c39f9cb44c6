/*
 * Turns a proposed list of sizes into the array an edit payload carries, and turns a stored size
 * group back into display rows. Both directions work on whole minor units: price texts are read
 * into integers, added or compared, then written out again with the currency's decimals. A size is
 * stored as a difference from the default price, so reading it back needs that price, while
 * checking it needs the lowest channel price too. A refused list comes back as a validation error,
 * but a stored group that cannot be shown gives an empty view.
 */
#include "restaurant-core/src/outlet_edit/item_size_rules.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/number_text.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/engine/item_sizes.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/outlet_edit/menu_item_edit.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

RestaurantError size_refusal(std::string_view code) { return {ErrorCode::validation, size_error_message(code)}; }

std::string minor_text(std::int64_t minor, std::uint32_t precision) { return pos::format_minor(minor, precision); }

// True for any whole number other than zero. An absent or unreadable value counts as zero, so an
// option without "disabled" stays on. The same reading serves "is_default" below.
bool switched_off(const JsonValue* value) { return edit_whole_number(value).value_or(0) != 0; }

// A delta may be stored as a JSON number or as text. Anything else becomes an empty text, which
// add_price_texts then has to read.
std::string delta_text(const JsonValue* value) {
  if (value == nullptr) return {};
  if (value->is_number()) return pos::number_text(*value);
  if (value->is_string()) return std::string(pos::trim(value->as_string()));
  return {};
}

}  // namespace

Result<JsonValue> check_item_sizes(std::span<const SizeInput> sizes, const JsonValue* prices,
                                   std::span<const std::string> channel_prices, std::uint32_t precision) {
  JsonValue accepted = JsonValue::array();
  if (sizes.empty()) return accepted;
  // A missing default price goes to check_sizes as an empty text, so that check decides what it
  // means for the list.
  const std::string default_price = channel_price_text(prices, "default").value_or("");
  if (const auto problem = check_sizes(sizes, default_price, precision)) return std::unexpected(size_refusal(*problem));

  // The check has read the default price and every size's price.
  const std::int64_t item_price = *read_price_minor(default_price, precision);
  // Starting from the item price means that channel prices can lower the floor but not raise it,
  // and without channel prices each size is measured against its own price.
  std::int64_t floor = item_price;
  for (const std::string& text : channel_prices) {
    const auto price = read_price_minor(text, precision);
    if (!price) return std::unexpected(size_refusal("bad_price"));
    floor = std::min(floor, *price);
  }
  for (const SizeInput& size : sizes) {
    // Both prices are at least zero, so only a channel price near the low
    // edge can take the sum past it, and then the size costs less than zero.
    const std::int64_t price = *read_price_minor(size.price, precision);
    std::int64_t cheapest = 0;
    // The size's difference from the item price also applies on the cheapest channel. With an item
    // price of 1000, a floor of 700 and a size at 250, the sum is 700 + (250 - 1000) = -50 and the
    // list is refused; a size at 300 gives 0 and passes.
    if (__builtin_add_overflow(floor, price - item_price, &cheapest) || cheapest < 0) {
      return std::unexpected(size_refusal("negative_channel_price"));
    }
  }
  for (const SizeInput& size : sizes) {
    JsonValue entry = JsonValue::object();
    entry.set("name", pos::trim(size.name));
    entry.set("name_ar", pos::json_or_null(pos::trimmed_or_none(size.name_ar)));
    entry.set("price", minor_text(*read_price_minor(size.price, precision), precision));
    entry.set("is_default", size.is_default ? 1 : 0);
    accepted.push_back(std::move(entry));
  }
  return accepted;
}

// Adding integers avoids rounding: at two decimals, "10.00" and "2.50" are 1000 and 250, and the
// sum 1250 is written as "12.50".
std::optional<std::string> add_price_texts(std::string_view first, std::string_view second, std::uint32_t precision) {
  const auto a = read_price_minor(first, precision);
  const auto b = read_price_minor(second, precision);
  if (!a || !b) return std::nullopt;
  std::int64_t sum = 0;
  if (__builtin_add_overflow(*a, *b, &sum)) return std::nullopt;
  return minor_text(sum, precision);
}

Result<ItemSizesView> load_item_sizes(pos::Connection& db, std::string_view item_code, bool has_default_price,
                                      std::int64_t default_price_minor, std::uint32_t precision) {
  const std::string group_name = fmt::format("SIZE-{}", item_code);
  TRY_ASSIGN(const auto modifiers, find_item_modifier_record(db, item_code));
  bool linked = false;
  if (modifiers && modifiers->is_object()) {
    const JsonValue* groups = modifiers->find("modifier_groups");
    linked =
        groups != nullptr && groups->is_array() && std::ranges::any_of(groups->items(), [&](const JsonValue& entry) {
          return entry.is_string() && entry.as_string() == group_name;
        });
  }
  TRY_ASSIGN(const auto group, read_master_record(db, "modifier_group", group_name));
  // None of these cases is an error: the form opens without sizes. A failed database read has
  // already returned its own error above.
  if (!group || !group->is_object() || !linked || switched_off(group->find("disabled")) || !has_default_price) {
    return ItemSizesView{};
  }
  const std::string default_text = minor_text(default_price_minor, precision);
  ItemSizesView view;
  const JsonValue* options = group->find("options");
  for (const JsonValue& option : options != nullptr && options->is_array() ? options->items() : JsonValue::Array{}) {
    if (!option.is_object() || switched_off(option.find("disabled"))) continue;
    const std::string delta = delta_text(option.find("price_delta"));
    auto price = add_price_texts(default_text, delta, precision);
    // Adding the delta to "0" changes no value; it gives the delta the same fixed decimals as the
    // price.
    auto price_delta = add_price_texts("0", delta, precision);
    if (!price || !price_delta) {
      pos::log_warn("size group option has an unreadable price_delta; sizes not shown",
                    {{"group", group_name}, {"price_delta", delta}});
      // One unreadable option drops the sizes gathered so far as well, so the form does not show a
      // partial list.
      return ItemSizesView{};
    }
    view.sizes.push_back({.name = json_text(option.find("name")).value_or(""),
                          .name_ar = json_text(option.find("name_ar")),
                          .price = std::move(*price),
                          .price_delta = std::move(*price_delta),
                          .is_default = switched_off(option.find("is_default"))});
  }
  // Set once the options are read, so a group whose options are all disabled still gives its name
  // with an empty list.
  view.group_name = group_name;
  return view;
}

}  // namespace restaurant
