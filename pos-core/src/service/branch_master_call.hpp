#pragma once

// One call of a terminal to its branch master over the till's link, keeping
// the link's one known state: a master that cannot be reached marks it down,
// a successful answer marks it up and counts as a contact.

#include <optional>
#include <string_view>

#include "pos-core/src/app/services/terminal_refusal.hpp"
#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

class PosApp;

// How one call to the branch master went: answered unless it never reached
// it; succeeded when the answer was not an error.
struct HubCallResult {
  bool answered = false;
  bool succeeded = false;
};

// The call never reached the master: it went offline or timed out.
bool is_unreached(const ErpError& error);

// Sets the online flag from the call, keeps a successful contact's time, and
// refreshes the hub status when the flag changed. Never fails.
void note_hub_reachability(PosApp& app, HubCallResult call);

// What the master's answer says of this terminal: a refusal that it was
// removed marks it so, any other answer clears that mark (`before`: the mark
// as the call found it, note_terminal_answered).
void note_master_answer(PosApp& app, const ErpResult<JsonValue>& answer, RevokedBefore before = RevokedBefore::unread);

// The master's answer, or its error other than not being reached. None
// without a link, while the link is known to be down (the master is not
// tried again: the sync brings the state back), and when the call goes
// offline or times out where the master is and where the core's master
// finder looks for it. An error answer leaves the link's state as it was.
std::optional<ErpResult<JsonValue>> call_branch_master(PosApp& app, std::string_view method, const JsonValue& params);

}  // namespace pos
