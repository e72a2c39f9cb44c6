/*
 * Unlocks and locks the till, both answering with the setup status, and checks a PIN without
 * returning one.
 */
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

Answer unlock(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SetupStatusView status, input.service().unlock(input.text("user"), input.text("pin")));
  return status.to_json();
}

Answer lock(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SetupStatusView status, input.service().lock());
  return status.to_json();
}

// A false result is still a successful answer; an error means that the check itself failed.
Answer pin_check(const CommandInput& input) {
  TRY_ASSIGN(const bool right, input.service().pin_check(input.text("user"), input.text("pin")));
  return value_answer(pos::JsonValue(right));
}

}  // namespace tovira::commands
