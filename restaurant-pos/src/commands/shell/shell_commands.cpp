#include "restaurant-pos/src/commands/handlers.hpp"
#include "restaurant-pos/src/shell/app_info.hpp"
#include "restaurant-pos/src/shell/mode.hpp"

namespace tovira::commands {

Answer shell_info(const CommandInput& input) {
  // Written in this member order, not sorted: the pages' contract names it.
  pos::JsonValue info = pos::JsonValue::object();
  info.set("appVersion", kAppVersion);
  info.set("platform", kPlatform);
  info.set("mode", mode_text(input.mode()));
  info.set("backendReady", true);
  return record_answer(info);
}

}  // namespace tovira::commands
