/*
 * Lets staff deal with sync events that need a decision: dismiss one, retry one, or retry all. The
 * service receives the approver and PIN with the call and does the work; these commands add the
 * shell's hooks for a dismissal and write the result as JSON.
 */
#include <string>
#include <vector>

#include "pos-core/src/app/handlers/outbox_retry.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/sync/sync_problems.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

namespace {

// What a dismissal asks of the shell. No live link to an outlet hub runs in
// this build, so no order waits for a fresh copy from one.
class ShellSyncProblemHooks final : public restaurant::SyncProblemHooks {
 public:
  // Keeps a reference and no copy, so the service must outlive the hooks.
  explicit ShellSyncProblemHooks(const restaurant::RestaurantService& service) : service_(service) {}

  // Lets the service's dismissal code have the hub status sent out again without knowing the
  // shell.
  void publish_hub_status() override { service_.republish_hub_status(); }
  std::vector<std::string> take_hub_refresh_orders() override { return {}; }

 private:
  const restaurant::RestaurantService& service_;
};

}  // namespace

Answer dismiss_sync_event(const CommandInput& input) {
  // A local that lives until the command returns, since the service is handed a reference to it
  // and may call back during the dismissal.
  ShellSyncProblemHooks hooks(input.service());
  TRY_ASSIGN(const pos::DismissResult dismissed,
             input.service().dismiss_sync_event(input.text("eventId"), input.text("approver"), input.text("pin"),
                                                input.text("reason"), hooks));
  return record_answer(pos::dismiss_result_json(dismissed));
}

// Takes no reason and no hooks, which only a dismissal needs.
Answer retry_sync_event(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::RetryResult retried,
             input.service().retry_sync_event(input.text("eventId"), input.text("approver"), input.text("pin")));
  return value_answer(restaurant::retry_result_json(retried));
}

// Has no event id: one approval covers the whole run, and the answer has the same form as for a
// single retry.
Answer retry_all_sync_events(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::RetryResult retried,
             input.service().retry_all_sync_events(input.text("approver"), input.text("pin")));
  return value_answer(restaurant::retry_result_json(retried));
}

}  // namespace tovira::commands
