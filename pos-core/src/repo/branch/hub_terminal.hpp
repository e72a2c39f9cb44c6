#pragma once

// The branch hub's registry of its paired terminals (`hub_terminal`), as the
// hub's services read it. Runs in the caller's job and transaction.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// The name of the terminal paired for that device (its id compared without
// regard to case): a terminal not revoked first, then the latest paired; none
// when the device was never paired.
Result<std::optional<std::string>> hub_terminal_name(Connection& connection, std::string_view device_id);

}  // namespace pos
