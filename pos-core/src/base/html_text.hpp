#pragma once

// Plain text out of the HTML fragments servers put in their messages.

#include <string>
#include <string_view>

namespace pos {

// Removes every run from "<" up to and including the next ">" (an unclosed
// "<" takes the rest of the text; a lone ">" stays), then trims.
std::string strip_html_tags(std::string_view text);

}  // namespace pos
