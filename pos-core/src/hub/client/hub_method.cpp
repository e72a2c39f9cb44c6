#include "pos-core/src/hub/client/hub_method.hpp"

#include <utility>

#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/hub/server/error.hpp"
#include "pos-core/src/service/branch_master_call.hpp"

namespace pos {

namespace {

// The branch master words its own refusals (a wrong PIN, a missing right):
// they reach the till in those words, with no client text around them.
CoreError hub_refusal(const ErpError& error) {
  if (is_hub_busy_refusal(error)) return hub_busy_reply();
  if (error.kind != ErpErrorKind::auth) return core_error_from_erp(error);
  if (error.status == 403) return CoreError::permission(error.message);
  return CoreError::auth(error.message);
}

}  // namespace

Result<JsonValue> call_hub_method(PosApp& app, const ErpClient& link, std::string_view method, const JsonValue& params,
                                  RevokedBefore before) {
  ErpResult<JsonValue> answer = link.call(method, params);
  const bool unreached = !answer && is_unreached(answer.error());
  note_hub_reachability(app, {.answered = !unreached, .succeeded = answer.has_value()});
  if (unreached) return std::unexpected(CoreError::offline("The branch master is not reachable"));
  note_master_answer(app, answer, before);
  if (!answer) return std::unexpected(hub_refusal(answer.error()));
  return std::move(*answer);
}

}  // namespace pos
