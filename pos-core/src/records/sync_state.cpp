/*
 * Converts sync states to and from their texts, for JSON and for tables. The readers share one
 * name table; only the stored form replaces an unknown text instead of reporting it.
 */
#include "pos-core/src/records/sync_state.hpp"

#include <algorithm>
#include <array>

#include "pos-core/src/json/record.hpp"

namespace pos {
namespace {

// In the enumeration's order, since a state's value is its index here: `at_hub` is 2, the third
// name.
constexpr std::array<std::string_view, 7> kNames = {"local", "queued",  "at_hub", "synced",
                                                    "error", "blocked", "refused"};

}  // namespace

std::string_view sync_state_text(SyncState state) { return kNames[static_cast<std::size_t>(state)]; }

JsonResult<SyncState> sync_state_from_text(std::string_view text) {
  const auto it = std::find(kNames.begin(), kNames.end(), text);
  if (it == kNames.end()) return std::unexpected(unknown_variant(text, kNames));
  return static_cast<SyncState>(it - kNames.begin());
}

JsonResult<SyncState> read_sync_state(const JsonValue& value) {
  return read_enum<SyncState>(value, kNames, "enum SyncState");
}

SyncState sync_state_from_stored(std::string_view text) {
  return sync_state_from_text(text).value_or(SyncState::queued);
}

}  // namespace pos
