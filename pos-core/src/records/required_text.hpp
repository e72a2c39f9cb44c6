#pragma once

// The check of a required text field a person picked or typed: a customer key,
// a name.

#include <cstddef>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"

namespace pos {

// The trimmed text, or the validation error "{label} is required", "{label}
// is limited to {limit} characters" (counted in code points) or "{label}
// contains invalid characters" (controls other than tab and line feed, DEL,
// U+0080..U+009F, or text that is not UTF-8).
Result<std::string> required_text(std::string_view text, std::size_t limit, std::string_view label);

// The same checks for a text that may be left blank: the trimmed text, empty
// when blank.
Result<std::string> bounded_text(std::string_view text, std::size_t limit, std::string_view label);

}  // namespace pos
