/*
 * Writes outlet setup sections from the bootstrap records, each built locally and then moved into
 * the caller's object. Here the denominations still carry a free text kind and a decimal value, so
 * both are brought into their output form while writing.
 */
#include "restaurant-core/src/records/setup_sections.hpp"

#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

using pos::JsonValue;

void put_phone_country_codes(JsonValue& object, std::span<const pos::BootstrapPhoneCode> codes) {
  JsonValue list = JsonValue::array();
  for (const pos::BootstrapPhoneCode& code : codes) {
    JsonValue item = JsonValue::object();
    item.set("code", code.code);
    item.set("iso", code.iso);
    item.set("name", code.name);
    list.push_back(std::move(item));
  }
  object.set("phoneCountryCodes", std::move(list));
}

void put_cash_denominations(JsonValue& object, std::span<const pos::BootstrapDenomination> denominations) {
  JsonValue list = JsonValue::array();
  for (const pos::BootstrapDenomination& denomination : denominations) {
    // " Coin " becomes "coin" and matches; any other kind, an empty one included, is written as a
    // note.
    const bool coin = pos::lower_case(pos::trim(denomination.kind)) == "coin";
    JsonValue item = JsonValue::object();
    item.set("kind", coin ? "coin" : "note");
    item.set("label", denomination.label);
    // Sent as text rather than a JSON number, so a reader's floating point cannot alter the
    // amount.
    item.set("value", denomination.value.normalized().to_string());
    list.push_back(std::move(item));
  }
  object.set("cashDenominations", std::move(list));
}

void put_price_list_map(JsonValue& object, std::string_view key, const PriceListMap& lists) {
  JsonValue map = JsonValue::object();
  for (const auto& [name, list] : lists) map.set(name, pos::json_or_null(list));
  object.set(key, std::move(map));
}

void put_commission_type(JsonValue& object, CommissionType type) {
  object.set("commissionType", commission_type_text(type));
}

}  // namespace restaurant
