/*
 * Gives the updater's state its interface names and writes a whole status as one JSON object.
 */
#include "restaurant-pos/src/updates/update_status.hpp"

#include <array>

namespace tovira {

namespace {

// Indexed by the numeric value of UpdateState, so the order must match the enumerators: `ready` is
// 5 and finds "ready". A value beyond the table makes at() throw.
constexpr std::array<std::string_view, 7> kStateTexts = {"idle",        "checking", "up_to_date", "available",
                                                         "downloading", "ready",    "error"};

pos::JsonValue optional_text(const std::optional<std::string>& text) {
  return text ? pos::JsonValue(*text) : pos::JsonValue();
}

}  // namespace

std::string_view update_state_text(UpdateState state) { return kStateTexts.at(static_cast<std::size_t>(state)); }

pos::JsonValue update_status_json(const UpdateStatus& status) {
  pos::JsonValue json = pos::JsonValue::object();
  json.set("currentVersion", status.current_version);
  json.set("state", update_state_text(status.state));
  json.set("version", optional_text(status.version));
  json.set("notes", optional_text(status.notes));
  json.set("pubDate", optional_text(status.pub_date));
  // Tests whether a progress is present, not its value, so 0 is still written as a number.
  json.set("progress",
           status.progress ? pos::JsonValue(static_cast<std::int64_t>(*status.progress)) : pos::JsonValue());
  json.set("lastCheckedAt", optional_text(status.last_checked_at));
  json.set("error", optional_text(status.error));
  return json;
}

}  // namespace tovira
