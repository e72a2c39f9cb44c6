#pragma once

// A terminal's stored link to its branch master. save_terminal_link runs in
// the caller's transaction; the others open their own immediate one.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// A terminal follows its master to a new address, all or nothing: the
// profile's `hub_address` and `server_url` (only while it is a terminal), the
// retrying outbox events due now, and "hub_address_changed".
Result<void> save_hub_address(Connection& connection, std::string_view new_address, std::string_view new_url,
                              std::string_view old_address, Instant now);

// The profile made a terminal of the master at `address`, presenting the
// certificate `fingerprint` (the full one); `erp_url` NULL when none.
Result<void> save_terminal_link(Connection& connection, std::string_view address, std::string_view fingerprint,
                                std::string_view name, const std::optional<std::string>& erp_url, Instant now);

// The master took the terminal back: the retrying outbox events due now, the
// revoked mark cleared and "terminal_repaired", all or nothing.
Result<void> save_terminal_repaired(Connection& connection, Instant now);

// The mark that the master removed this terminal, kept in `settings` until a
// repair, a new pairing or a reset clears it.
Result<bool> terminal_revoked(Connection& connection);
Result<void> mark_terminal_revoked(Connection& connection, Instant now);
Result<void> clear_terminal_revoked(Connection& connection);

}  // namespace pos
