/*
 * Builds an outlet's pricing context from its settings and stored records, then finds an item's
 * price by trying price lists in turn. Without a pricing section in the settings, the price comes
 * from the item's own rate lookup alone. With one, a single chosen list, the provider's or else
 * the order type's, goes before the default list, and the first that yields a price wins. The
 * context keeps a pointer to the connection it was built on, so it must not outlive that
 * connection.
 */
#include "restaurant-core/src/bills/menu_prices.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/src/repo/item_rate.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {
namespace {

using pos::Decimal;
using pos::JsonValue;

// "quick_sale" has no entry of its own, because resolve_menu_price reads the takeaway list for it.
constexpr std::array<std::string_view, 3> kOrderTypesWithLists{"delivery", "dine_in", "takeaway"};

std::optional<std::string> member_text(const JsonValue& record, std::string_view key) {
  return json_text(record.find(key));
}

Result<Decimal> at_precision(const Decimal& value, std::uint32_t precision) {
  auto fixed = value.rescale(precision);
  if (!fixed) return std::unexpected(RestaurantError(ErrorCode::validation, "amount out of range"));
  return *fixed;
}

// Takes a JSON number, or text that parses as a decimal once trimmed. Anything else gives none,
// and parse_channel_price then drops the whole record.
std::optional<Decimal> rate_of(const JsonValue& value) {
  if (value.is_number()) {
    auto rate = pos::json_to_decimal(value);
    if (rate) return *rate;
    return std::nullopt;
  }
  if (!value.is_string() || pos::is_blank(value.as_string())) return std::nullopt;
  auto rate = Decimal::parse(pos::trim(value.as_string()));
  if (!rate) return std::nullopt;
  return *rate;
}

bool channel_price_matches(const ChannelPrice& row, std::string_view price_list, const MenuPrices& context,
                           std::string_view unit, bool unit_is_stock_unit) {
  if (row.price_list != price_list) return false;
  // A row that names a unit must name this one. A row without a unit is a price per stock unit, so
  // it matches only when that is the unit asked for.
  if (row.uom ? *row.uom != unit : !unit_is_stock_unit) return false;
  if (row.currency && *row.currency != context.currency) return false;
  // Dates are compared as text, which follows the calendar only while both sides are zero-padded
  // year-month-day. Both ends are inclusive: a row valid up to today still applies today.
  if (row.valid_from && *row.valid_from > context.date) return false;
  return !row.valid_upto || *row.valid_upto >= context.date;
}

// Rows of the unit itself first, then the latest valid_from (undated last),
// then by name.
bool better_channel_price(const ChannelPrice& a, const ChannelPrice& b, std::string_view unit) {
  const bool a_exact = a.uom && *a.uom == unit;
  const bool b_exact = b.uom && *b.uom == unit;
  if (a_exact != b_exact) return a_exact;
  // A missing date becomes empty text, which sorts below every date; that is what puts undated
  // rows last.
  const std::string_view a_from = a.valid_from ? std::string_view(*a.valid_from) : std::string_view();
  const std::string_view b_from = b.valid_from ? std::string_view(*b.valid_from) : std::string_view();
  if (a_from != b_from) return a_from > b_from;
  // The name settles what is left, so the choice between otherwise equal rows does not depend on
  // the order they were loaded in.
  return a.name < b.name;
}

Result<std::optional<Decimal>> item_table_rate(const MenuPrices& context, const pos::ItemRow& item,
                                               std::string_view unit) {
  TRY_ASSIGN(const auto rate,
             pos::resolve_item_rate(*context.db, item, unit, context.currency, context.precision, context.date));
  if (!rate) return std::nullopt;
  return at_precision(*rate, context.precision);
}

// A row for the sold unit itself wins over a converted price. Only without one is the stock unit's
// price multiplied by the factor: 2.50 per stock unit and a factor of 12 give 30.00. No factor or
// no stock unit price means this list has no price.
Result<std::optional<Decimal>> channel_rate(const MenuPrices& context, const pos::ItemRow& item,
                                            std::span<const ChannelPrice> rows, std::string_view price_list,
                                            std::string_view unit, const std::optional<Decimal>& factor) {
  if (unit == item.stock_uom) return best_channel_price(rows, price_list, context, unit, true);
  if (auto own = best_channel_price(rows, price_list, context, unit, false)) return own;
  if (!factor) return std::nullopt;
  const auto stock_rate = best_channel_price(rows, price_list, context, item.stock_uom, true);
  if (!stock_rate) return std::nullopt;
  const auto rate = stock_rate->mul(*factor);
  if (!rate) return std::unexpected(RestaurantError(ErrorCode::validation, "amount out of range"));
  return at_precision(*rate, context.precision);
}

}  // namespace

bool is_priced_order_type(std::string_view order_type) {
  return std::ranges::find(kPricedOrderTypes, order_type) != kPricedOrderTypes.end();
}

RestaurantError order_type_refusal() {
  return {ErrorCode::validation, fmt::format("order type must be one of {}", fmt::join(kPricedOrderTypes, ", "))};
}

std::optional<PricingSettings> parse_pricing_settings(const JsonValue& settings, std::string_view fallback_default) {
  const JsonValue* pricing = settings.find("pricing");
  // A missing section and an empty one differ: none switches price lists off altogether, while an
  // empty object still gives settings, with the fallback as default list.
  if (pricing == nullptr || !pricing->is_object()) return std::nullopt;
  PricingSettings out;
  out.default_price_list = member_text(*pricing, "default_price_list").value_or(std::string(fallback_default));
  if (const JsonValue* lists = pricing->find("price_lists"); lists != nullptr && lists->is_array()) {
    for (const JsonValue& list : lists->items()) {
      if (auto name = json_text(&list)) out.price_lists.push_back(std::move(*name));
    }
    // Removing repeats only looks at neighbours, so the names must be sorted first.
    std::ranges::sort(out.price_lists);
    const auto repeated = std::ranges::unique(out.price_lists);
    out.price_lists.erase(repeated.begin(), repeated.end());
  }
  const JsonValue* by_type = pricing->find("order_type_price_lists");
  // Each of these order types gets an entry, with an empty value when no list is set, so readers
  // must test the value as well as the key.
  for (const std::string_view order_type : kOrderTypesWithLists) {
    std::optional<std::string> list;
    if (by_type != nullptr && by_type->is_object()) list = member_text(*by_type, order_type);
    out.order_type_price_lists.emplace(order_type, std::move(list));
  }
  return out;
}

std::optional<ChannelPrice> parse_channel_price(const JsonValue& record) {
  if (!record.is_object()) return std::nullopt;
  auto name = member_text(record, "name");
  auto price_list = member_text(record, "price_list");
  auto item_code = member_text(record, "item_code");
  const JsonValue* rate_value = record.find("price_list_rate");
  // Name, price list, item code and rate are required; unit, currency and dates may be absent, and
  // channel_price_matches reads an absent currency or date as no restriction.
  if (!name || !price_list || !item_code || rate_value == nullptr) return std::nullopt;
  auto rate = rate_of(*rate_value);
  if (!rate) return std::nullopt;
  return ChannelPrice{.name = std::move(*name),
                      .price_list = std::move(*price_list),
                      .item_code = std::move(*item_code),
                      .uom = member_text(record, "uom"),
                      .currency = member_text(record, "currency"),
                      .valid_from = member_text(record, "valid_from"),
                      .valid_upto = member_text(record, "valid_upto"),
                      .rate = *rate};
}

Result<MenuPrices> build_menu_prices(pos::Connection& db, const OutletEnv& env, const JsonValue& settings,
                                     std::string_view today) {
  MenuPrices context;
  context.pricing = parse_pricing_settings(settings, env.profile.profile.selling_price_list);
  // Channel prices and providers are loaded only when price lists are in use. Otherwise both stay
  // empty, and resolve_menu_price returns before it would read them.
  if (context.pricing) {
    TRY_ASSIGN(const auto records, load_master_records(db, "channel_price"));
    for (const JsonValue& record : records) {
      if (auto row = parse_channel_price(record)) {
        // The slot is looked up before the row is moved into it, because the key is the row's own
        // item code.
        auto& rows = context.channel_prices[row->item_code];
        rows.push_back(std::move(*row));
      }
    }
    TRY_ASSIGN(context.providers, load_service_providers(db));
  }
  context.currency = env.profile.profile.currency;
  context.date = std::string(today);
  context.precision = pos::held_currency_precision(env.profile.profile.currency_precision);
  context.db = &db;
  return context;
}

std::optional<Decimal> best_channel_price(std::span<const ChannelPrice> rows, std::string_view price_list,
                                          const MenuPrices& context, std::string_view unit, bool unit_is_stock_unit) {
  const ChannelPrice* best = nullptr;
  for (const ChannelPrice& row : rows) {
    if (!channel_price_matches(row, price_list, context, unit, unit_is_stock_unit)) continue;
    if (best == nullptr || better_channel_price(row, *best, unit)) best = &row;
  }
  if (best == nullptr) return std::nullopt;
  // A rate that cannot be held at the currency's precision counts as no price here, so the search
  // goes on instead of failing.
  auto rate = at_precision(best->rate, context.precision);
  if (!rate) return std::nullopt;
  return *rate;
}

Result<std::optional<Decimal>> resolve_menu_price(const MenuPrices& context, std::string_view item_code,
                                                  std::optional<std::string_view> unit, std::string_view order_type,
                                                  std::optional<std::string_view> provider) {
  TRY_ASSIGN(const auto item, pos::item_by_code(*context.db, item_code));
  if (!item) return std::nullopt;
  // A blank unit is treated like an absent one, and the item is then priced in its stock unit.
  const std::string_view given_unit = unit ? pos::trim(*unit) : std::string_view();
  const std::string_view sold_unit = given_unit.empty() ? std::string_view(item->stock_uom) : given_unit;
  if (!context.pricing) return item_table_rate(context, *item, sold_unit);

  const PricingSettings& pricing = *context.pricing;
  // The factor depends on the item and the unit, not on the list, so it is looked up once for all
  // candidates.
  TRY_ASSIGN(const auto factor, pos::uom_conversion_factor(*context.db, *item, sold_unit));
  std::span<const ChannelPrice> rows;
  if (const auto found = context.channel_prices.find(item->item_code); found != context.channel_prices.end()) {
    rows = found->second;
  }

  std::optional<std::string_view> first;
  if (provider) {
    const ServiceProvider* named = provider_by_name(context.providers, *provider);
    // A provider that is unknown or has no price list of its own leaves `first` empty, and the
    // order type's list is used as if no provider were given.
    if (named != nullptr && !named->price_list.empty()) first = named->price_list;
  }
  if (!first) {
    const std::string_view list_type = order_type == "quick_sale" ? std::string_view("takeaway") : order_type;
    if (const auto entry = pricing.order_type_price_lists.find(std::string(list_type));
        entry != pricing.order_type_price_lists.end() && entry->second) {
      first = *entry->second;
    }
  }
  std::vector<std::string_view> candidates;
  for (const std::optional<std::string_view> name :
       {first, std::optional<std::string_view>(pricing.default_price_list)}) {
    // Empty names are skipped, and a list that is also the default is tried once. With "App"
    // chosen and "Standard" as default the candidates are those two in that order; with "Standard"
    // chosen there is just the one.
    if (name && !name->empty() && std::ranges::find(candidates, *name) == candidates.end()) candidates.push_back(*name);
  }

  for (const std::string_view candidate : candidates) {
    std::optional<Decimal> price;
    // The default list is priced from the item's own rate lookup and the others from channel price
    // rows. Rows stored under the default list's name are therefore not used here.
    if (candidate == pricing.default_price_list) {
      TRY_ASSIGN(price, item_table_rate(context, *item, sold_unit));
    } else {
      TRY_ASSIGN(price, channel_rate(context, *item, rows, candidate, sold_unit, factor));
    }
    // An absent price moves on to the next candidate, whereas an error has already ended the
    // search above.
    if (price) return price;
  }
  return std::nullopt;
}

Result<JsonValue> menu_price_list(const MenuPrices& context, std::string_view order_type,
                                  std::optional<std::string_view> provider) {
  TRY_ASSIGN(auto rows, pos::sqlite_guarded([&] {
               return context.db->query<std::string>("SELECT item_code FROM item WHERE disabled = 0");
             }));
  std::vector<std::string> codes;
  codes.reserve(rows.size());
  for (auto& row : rows) codes.push_back(std::move(std::get<0>(row)));
  // Sorting here makes the order of the members depend on the codes alone, since the query asks
  // for no order.
  std::ranges::sort(codes);
  JsonValue prices = JsonValue::object();
  prices.members().reserve(codes.size());
  for (std::string& code : codes) {
    // An error on one item ends the whole list, while an item without a price stays in it as null.
    // The code is moved into the result only after this lookup has read it.
    TRY_ASSIGN(const auto price, resolve_menu_price(context, code, std::nullopt, order_type, provider));
    prices.members().emplace_back(std::move(code),
                                  price ? JsonValue(price->to_fixed_string(context.precision)) : JsonValue(nullptr));
  }
  return prices;
}

Result<std::optional<std::string>> most_used_stock_uom(pos::Connection& db) {
  // Units missing from the `uom` table are left out, and equal counts are settled by unit name so
  // that the answer is stable. No row means that no enabled item has a known unit.
  return pos::sqlite_guarded([&]() -> std::optional<std::string> {
    const auto row = db.query_row<std::string>(
        "SELECT stock_uom FROM item WHERE disabled = 0 AND stock_uom IN (SELECT name FROM uom) "
        "GROUP BY stock_uom ORDER BY COUNT(*) DESC, stock_uom LIMIT 1");
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

// The unit most items use comes first; "Nos" is offered only if the outlet has it, and otherwise
// there is no default.
std::optional<std::string> default_item_uom(const std::optional<std::string>& most_used,
                                            std::span<const std::string> outlet_uoms) {
  if (most_used) return most_used;
  if (std::ranges::find(outlet_uoms, std::string_view("Nos")) != outlet_uoms.end()) return "Nos";
  return std::nullopt;
}

std::string effective_default_price_list(const std::optional<PricingSettings>& pricing, const OutletEnv& env) {
  return pricing ? pricing->default_price_list : env.profile.profile.selling_price_list;
}

// An unconfigured outlet, an unknown order type and a type without a list all give none. The
// default list is not filled in, so callers can tell an inherited list from one that was set.
std::optional<std::string> order_type_price_list(const std::optional<PricingSettings>& pricing,
                                                 std::string_view order_type) {
  if (!pricing) return std::nullopt;
  const auto entry = pricing->order_type_price_lists.find(std::string(order_type));
  if (entry == pricing->order_type_price_lists.end()) return std::nullopt;
  return entry->second;
}

std::optional<OutletPricing> outlet_pricing(const std::optional<PricingSettings>& pricing) {
  if (!pricing) return std::nullopt;
  return OutletPricing{pricing->default_price_list, pricing->order_type_price_lists};
}

// The default is always filled, from the outlet profile if need be, while the lists per order type
// stay empty when unset.
OrderTypePriceLists order_type_price_lists(const std::optional<PricingSettings>& pricing, const OutletEnv& env) {
  return {.default_list = effective_default_price_list(pricing, env),
          .dine_in = order_type_price_list(pricing, "dine_in"),
          .takeaway = order_type_price_list(pricing, "takeaway"),
          .delivery = order_type_price_list(pricing, "delivery")};
}

}  // namespace restaurant
