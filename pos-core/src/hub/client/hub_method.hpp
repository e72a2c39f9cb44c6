#pragma once

// One method asked of the branch master by a paired till, as every such
// call ends: its reachability and the till's removal mark noted, and its
// refusal told by kind.

#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/services/terminal_refusal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// `method` asked of the branch master through `link`, its reachability
// noted, the removal mark set by its removal refusal and cleared by its
// answer: one that does not answer in time is "The branch master is not
// reachable" (offline), any other refusal keeps its kind; a refusal of the
// caller (401) or of its right (403) is the master's own text, as auth or
// permission. `before`: the revoked mark as the caller found it as the call
// began. Blocking.
Result<JsonValue> call_hub_method(PosApp& app, const ErpClient& link, std::string_view method, const JsonValue& params,
                                  RevokedBefore before = RevokedBefore::unread);

}  // namespace pos
