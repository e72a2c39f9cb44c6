/*
 * Shows the updater's state and starts its steps: check, download, install.
 */
#include "restaurant-pos/src/commands/handlers.hpp"
#include "restaurant-pos/src/updates/updates.hpp"

namespace tovira::commands {

Answer update_status(const CommandInput& input) { return record_answer(update_status_json(input.updates().status())); }

// No error path here: the check returns a status, so a page has to read its outcome from that.
Answer check_for_update(const CommandInput& input) {
  return record_answer(update_status_json(input.updates().check_for_update()));
}

Answer download_update(const CommandInput& input) {
  TRY_ASSIGN(const UpdateStatus status, input.updates().start_download());
  return record_answer(update_status_json(status));
}

// Success carries no data, hence the null answer; a refusal comes back as an error.
Answer install_update(const CommandInput& input) {
  TRY(input.updates().install());
  return null_answer();
}

}  // namespace tovira::commands
