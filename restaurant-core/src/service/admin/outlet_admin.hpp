#pragma once

// The outlet administration commands: each names the manager who authorises
// it first (admin_actor), then runs its one database job. Saves go into the
// outbox as outlet edits approved by that manager, so they work offline; on
// a terminal the outlet hub approves this device for the manager first.

#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/inputs/command_inputs.hpp"
#include "restaurant-core/src/records/menu/item_sizes.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The user id of the manager who authorises an outlet change: the approver of
// the acting user's admin grant, else the acting user when they hold an
// approver role; permission "A manager's PIN is needed to change outlet
// settings" otherwise. The acting-user check's refusal comes first.
Result<std::string> admin_actor(const RestaurantService& service);

// A change the server makes at once, by the restaurant settings method of
// that name ("item_image", ...): only on the main till and under a manager's
// unlock, whose approver and kept PIN go with the params for the server to
// check again. The answer's "message" (null without one); URLs in a
// failure's text are masked.
Result<pos::JsonValue> change_outlet_setting(const RestaurantService& service, std::string_view method,
                                             const pos::JsonValue& params);

// The outlet's pick-lists for the administration screens.
Result<pos::JsonValue> admin_data_value(const RestaurantService& service);
// The table checked, stored and queued; {"name": the table's name}.
Result<pos::JsonValue> admin_save_table(const RestaurantService& service, const AdminTableInput& input);
// One menu item as the item form shows it.
Result<pos::JsonValue> admin_item_value(const RestaurantService& service, std::string_view item_code);
// The menu item checked, stored and queued; {"itemCode": its code}.
Result<pos::JsonValue> admin_save_item(const RestaurantService& service, const AdminItemInput& input);
// The sizes checked against the default price, each with its price as a
// difference from it, at the outlet's precision; nothing is written.
Result<pos::JsonValue> size_options_value(const RestaurantService& service, std::span<const SizeInput> sizes,
                                          std::string_view default_price);
// The outlet's service providers with their pending marks.
Result<pos::JsonValue> admin_providers_value(const RestaurantService& service);
// The provider checked, stored and queued; {"name": its record name}.
Result<pos::JsonValue> admin_save_provider(const RestaurantService& service, const AdminProviderInput& input);

}  // namespace restaurant
