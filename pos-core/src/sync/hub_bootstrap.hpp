#pragma once

// A branch hub fetching one of its terminals' outlet profiles from the back
// office, on the hub's own link, and keeping it for that terminal.

#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// The terminal's profile as kept: checked, named for that terminal, and
// without its payment terminals' security tokens (each one taken out is marked
// as stored). Every failure but the call's own is `decode`.
ErpResult<JsonValue> hub_fetch_bootstrap(PosApp& hub, std::string_view device_id);

}  // namespace pos
