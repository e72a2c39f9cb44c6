#pragma once

// Stored UTC times as the outlet's wall clock shows them in lists and printed
// documents: "%Y-%m-%d %H:%M" in the outlet's zone, or in the computer's own
// zone when the outlet names no known IANA zone.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

namespace restaurant {

// The outlet's zone is the profile's site zone; no profile is no zone.
// None when no instant is given.
std::optional<std::string> format_local_time(std::optional<pos::Instant> at, const pos::Bootstrap* profile);

// The local time of an RFC 3339 date-time (trimmed first; "T", "t" or a blank
// between date and time; a zone offset required); any other text is given
// back exactly as passed, untrimmed.
std::string format_time_text(std::string_view text, const pos::Bootstrap* profile);

}  // namespace restaurant
