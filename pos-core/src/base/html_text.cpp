/*
 * Strips tags in one forward scan that copies the text between them; character entities stay as
 * written.
 */
#include "pos-core/src/base/html_text.hpp"

#include "pos-core/src/base/text.hpp"

namespace pos {

std::string strip_html_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto open = text.find('<', at);
    // With no '<' left, npos as the length takes the whole rest.
    out.append(text.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
    if (open == std::string_view::npos) break;
    const auto close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    at = close + 1;
  }
  return std::string(trim(out));
}

}  // namespace pos
