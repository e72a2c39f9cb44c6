/*
 * Reports and unlocks access to two areas, the admin pages and the settings, each with a view type
 * of its own. An unlock takes a user and PIN and answers in the same form as the matching read, so
 * a page can handle both alike.
 */
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

Answer admin_access(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::AdminAccessView view, restaurant::admin_access_view(input.service()));
  return value_answer(restaurant::admin_access_json(view));
}

// A failed unlock answers with the error and no view, so the page keeps the view it had.
Answer admin_unlock(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::AdminAccessView view,
             restaurant::admin_unlock(input.service(), input.text("user"), input.text("pin")));
  return value_answer(restaurant::admin_access_json(view));
}

Answer manager_access(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SettingsAccessView view, restaurant::load_manager_access(input.service()));
  return value_answer(restaurant::settings_access_json(view));
}

Answer settings_unlock(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SettingsAccessView view,
             restaurant::settings_unlock(input.service(), input.text("user"), input.text("pin")));
  return value_answer(restaurant::settings_access_json(view));
}

}  // namespace tovira::commands
