#pragma once

// Small text helpers: trimming Unicode white space, lower case, hex digits,
// and phone numbers reduced to their digits.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pos {

// Unicode White_Space: spaces, tabs, line breaks, no-break spaces and the rest.
bool is_white_space(char32_t c);

// The text with each run of Unicode white space made one blank and none at
// either end, cut after `max_characters` characters (code points; a byte that
// is no UTF-8 counts as one and is kept), and how many characters it kept.
struct CollapsedText {
  std::string text;
  std::size_t characters = 0;
};
CollapsedText collapse_white_space(std::string_view text, std::size_t max_characters);

// The text without the Unicode white space at either end (spaces, tabs, line
// breaks, no-break spaces and the other White_Space characters), as typed or
// pasted values arrive with them.
std::string_view trim(std::string_view text);

// Nothing but white space, or empty.
inline bool is_blank(std::string_view text) { return trim(text).empty(); }

// Trimmed; none when absent or blank.
std::optional<std::string> trimmed_or_none(std::optional<std::string_view> text);

// Each character in its Unicode lower case, one for one, whatever the process
// locale is, for comparing and searching names. A byte that starts no whole
// UTF-8 sequence is kept as it is.
std::string lower_case(std::string_view text);

// Each byte as two lower-case hexadecimal digits, first byte first.
std::string lower_hex(std::span<const unsigned char> bytes);

// The ASCII digits of the text alone, in order, so that numbers written in
// different ways compare equal.
std::string normalize_phone(std::string_view text);

}  // namespace pos
