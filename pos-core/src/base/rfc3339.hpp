#pragma once

// Date-times in RFC 3339 form, keeping the offset they were written with, and
// the shortest exact text of one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"

namespace pos {

struct OffsetTime {
  Instant instant;              // nanosecond precision
  std::int32_t offset_minutes;  // east of UTC, -1439..1439

  bool operator==(const OffsetTime&) const = default;
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)"; none for anything else
// or an impossible date or time.
std::optional<OffsetTime> parse_rfc3339(std::string_view text);

// A stored time read leniently: as parse_rfc3339, the date and time also
// apart by a space; none for none or text that does not read.
std::optional<Instant> parse_rfc3339_time(std::optional<std::string_view> text);

// The same instant at its offset: "Z" for offset 0, else "+hh:mm"/"-hh:mm";
// the fraction left out when zero, else with 3, 6 or 9 digits, the fewest that
// hold it exactly.
std::string format_rfc3339(const OffsetTime& time);

}  // namespace pos
