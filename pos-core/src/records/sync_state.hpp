#pragma once

// A document's sync state: its texts, and reading it from JSON and from tables.

#include <cstdint>
#include <string_view>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// Where a document stands on its way to the back office.
enum class SyncState : std::uint8_t { local, queued, at_hub, synced, error, blocked, refused };

std::string_view sync_state_text(SyncState state);

// Exactly one of the seven texts, case included; else "unknown variant".
JsonResult<SyncState> sync_state_from_text(std::string_view text);

// A string, or an object whose single key is the state's text. For an
// optional state, read_optional(value, read_sync_state) reads null as none.
JsonResult<SyncState> read_sync_state(const JsonValue& value);

// A state kept in a table: a text that names no state reads as queued.
SyncState sync_state_from_stored(std::string_view text);

}  // namespace pos
