#pragma once

// The checks of a text a person picked or typed: a customer key, a name, a
// label, a note.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"

namespace pos {

// An optional free text: none when absent or blank, otherwise the trimmed
// text, or the validation error "{field} is limited to {limit} characters"
// (counted in code points) or "{field} contains invalid characters" (controls
// other than tab and line feed, DEL, U+0080..U+009F, or text that is not
// UTF-8).
Result<std::optional<std::string>> clean_text(std::optional<std::string_view> text, std::size_t limit,
                                              std::string_view field);

// clean_text of a text that must be given: the trimmed text, or clean_text's
// errors, or the validation error "{label} is required" when nothing is left.
Result<std::string> required_text(std::string_view text, std::size_t limit, std::string_view label);

}  // namespace pos
