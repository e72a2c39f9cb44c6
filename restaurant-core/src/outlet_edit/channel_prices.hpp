#pragma once

// Menu prices per sales channel as an item edit changes them: the rule that
// guards prices a provider shares with the company, the current undated
// channel price of an item, and the item's channel prices after an edit.
// Reads and checks on the caller's connection; writes nothing.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/outlet_edit/menu_item_edit.hpp"

namespace restaurant {

// "shared_prices_editable" is on in the restaurant settings, else at the top
// level of the profile's extension: true, a non-zero integer, "true" or "1".
bool shared_prices_editable_setting(const pos::Bootstrap& profile, const pos::JsonValue& settings);

// The setting, else whether the user is a cashier with the role "System
// Manager".
Result<bool> may_edit_shared_prices(pos::Connection& db, const pos::Bootstrap& profile, const pos::JsonValue& settings,
                                    std::string_view user);

// The rate of the first record (in the order given) that is the item's
// undated price on the list and reads as a channel price.
std::optional<pos::Decimal> current_channel_price(std::span<const pos::JsonValue> records, std::string_view price_list,
                                                  std::string_view item_code);

// Refuses a change to a shared provider's price the approver may not make
// ("{} is shared by the company: only a System Manager changes its prices")
// and takes unchanged shared prices out of "prices.providers".
Result<void> apply_price_edit(pos::Connection& db, const pos::Bootstrap& profile, const pos::JsonValue& settings,
                              std::string_view item_code, std::string_view approver, pos::JsonValue& payload,
                              const ChannelPriceSources& sources);

// The item's channel prices after the edit: the order types the edit gives,
// then each provider's edited or current price.
std::vector<std::string> channel_price_texts(const ChannelPriceSources& sources, std::string_view item_code,
                                             const pos::JsonValue* prices);

}  // namespace restaurant
