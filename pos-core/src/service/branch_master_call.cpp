#include "pos-core/src/service/branch_master_call.hpp"

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/terminal_refusal.hpp"

namespace pos {

std::optional<ErpResult<JsonValue>> call_branch_master(PosApp& app, std::string_view method, const JsonValue& params) {
  const std::optional<ErpClient> link = app.erp_link();
  if (!link || !app.server_reachable()) return std::nullopt;
  ErpResult<JsonValue> answer = link->call(method, params);
  if (!answer && (answer.error().kind == ErpErrorKind::offline || answer.error().kind == ErpErrorKind::timeout)) {
    app.set_server_online(false);
    return std::nullopt;
  }
  if (answer) app.set_server_online(true);
  if (!answer) note_terminal_refusal(app, answer.error());
  return answer;
}

}  // namespace pos
