#pragma once

// The updater's state as the interface shows it, and its JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"

namespace tovira {

enum class UpdateState : std::uint8_t { idle, checking, up_to_date, available, downloading, ready, error };

// "idle", "checking", "up_to_date", ...
std::string_view update_state_text(UpdateState state);

struct UpdateStatus {
  std::string current_version;
  UpdateState state = UpdateState::idle;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::uint8_t> progress;  // 0 to 100
  std::optional<std::string> last_checked_at;
  std::optional<std::string> error;

  bool operator==(const UpdateStatus&) const = default;
};

// camelCase members in the fixed order: currentVersion, state, version,
// notes, pubDate, progress, lastCheckedAt, error.
pos::JsonValue update_status_json(const UpdateStatus& status);

}  // namespace tovira
