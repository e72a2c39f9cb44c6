#pragma once

// Character classes: the ASCII ones of ids and codes, and the Unicode ones
// for cutting typed text into words.

#include <cstddef>
#include <string>
#include <string_view>

namespace pos {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with its ASCII letters in lower case; other bytes unchanged.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The C0 and C1 control characters and DEL: U+0000 to U+001F, U+007F to U+009F.
constexpr bool is_control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Equal but for the letter case of ASCII letters; other bytes must match.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Unicode general category P: connector, dash, bracket, quote and other
// punctuation (Unicode 14), whatever the process locale is.
bool is_punctuation(char32_t c);

// A letter or a digit in any script, as the C.UTF-8 locale classes it (the
// Alphabetic property and decimal digits), whatever the process locale is.
bool is_letter_or_digit(char32_t c);

}  // namespace pos
