#pragma once

// Character classes: the ASCII ones of ids and codes, and the Unicode ones
// for cutting typed text into words.

namespace pos {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Unicode general category P: connector, dash, bracket, quote and other
// punctuation (Unicode 14), whatever the process locale is.
bool is_punctuation(char32_t c);

// A letter or a digit in any script, as the C.UTF-8 locale classes it (the
// Alphabetic property and decimal digits), whatever the process locale is.
bool is_letter_or_digit(char32_t c);

}  // namespace pos
