#pragma once

// Pull cursors (`sync_cursor`) and the ERPNext names of local documents. The
// functions run on the caller's connection and open no transaction.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// Where the pull of `entity` stands; nothing when it starts from the beginning.
Result<std::optional<std::string>> read_sync_cursor(Connection& connection, std::string_view entity);

// Records that a page of `entity` was applied by the pull `run_id` at `now`,
// and moves its cursor to `next_cursor`; without one the stored cursor stays.
Result<void> save_sync_cursor(Connection& connection, std::string_view entity,
                              const std::optional<std::string>& next_cursor, Instant now, std::string_view run_id);

// Every entity is pulled again from the start by the next sync.
Result<void> clear_sync_cursors(Connection& connection);

// The next sync pulls every cashier again.
Result<void> reset_cashier_cursor(Connection& connection);

// Records the ERPNext name of a local document. The name is unique per
// document type, so another local document that claimed it loses the claim.
Result<void> map_erp_identity(Connection& connection, std::string_view doctype, std::string_view local_id,
                              std::string_view erp_name, std::optional<std::string_view> last_server_modified,
                              Instant now);

}  // namespace pos
