#pragma once

// The trade of the till's key for a key of the device's own, as a sync pass
// drives it: at once when the server refuses the profile until the till has
// traded, and at most once an hour when the server only reports that the
// till still signs in with a user's key.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/erp/client.hpp"

namespace pos {

class PosApp;

// The server refused the profile until the key is traded. The new link; none
// when the trade failed, the sync then stopped (`Offline` when the server
// could not be reached, `NeedsAttention` otherwise).
std::optional<ErpClient> exchange_key_on_demand(PosApp& app, const ErpClient& client);

// The profile came for a user's key. The new link when the trade was made
// and succeeded; none when it was not tried (a terminal, or within the hour
// after a failed try) or failed, which never stops the sync.
std::optional<ErpClient> offer_key_exchange(PosApp& app, const ErpClient& client);

// The stop message when the server asks for a trade the till cannot make.
std::string key_exchange_refused_message(std::string_view reason);

}  // namespace pos
