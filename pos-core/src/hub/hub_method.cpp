/*
 * Sends one method call to the branch master and sorts the outcome into offline, refused or
 * answered, noting reachability before anything goes back.
 */
#include "pos-core/src/hub/hub_method.hpp"

#include <utility>

#include "pos-core/src/app/sign_in.hpp"
#include "pos-core/src/service/branch_master_call.hpp"

namespace pos {

Result<JsonValue> call_hub_method(PosApp& app, const ErpClient& link, std::string_view method,
                                  const JsonValue& params) {
  ErpResult<JsonValue> answer = link.call(method, params);
  const bool unreached = !answer && is_unreached(answer.error());
  // An error reply still counts as answered; only a call that never arrived reads as offline.
  note_hub_reachability(app, {.answered = !unreached, .succeeded = answer.has_value()});
  if (unreached) return std::unexpected(CoreError::offline("The branch master is not reachable"));
  note_master_answer(app, answer);
  if (!answer) return std::unexpected(core_error_from_erp(answer.error()));
  return std::move(*answer);
}

}  // namespace pos
