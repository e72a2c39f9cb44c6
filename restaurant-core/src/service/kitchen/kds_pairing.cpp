/*
 * Issues a pairing code for a kitchen screen, tied to one station, once the session check has
 * passed, and answers it as JSON.
 */
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/hub/server/channel.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

Result<pos::JsonValue> RestaurantService::kds_pairing_code(std::string_view station,
                                                           std::optional<std::string_view> name) const {
  TRY_ASSIGN(const std::optional<std::string> signed_in, from_core(seams_.session->require_unlocked(true)));
  pos::JsonValue scope = pos::JsonValue::object();
  scope.set("station", pos::JsonValue(station));
  // Empty when the session check names nobody. The view points into `signed_in`, so that string
  // has to live until the code has been created.
  const std::optional<std::string_view> actor = signed_in ? std::optional<std::string_view>(*signed_in) : std::nullopt;
  TRY_ASSIGN(const pos::ScreenPairingCode code,
             from_core(pos::create_screen_pairing_code(*app_, kRestaurantExtensionName, "kds", scope, name, actor)));
  return code.to_json();
}

}  // namespace restaurant
