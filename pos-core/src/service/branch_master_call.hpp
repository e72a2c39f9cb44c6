#pragma once

// One call of a terminal to its branch master over the till's link, keeping
// the link's known state: a master that cannot be reached marks it down, a
// successful answer marks it up.

#include <optional>
#include <string_view>

#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

class PosApp;

// The master's answer, or its error other than not being reached. None
// without a link, while the link is known to be down (the master is not
// tried again), and when the call goes offline or times out.
std::optional<ErpResult<JsonValue>> call_branch_master(PosApp& app, std::string_view method, const JsonValue& params);

}  // namespace pos
