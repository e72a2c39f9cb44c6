#pragma once

// Instants, and the one text they are stored and sent as.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

using Instant = std::chrono::system_clock::time_point;

// The one text of an instant everywhere the system stores or sends one:
// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, milliseconds cut (not rounded). Its fixed
// width makes text order time order.
std::string format_utc_millis(Instant instant);

// Reads exactly that form back; nothing for any other text.
std::optional<Instant> parse_utc_millis(std::string_view text);

}  // namespace pos
