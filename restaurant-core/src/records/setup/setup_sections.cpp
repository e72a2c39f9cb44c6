/*
 * Turns outlet settings already held in memory into JSON sections: each writer builds its list or
 * object locally, then moves it whole into the caller's object under its key. Service providers
 * also travel the other way, since a back office record is first read into a ServiceProvider and
 * that struct is what the provider writers later put out. The pricing section nests a map made by
 * the same writer that serves plain price list maps. No state is kept between calls.
 */
#include "restaurant-core/src/records/setup/setup_sections.hpp"

#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/records/text_helpers.hpp"

namespace restaurant {

using pos::JsonValue;

namespace {

// The back office sends its check values as numbers (a fraction cut toward
// zero), booleans or digit texts.
std::optional<std::int64_t> check_value(const JsonValue& record, std::string_view key) {
  // A missing key gives none rather than 0, so each caller picks its own default with value_or.
  const JsonValue* value = record.find(key);
  if (value == nullptr) return std::nullopt;
  // Booleans are settled here, so false reads as the number 0 and the callers need only one
  // comparison.
  if (value->is_bool()) return value->as_bool() ? 1 : 0;
  return pos::lenient_integer(*value);
}

}  // namespace

std::optional<ServiceProvider> ServiceProvider::from_record(const JsonValue& record) {
  auto name = json_trimmed_text(record, "name");
  if (!name) return std::nullopt;
  ServiceProvider provider;
  // Falls back to a copy of the name, so this must run before the next line moves the name away.
  provider.provider_name = json_trimmed_text(record, "provider_name").value_or(*name);
  provider.name = std::move(*name);
  provider.provider_name_ar = json_trimmed_text(record, "provider_name_ar");
  provider.price_list = json_trimmed_text(record, "price_list").value_or(std::string());
  // A missing value counts as 1, so a provider is on unless told otherwise: 0, false and 0.5 (cut
  // to 0) turn it off, while -1 leaves it on.
  provider.enabled = check_value(record, "enabled").value_or(1) != 0;
  provider.sort_order = check_value(record, "sort_order").value_or(0);
  // The default is the reverse of "enabled": a record that does not say so is not shared.
  provider.shared = check_value(record, "shared").value_or(0) != 0;
  return provider;
}

void put_phone_country_codes(JsonValue& object, std::span<const pos::PhoneCodeEntry> codes) {
  JsonValue list = JsonValue::array();
  for (const pos::PhoneCodeEntry& code : codes) {
    JsonValue item = JsonValue::object();
    item.set("code", code.code);
    item.set("iso", code.iso);
    item.set("name", code.name);
    list.push_back(std::move(item));
  }
  object.set("phoneCountryCodes", std::move(list));
}

void put_cash_denominations(JsonValue& object, std::span<const pos::DenominationEntry> denominations) {
  JsonValue list = JsonValue::array();
  for (const pos::DenominationEntry& denomination : denominations) {
    JsonValue item = JsonValue::object();
    item.set("kind", denomination.coin ? "coin" : "note");
    item.set("label", denomination.label);
    item.set("value", denomination.value);
    list.push_back(std::move(item));
  }
  object.set("cashDenominations", std::move(list));
}

void put_price_list_map(JsonValue& object, std::string_view key, const PriceListMap& lists) {
  JsonValue map = JsonValue::object();
  // A key without a list stays in the map with null, so readers can tell it from a key that was
  // never configured.
  for (const auto& [name, list] : lists) map.set(name, pos::json_or_null(list));
  object.set(key, std::move(map));
}

void put_commission_type(JsonValue& object, CommissionType type) {
  object.set("commissionType", commission_type_text(type));
}

void put_pricing(JsonValue& object, const std::optional<OutletPricing>& pricing) {
  if (!pricing) {
    // The key is written even without pricing, so the section is present either way.
    object.set("pricing", nullptr);
    return;
  }
  JsonValue value = JsonValue::object();
  value.set("defaultPriceList", pricing->default_price_list);
  put_price_list_map(value, "orderTypePriceLists", pricing->order_type_price_lists);
  object.set("pricing", std::move(value));
}

void put_price_lists(JsonValue& object, const OrderTypePriceLists& lists) {
  JsonValue value = JsonValue::object();
  value.set("default", lists.default_list);
  value.set("dineIn", pos::json_or_null(lists.dine_in));
  value.set("takeaway", pos::json_or_null(lists.takeaway));
  value.set("delivery", pos::json_or_null(lists.delivery));
  object.set("priceLists", std::move(value));
}

JsonValue provider_entries_json(std::span<const ServiceProvider> providers) {
  JsonValue list = JsonValue::array();
  for (const ServiceProvider& provider : providers) {
    JsonValue item = JsonValue::object();
    item.set("name", provider.name);
    item.set("providerName", provider.provider_name);
    item.set("providerNameAr", pos::json_or_null(provider.provider_name_ar));
    item.set("priceList", provider.price_list);
    item.set("enabled", provider.enabled);
    item.set("sortOrder", provider.sort_order);
    // Left out when false, so a reader has to take a missing "shared" as not shared.
    if (provider.shared) item.set("shared", true);
    list.push_back(std::move(item));
  }
  return list;
}

void put_providers(JsonValue& object, std::span<const ServiceProvider> providers) {
  // Only the keys inside each entry are reordered: enabled, name, priceList, providerName,
  // providerNameAr, shared, sortOrder. The providers themselves keep the order given.
  object.set("providers", pos::with_sorted_keys(provider_entries_json(providers)));
}

}  // namespace restaurant
