#include "restaurant-core/src/gateway/hub_extension.hpp"

#include <fmt/format.h>

namespace restaurant {

std::vector<std::string> RestaurantHubExtension::event_topics(const HubClientDescription& client) const {
  if (client.device_id) return {"*"};
  if (client.kind == "kds" && client.settings.is_object()) {
    if (const pos::JsonValue* station = client.settings.find("station"); station && station->is_string()) {
      return {fmt::format("station:{}", station->as_string())};
    }
  }
  return {};
}

}  // namespace restaurant
