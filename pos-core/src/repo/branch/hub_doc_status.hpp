#pragma once

// A terminal's record of the documents it handed its hub: which still wait for
// the back office's final answer, and the outbox writes their answers make.
// Runs on the caller's connection and opens no transaction.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// The local ids, oldest change first and at most `limit`, of the documents of
// `local_tables` (each with local_id, sync_state and updated_at) and of the
// House Account facilities with done events the back office has not named,
// that are at the hub, or in error or blocked while one of their events is
// done other than by a dismissal.
Result<std::vector<std::string>> hub_waiting_local_ids(Connection& connection,
                                                       std::span<const std::string_view> local_tables,
                                                       std::size_t limit);

// Names every done event of the document with its back-office name.
Result<void> name_done_outbox_events(Connection& connection, std::string_view aggregate_type, std::string_view local_id,
                                     std::string_view erp_name);

// The facility's own done events with neither a back-office name nor an
// error, in outbox order.
Result<std::vector<std::string>> unanswered_facility_events(Connection& connection, std::string_view local_id);

// A facility change the back office accepted: named, its undo row dropped.
Result<void> accept_facility_event(Connection& connection, std::string_view event_id, std::string_view facility_name);

// A facility change the back office refused: the refusal kept on the done
// event. Its undo is the caller's.
Result<void> refuse_facility_event(Connection& connection, std::string_view event_id, std::string_view text,
                                   Instant now);

}  // namespace pos
