#include <utility>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

Answer hub_status(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::HubStatusView status, input.service().link_status());
  return status.to_json();
}

// The pass runs in the sync task; its outcome reaches the pages as
// "hub://status", so the answer is the view from before it.
Answer sync_now(const CommandInput& input) {
  input.service().events().wake_sync();
  return hub_status(input);
}

Answer list_staff(const CommandInput& input) {
  TRY_ASSIGN(const std::vector<restaurant::StaffEntry> staff, input.service().staff_list());
  return record_answer(pos::list_json(staff, [](const restaurant::StaffEntry& entry) { return entry.to_value(); }));
}

Answer app_status(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SetupStatusView status, input.service().setup_status());
  return status.to_json();
}

// The core refuses a hub, a paired terminal, a locked till and a missing
// approval before it changes anything.
Answer reset_device(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SetupStatusView status, input.service().reset_device());
  return status.to_json();
}

}  // namespace tovira::commands
