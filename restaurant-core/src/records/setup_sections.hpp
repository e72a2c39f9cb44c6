#pragma once

// Sections describing how the outlet is set up, shared by the outlet
// snapshot and the administration answers: phone country codes, cash
// denominations, price lists by key and the commission type of a provider.
// Each writer puts one entry into the object the caller is building.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/outlet_device.hpp"
#include "restaurant-core/src/records/shift_views.hpp"

namespace restaurant {

// "phoneCountryCodes": iso, name, code of each, in the order given.
void put_phone_country_codes(pos::JsonValue& object, std::span<const pos::BootstrapPhoneCode> codes);

// "cashDenominations": the face value as decimal text, the label, and "coin"
// for a denomination whose kind is coin (trimmed, any case), else "note".
void put_cash_denominations(pos::JsonValue& object, std::span<const pos::BootstrapDenomination> denominations);

// A price list per key (order type, provider); null where the key has none.
using PriceListMap = std::map<std::string, std::optional<std::string>>;

// The map under `key`, keys in byte order; an empty map is {}.
void put_price_list_map(pos::JsonValue& object, std::string_view key, const PriceListMap& lists);

// "commissionType": "fixed" or "percent".
void put_commission_type(pos::JsonValue& object, CommissionType type);

}  // namespace restaurant
