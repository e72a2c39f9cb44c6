#include <memory>
#include <string_view>

#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

// The types of the profile the restaurant layer registered with the core;
// none registered lists none.
Answer device_types(const CommandInput& input) {
  pos::JsonValue out = pos::JsonValue::array();
  if (const auto& profile = input.service().app().config().extensions.terminal_access) {
    for (const std::string_view type : profile->device_types()) out.push_back(type);
  }
  return value_answer(std::move(out));
}

}  // namespace tovira::commands
