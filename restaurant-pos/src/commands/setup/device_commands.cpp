/*
 * Manages the devices paired with this till and looks for hubs on the network. The device commands
 * go through the restaurant layer, whose errors pass on as they are. The two hub searches call the
 * core directly, so they translate its errors themselves before answering.
 */
#include <memory>
#include <string_view>

#include "pos-core/src/hub/client/master_finder.hpp"
#include "restaurant-core/src/service/admin/devices.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

// The types of the profile the restaurant layer registered with the core;
// none registered lists none.
Answer device_types(const CommandInput& input) {
  // Starts as an array so that a till without a registered profile answers [] and not null or an
  // error.
  pos::JsonValue out = pos::JsonValue::array();
  if (const auto& profile = input.service().app().config().extensions.terminal_access) {
    for (const std::string_view type : profile->device_types()) out.push_back(type);
  }
  return value_answer(std::move(out));
}

Answer paired_devices(const CommandInput& input) {
  TRY_ASSIGN(const auto devices, restaurant::paired_devices(input.service()));
  return record_answer(restaurant::paired_devices_json(devices));
}

// Answers with the one device confirmed, whereas renaming and revoking answer with the whole list;
// a page must not treat the three answers alike.
Answer confirm_device(const CommandInput& input) {
  TRY_ASSIGN(const auto device,
             restaurant::confirm_device(input.service(), input.text("terminalId"), input.text("deviceType")));
  return record_answer(restaurant::paired_device_json(device));
}

Answer rename_device(const CommandInput& input) {
  TRY_ASSIGN(const auto devices,
             restaurant::rename_device(input.service(), input.text("terminalId"), input.text("name")));
  return record_answer(restaurant::paired_devices_json(devices));
}

// The list in the answer comes from the revoke call itself, so no second read is needed to redraw
// it.
Answer revoke_device(const CommandInput& input) {
  TRY_ASSIGN(const auto devices, restaurant::revoke_device(input.service(), input.text("terminalId")));
  return record_answer(restaurant::paired_devices_json(devices));
}

Answer discover_hubs(const CommandInput& input) {
  auto hubs = pos::discover_hubs(input.service().app());
  // The core has its own error type, which TRY_ASSIGN could not return as an Answer; from_core
  // makes the restaurant error from it.
  if (!hubs) return std::unexpected(restaurant::RestaurantError::from_core(hubs.error()));
  pos::JsonValue out = pos::JsonValue::array();
  // Finding no hub is no failure: the loop adds nothing and the answer is [].
  for (const pos::DiscoveredHubView& hub : *hubs) out.push_back(hub.to_json());
  return record_answer(out);
}

// Asks about the one address given and answers with a single hub object, not a list. A failed
// probe is an error here, where an empty search is not.
Answer probe_hub(const CommandInput& input) {
  auto hub = pos::probe_hub(input.service().app(), input.text("address"));
  if (!hub) return std::unexpected(restaurant::RestaurantError::from_core(hub.error()));
  return record_answer(hub->to_json());
}

}  // namespace tovira::commands
