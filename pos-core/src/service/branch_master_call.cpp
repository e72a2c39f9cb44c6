/*
 * Sends one call to the branch master and turns its outcome into the till's online flag, contact
 * time and removal mark. call_branch_master tries the link, and tries again once if the master is
 * found elsewhere; only then does it report the result through note_hub_reachability and
 * note_master_answer.
 */
#include "pos-core/src/service/branch_master_call.hpp"

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/services/terminal_refusal.hpp"

namespace pos {

bool is_unreached(const ErpError& error) {
  return error.kind == ErpErrorKind::offline || error.kind == ErpErrorKind::timeout;
}

// The old flag has to be read before set_server_online overwrites it, or no change would ever be
// seen and the hub status would not be refreshed.
void note_hub_reachability(PosApp& app, HubCallResult call) {
  const bool before = app.sync_status().is_server_online();
  app.set_server_online(call.answered);
  if (call.succeeded) app.sync_status().mark_server_contact(app.clock().now());
  if (call.answered == before) return;
  if (const auto& hub = app.config().extensions.device_reset) hub->refresh_hub_status(app);
}

void note_master_answer(PosApp& app, const ErpResult<JsonValue>& answer, RevokedBefore before) {
  if (answer) {
    note_terminal_answered(app, before);
  } else {
    note_terminal_refusal(app, answer.error());
  }
}

std::optional<ErpResult<JsonValue>> call_branch_master(PosApp& app, std::string_view method, const JsonValue& params) {
  std::optional<ErpClient> link = app.erp_link();
  if (!link || !app.server_reachable()) return std::nullopt;
  ErpResult<JsonValue> answer = link->call(method, params);
  if (!answer && is_unreached(answer.error())) {
    // The master may have moved; where it answers again, the call goes there once.
    const auto& finder = app.config().branch_master_finder;
    // The link is fetched again because the first one still points to where the call just failed.
    if (finder && finder->rediscover_branch_master(app) && (link = app.erp_link())) {
      answer = link->call(method, params);
    }
  }
  if (!answer && is_unreached(answer.error())) {
    note_hub_reachability(app, {.answered = false, .succeeded = false});
    return std::nullopt;
  }
  // An error answer skips this step but still goes to note_master_answer, which looks for a
  // refusal.
  if (answer) note_hub_reachability(app, {.answered = true, .succeeded = true});
  note_master_answer(app, answer);
  return answer;
}

}  // namespace pos
