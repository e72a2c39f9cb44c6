#pragma once

#include <string_view>

namespace pos {

// The text without the Unicode white space at either end (spaces, tabs, line
// breaks, no-break spaces and the other White_Space characters), as typed or
// pasted values arrive with them.
std::string_view trim(std::string_view text);

}  // namespace pos
