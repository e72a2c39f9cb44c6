#include "pos-core/src/hub/hub_method.hpp"

#include <cstdint>
#include <utility>

#include "pos-core/src/app/sign_in.hpp"
#include "pos-core/src/service/branch_master_call.hpp"

namespace pos {

namespace {

// The branch master answered that it could not complete the request: its own
// failure, such as its database held by another writer past the busy wait.
// It took nothing it will not take again by the same event id, so the till
// works on as if the master had not answered in time.
constexpr std::uint16_t kMasterFailed = 500;

bool counts_as_unreached(const ErpError& error) {
  return error.kind == ErpErrorKind::offline || error.kind == ErpErrorKind::timeout ||
         (error.kind == ErpErrorKind::server && error.status == kMasterFailed);
}

}  // namespace

Result<JsonValue> call_hub_method(PosApp& app, const ErpClient& link, std::string_view method,
                                  const JsonValue& params) {
  ErpResult<JsonValue> answer = link.call(method, params);
  const bool unreached = !answer && counts_as_unreached(answer.error());
  note_hub_reachability(app, {.answered = !unreached, .succeeded = answer.has_value()});
  if (unreached) return std::unexpected(CoreError::offline("The branch master is not reachable"));
  if (!answer) return std::unexpected(core_error_from_erp(answer.error()));
  return std::move(*answer);
}

}  // namespace pos
