/*
 * Checks ids and names by length and by an ASCII character set, and splits the stored credential.
 * The checks look at bytes, so a non-ASCII character fails in its first byte. clean_identifier
 * trims and then relies on check_identifier, so both accept the same ids.
 */
#include "pos-core/src/base/identifiers.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"

namespace pos {

namespace {

bool is_lower_snake(std::string_view text, std::size_t max_bytes) {
  if (text.empty() || text.size() > max_bytes) return false;
  return std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

}  // namespace

Result<void> check_identifier(std::string_view text, std::string_view label) {
  const bool valid = !text.empty() && text.size() <= 64 &&
                     std::ranges::all_of(text, [](char c) { return is_ascii_alnum(c) || c == '-'; });
  if (!valid) return std::unexpected(CoreError::validation(fmt::format("Invalid {}", label)));
  return {};
}

Result<std::string> clean_identifier(std::string_view text, std::string_view label) {
  const std::string_view trimmed = trim(text);
  // A failed check returns from here with its error; the copy is made only of a text that passed.
  TRY(check_identifier(trimmed, label));
  return std::string(trimmed);
}

bool is_code_text(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; });
}

bool is_lower_key(std::string_view text) { return is_lower_snake(text, 140); }

bool is_snake_name(std::string_view text) { return is_lower_snake(text, 64); }

std::optional<ApiCredential> split_api_token(std::string_view stored) {
  const auto colon = stored.find(':');
  // Both parts must be non-empty: ":b" and "a:" give nothing, while "a:b:c" gives "a" and "b:c".
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == stored.size()) return std::nullopt;
  return ApiCredential{std::string(stored.substr(0, colon)), std::string(stored.substr(colon + 1))};
}

}  // namespace pos
