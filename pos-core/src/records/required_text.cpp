/*
 * Text checks in two layers: clean_text trims, decodes and measures a text that may be absent, and
 * required_text calls it and turns an empty outcome into an error. The caller's field name goes
 * into each message, so an error can be shown as it stands. Nothing is kept between calls.
 */
#include "pos-core/src/records/required_text.hpp"

#include <fmt/core.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"

namespace pos {

namespace {

// Tabs and line breaks are the control characters a text may hold.
bool forbidden(char32_t code) { return code != U'\t' && code != U'\n' && is_control_char(code); }

}  // namespace

Result<std::optional<std::string>> clean_text(std::optional<std::string_view> text, std::size_t limit,
                                              std::string_view field) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim(*text);
  if (trimmed.empty()) return std::nullopt;
  std::size_t count = 0;
  bool invalid = false;
  // next_code_point moves i past the character it decodes, so the loop has no step of its own. The
  // count is of characters, not bytes: "añb" is four bytes but counts 3 and fits a limit of 3.
  for (std::size_t i = 0; i < trimmed.size();) {
    const auto code = next_code_point(trimmed, i);
    if (!code) return std::unexpected(CoreError::validation(fmt::format("{} contains invalid characters", field)));
    // A forbidden character is only remembered here, so a text that is also too long gets the
    // limit error first. Bytes that do not decode end the loop at once, because nothing after them
    // can be counted.
    invalid = invalid || forbidden(*code);
    ++count;
  }
  if (count > limit) {
    return std::unexpected(CoreError::validation(fmt::format("{} is limited to {} characters", field, limit)));
  }
  if (invalid) return std::unexpected(CoreError::validation(fmt::format("{} contains invalid characters", field)));
  return std::string(trimmed);
}

Result<std::string> required_text(std::string_view text, std::size_t limit, std::string_view label) {
  TRY_ASSIGN(std::optional<std::string> cleaned, clean_text(text, limit, label));
  if (!cleaned) return std::unexpected(CoreError::validation(fmt::format("{} is required", label)));
  return std::move(*cleaned);
}

}  // namespace pos
