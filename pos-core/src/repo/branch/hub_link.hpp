#pragma once

// A terminal's stored link to its branch master. Opens its own immediate
// transaction in the caller's job.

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

}  // namespace pos
