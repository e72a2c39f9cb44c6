#pragma once

// Whether an approval request is recent enough to be offered.

#include <string_view>

#include "pos-core/src/base/timestamp.hpp"

namespace pos {

// True when the date-time text (date, "T", "t" or a space, time with an
// optional fraction, then "Z" or an offset) lies 0 to 599 whole seconds
// before now; false for a future instant and for text that does not read.
bool compare_parsed_value(std::string_view text, Instant now);

}  // namespace pos
