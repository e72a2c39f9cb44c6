#pragma once

// The master's refusal of a till it removed, typed so that the till tells it
// from its other refusals.

#include <string>

#include "pos-core/src/hub/error.hpp"

namespace pos {

// "TerminalRemovedError", "permission", 403.
HubError hub_terminal_removed_error(std::string message);

}  // namespace pos
