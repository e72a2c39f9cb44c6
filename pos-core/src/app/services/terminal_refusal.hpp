#pragma once

// How a branch master tells a terminal that it no longer serves it: the
// refusal it sends a removed terminal (a 403 of type "TerminalRemovedError"),
// or a demand to exchange the key. Other
// refusals, 403 ones included, leave the terminal paired. The sync and the
// terminal's own calls keep the revoked mark (repo/branch/hub_link.hpp).

#include <cstdint>
#include <string_view>

#include "pos-core/src/erp/error.hpp"

namespace pos {

class PosApp;

inline constexpr std::string_view kTerminalRemovedMessage =
    "This till was removed from the branch master; pair it again";

bool is_terminal_removal(const ErpError& error);

// Sets the revoked mark of a terminal that `error` says the master removed;
// a failed write is logged.
void note_terminal_refusal(PosApp& app, const ErpError& error);

// The revoked mark as a call to the master found it when it began.
enum class RevokedBefore : std::uint8_t { unread, clear };

// Clears the revoked mark once a call reached the master and was answered:
// it serves this till again. A mark the call found clear as it began is not
// read again: one set meanwhile by another call's refusal is cleared by the
// next answer. A failed write is logged.
void note_terminal_answered(PosApp& app, RevokedBefore before = RevokedBefore::unread);

}  // namespace pos
