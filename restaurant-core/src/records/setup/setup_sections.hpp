#pragma once

// Sections describing how the outlet is set up, shared by the outlet
// snapshot and the administration answers: phone country codes, cash
// denominations, price lists by key and by order type, the outlet's pricing,
// its service providers and the commission type of a provider. Each writer
// puts one entry into the object the caller is building.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/payment_terminal/profile_view.hpp"
#include "restaurant-core/src/records/reports/shift_views.hpp"

namespace restaurant {

// "phoneCountryCodes": iso, name, code of each, in the order given.
void put_phone_country_codes(pos::JsonValue& object, std::span<const pos::PhoneCodeEntry> codes);

// "cashDenominations": the face value as decimal text, the label, and "coin"
// or "note".
void put_cash_denominations(pos::JsonValue& object, std::span<const pos::DenominationEntry> denominations);

// A price list per key (order type, provider); null where the key has none.
using PriceListMap = std::map<std::string, std::optional<std::string>>;

// The map under `key`, keys in byte order; an empty map is {}.
void put_price_list_map(pos::JsonValue& object, std::string_view key, const PriceListMap& lists);

// "commissionType": "fixed" or "percent".
void put_commission_type(pos::JsonValue& object, CommissionType type);

// The outlet's price lists as the snapshot shows them.
struct OutletPricing {
  std::string default_price_list;
  PriceListMap order_type_price_lists;

  bool operator==(const OutletPricing&) const = default;
};

// "pricing": null for an outlet without pricing settings.
void put_pricing(pos::JsonValue& object, const std::optional<OutletPricing>& pricing);

struct OrderTypePriceLists {
  std::string default_list;
  std::optional<std::string> dine_in;
  std::optional<std::string> takeaway;
  std::optional<std::string> delivery;

  bool operator==(const OrderTypePriceLists&) const = default;
};

// "priceLists": "default", then "dineIn", "takeaway", "delivery" or null.
void put_price_lists(pos::JsonValue& object, const OrderTypePriceLists& lists);

// One service provider (delivery partner) of the outlet.
struct ServiceProvider {
  std::string name;
  std::string provider_name;
  std::optional<std::string> provider_name_ar;
  std::string price_list;  // empty when the record names none
  bool enabled = true;
  std::int64_t sort_order = 0;
  bool shared = false;

  // None for a record without a text name that is not blank. Texts are
  // trimmed; "enabled" is off only when it reads as the whole number 0.
  static std::optional<ServiceProvider> from_record(const pos::JsonValue& record);

  bool operator==(const ServiceProvider&) const = default;
};

// The providers in the order given, each {"name", "providerName",
// "providerNameAr", "priceList", "enabled", "sortOrder"} and "shared" only
// for a shared provider.
pos::JsonValue provider_entries_json(std::span<const ServiceProvider> providers);

// "providers": those entries with their keys in byte order.
void put_providers(pos::JsonValue& object, std::span<const ServiceProvider> providers);

}  // namespace restaurant
