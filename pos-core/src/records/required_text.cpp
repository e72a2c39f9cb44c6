#include "pos-core/src/records/required_text.hpp"

#include <fmt/core.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"

namespace pos {

namespace {

// Tabs and line breaks are the control characters a text may hold.
bool forbidden(char32_t code) { return code != U'\t' && code != U'\n' && is_control_char(code); }

}  // namespace

Result<std::string> required_text(std::string_view text, std::size_t limit, std::string_view label) {
  if (is_blank(text)) return std::unexpected(CoreError::validation(fmt::format("{} is required", label)));
  return bounded_text(text, limit, label);
}

Result<std::string> bounded_text(std::string_view text, std::size_t limit, std::string_view label) {
  const std::string_view trimmed = trim(text);
  std::size_t count = 0;
  bool invalid = false;
  for (std::size_t i = 0; i < trimmed.size();) {
    const auto code = next_code_point(trimmed, i);
    if (!code) return std::unexpected(CoreError::validation(fmt::format("{} contains invalid characters", label)));
    invalid = invalid || forbidden(*code);
    ++count;
  }
  if (count > limit) {
    return std::unexpected(CoreError::validation(fmt::format("{} is limited to {} characters", label, limit)));
  }
  if (invalid) return std::unexpected(CoreError::validation(fmt::format("{} contains invalid characters", label)));
  return std::string(trimmed);
}

}  // namespace pos
