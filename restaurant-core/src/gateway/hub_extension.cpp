/*
 * Decides which hub clients hear of which order changes, and which screens may be paired. A change
 * is stored as an event addressed to topics, and a connecting client is told the topics it may
 * follow, so an event arrives where the two agree. Tills and screens are first brought into one
 * description, which lets `event_topics` hold the rule for both. The pairing check compares the
 * screen's station with those pulled for the outlet.
 */
#include "restaurant-core/src/gateway/hub_extension.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/hub/push/push.hpp"
#include "pos-core/src/hub/server/channel.hpp"
#include "pos-core/src/hub/server/error.hpp"

namespace restaurant {

pos::Result<void> store_orders_changed(pos::Connection& db, std::span<const std::string> local_ids,
                                       std::span<const std::string> stations, pos::Instant now) {
  TRY(pos::store_hub_push_event(db, kRestaurantExtensionName, kOrdersChangedEvent, pos::station_event_topics(stations),
                                pos::local_ids_json(local_ids), now));
  return {};
}

std::vector<std::string> RestaurantHubExtension::event_topics(const HubClientDescription& client) const {
  // Tested before the kind, because `allowed_topics` describes a till with an empty kind and empty
  // settings.
  if (client.device_id) return {"*"};
  if (client.kind == "kds" && client.settings.is_object()) {
    if (const pos::JsonValue* station = client.settings.find("station"); station && station->is_string()) {
      if (std::optional<std::string> topic = pos::station_topic(station->as_string())) return {std::move(*topic)};
    }
  }
  return {};
}

std::expected<std::vector<std::string>, pos::HubError> RestaurantHubExtension::allowed_topics(
    pos::PosApp& /*app*/, const pos::HubCaller& caller) const {
  if (const pos::HubTerminalCaller* till = caller.terminal()) {
    return event_topics({.device_id = till->device_id, .kind = {}, .settings = {}});
  }
  // A caller that is no terminal is taken to be a client, so the pointer is used without a test.
  const pos::HubClient& client = *caller.client();
  return event_topics({.device_id = std::nullopt, .kind = client.kind, .settings = client.scope});
}

pos::Result<void> RestaurantHubExtension::check_screen_kind(std::string_view kind, const pos::JsonValue& scope) const {
  const auto refuse = [](std::string message) {
    return std::unexpected(pos::CoreError::validation(std::move(message)));
  };
  if (kind != "kds")
    return refuse(fmt::format("A restaurant screen is a kitchen display (\"{}\"), not \"{}\"", "kds", kind));
  const pos::JsonValue* station = scope.is_object() ? scope.find("station") : nullptr;
  if (!station || !station->is_string() || pos::is_blank(station->as_string())) {
    return refuse("Choose the kitchen station the display shows");
  }
  // Without a pull context or a pulled list there is nothing to compare with, which gets its own
  // message. A list that was pulled but is empty goes on to the "not an enabled kitchen station"
  // refusal.
  const auto stations = stations_ ? stations_->enabled_kitchen_stations() : std::nullopt;
  if (!stations) return refuse("The outlet's kitchen stations have not been pulled yet; sync first");
  const std::string trimmed(pos::trim(station->as_string()));
  if (!stations->contains(trimmed)) {
    return refuse(fmt::format("{} is not an enabled kitchen station of this outlet", trimmed));
  }
  return {};
}

}  // namespace restaurant
