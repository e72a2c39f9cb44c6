#pragma once

// The security tokens of Pine Labs cloud terminals: taken out of every outlet
// profile as it arrives, kept in the credential store under
// "payment-terminal:{name}", marked in the profile by "security_token_stored",
// and put back only where a hub answers a terminal's profile request.

#include <span>
#include <string>
#include <vector>

#include "pos-core/src/db/database.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/secret_store.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/bootstrap/terminal_tokens.hpp"

namespace pos {

// Moves the freshly downloaded profile's tokens into the store, deletes the
// entries of terminals that lost their token or left the profile since the
// cached one, and marks what the store holds. Store and cache failures only
// leave terminals unmarked. Blocking: the database is used only to read the
// cached profile, and never while the store is.
void store_terminal_tokens(Database& database, SecretStore& secrets, Bootstrap& bootstrap);

// A hub's answer to a terminal: each marked object element loses its flag and
// gets the token this store holds for its name, if any.
JsonValue restore_terminal_tokens(JsonValue profile, SecretStore& secrets);

// Deletes the entries of the named terminals; failures are logged and the rest
// go on, so a reset never stops on a token it cannot remove.
void forget_terminal_tokens(std::span<const std::string> terminal_names, SecretStore& secrets);

}  // namespace pos
