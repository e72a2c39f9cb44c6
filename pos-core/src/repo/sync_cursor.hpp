#pragma once

// Pull cursors (`sync_cursor`) and the ERPNext names of local documents. A
// pulled page is applied in a job and deferred transaction of its own; the
// other functions run on the caller's connection and open none.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/pull_entity.hpp"

namespace pos {

// Where the pull of `entity` stands; nothing when it starts from the beginning.
Result<std::optional<std::string>> sync_cursor_for(Database& database, std::string_view entity);

// The registrations a pulled page is applied with.
struct PullRegistry {
  PullEntityHandlers handlers;
  const DocumentKindRegistry& document_kinds;
  const PulledPageRelay& hub_relay;
};

// Applies one pulled page through its entity's handler and moves the entity's
// cursor, in one transaction; on a branch hub the page is also relayed to the
// terminals. Gives the number of records and tombstones of the page.
Result<std::size_t> apply_pulled_page_job(Database& database, const PullRegistry& registry, std::string_view entity,
                                          const PullPage& page, std::string_view run_id,
                                          std::optional<std::string_view> start_cursor, const PinKey* pin_key,
                                          Instant now);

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
