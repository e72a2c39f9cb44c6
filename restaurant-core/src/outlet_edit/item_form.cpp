/*
 * Builds the edit form of one menu item and its JSON. load_item_form reads the outlet environment,
 * the item, its base price, its price per channel and its sizes, in that order, since the later
 * reads need the item's code and unit, the money precision and the base price. Any failed read
 * ends the load with its error. item_form_json only rearranges the finished form.
 */
#include "restaurant-core/src/outlet_edit/item_form.hpp"

#include <cstdint>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "restaurant-core/src/bills/menu_prices.hpp"
#include "restaurant-core/src/bills/service_providers.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/outlet_edit/channel_prices.hpp"
#include "restaurant-core/src/outlet_edit/menu_item_edit.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

JsonValue optional_text(const std::optional<std::string>& text) { return pos::json_or_null(text); }

}  // namespace

Result<ItemForm> load_item_form(pos::Connection& db, const pos::Clock& clock, std::string_view item_code,
                                std::string_view user) {
  TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, std::nullopt, clock));
  auto found = pos::item_by_code(db, item_code);
  if (!found) return std::unexpected(RestaurantError::from_core(found.error()));
  // The result has two layers: the test above catches a failed lookup, this one a lookup that
  // worked but found no item. The reference taken below points into found, which therefore has to
  // outlive it.
  if (!*found) {
    return std::unexpected(RestaurantError(ErrorCode::not_found, fmt::format("Item {} not found", item_code)));
  }
  const pos::ItemRow& item = **found;
  const std::uint32_t precision = env.money_precision;

  ItemForm form{.item_code = item.item_code,
                .item_name = item.item_name,
                .item_name_ar = item.item_name_ar,
                .item_group = item.item_group.value_or(""),
                .uom = item.stock_uom,
                .item_tax_template = item.item_tax_template,
                .disabled = item.disabled,
                .prices = {},
                .sizes = {},
                .shared_prices_editable = false};
  // The base price is the one for the item's stock unit. Without such a row the default price
  // stays empty, and the sizes are loaded without a base.
  TRY_ASSIGN(const std::optional<BasePriceRow> base, find_base_price_row(db, item.item_code, item.stock_uom));
  const std::optional<std::int64_t> base_minor = base ? std::optional(base->rate_minor) : std::nullopt;
  if (base_minor) form.prices.default_price = pos::format_minor(*base_minor, precision);

  const auto pricing = parse_pricing_settings(env.settings, env.profile.profile.selling_price_list);
  TRY_ASSIGN(const ChannelPriceSources sources, load_channel_price_sources(db));
  for (const PriceChannel& channel : price_channels(pricing, sources.providers)) {
    // Stays empty both for a channel without a price list and for a list without a readable
    // undated price, so the form shows no price in either case.
    std::optional<std::string> text;
    if (channel.price_list) {
      if (const auto rate = current_channel_price(sources.records, *channel.price_list, item.item_code)) {
        text = rate->to_fixed_string(precision);
      }
    }
    if (channel.key == "dine_in") {
      form.prices.dine_in = std::move(text);
    } else if (channel.key == "takeaway") {
      form.prices.takeaway = std::move(text);
    } else if (channel.key == "delivery") {
      form.prices.delivery = std::move(text);
    } else {
      // Every key other than the three order types is taken as a provider's and loses its prefix,
      // leaving the bare provider name. A new kind of channel needs its own branch above: its key
      // would otherwise be cut at the same length, and substr throws when the key is shorter than
      // the prefix.
      form.prices.providers.insert_or_assign(channel.key.substr(kProviderChannelPrefix.size()), std::move(text));
    }
  }

  // The flag goes along with the amount because 0 alone could mean either a base price of zero or
  // no base price.
  TRY_ASSIGN(form.sizes,
             load_item_sizes(db, item.item_code, base_minor.has_value(), base_minor.value_or(0), precision));
  // This is the check apply_price_edit makes for the approver, so the form and the save follow the
  // same rule as long as both are given the same user.
  TRY_ASSIGN(form.shared_prices_editable, may_edit_shared_prices(db, env.profile, env.settings, user));
  return form;
}

// Absent texts are written as null instead of being left out, so a reader finds the same keys for
// every item; only the names under "providers" vary.
JsonValue item_form_json(const ItemForm& form) {
  JsonValue prices = JsonValue::object();
  prices.set("default", optional_text(form.prices.default_price));
  prices.set("dineIn", optional_text(form.prices.dine_in));
  prices.set("takeaway", optional_text(form.prices.takeaway));
  prices.set("delivery", optional_text(form.prices.delivery));
  JsonValue providers = JsonValue::object();
  for (const auto& [name, price] : form.prices.providers) providers.set(name, optional_text(price));
  prices.set("providers", std::move(providers));

  // Keeps the order in which the sizes were loaded; an item without sizes gets an empty array.
  JsonValue sizes = JsonValue::array();
  for (const ItemSizeView& size : form.sizes.sizes) {
    JsonValue entry = JsonValue::object();
    entry.set("name", size.name);
    entry.set("nameAr", optional_text(size.name_ar));
    entry.set("price", size.price);
    entry.set("priceDelta", size.price_delta);
    entry.set("isDefault", size.is_default);
    sizes.push_back(std::move(entry));
  }

  JsonValue out = JsonValue::object();
  out.set("itemCode", form.item_code);
  out.set("itemName", form.item_name);
  out.set("itemNameAr", optional_text(form.item_name_ar));
  out.set("itemGroup", form.item_group);
  out.set("uom", form.uom);
  out.set("itemTaxTemplate", optional_text(form.item_tax_template));
  out.set("disabled", form.disabled);
  out.set("prices", std::move(prices));
  out.set("sizes", std::move(sizes));
  // The group's name is loaded with the sizes but is placed beside them at the top level, not
  // inside each size.
  out.set("sizeGroup", optional_text(form.sizes.group_name));
  out.set("sharedPricesEditable", form.shared_prices_editable);
  return out;
}

}  // namespace restaurant
