#pragma once

// Strict UTF-8, decoded and encoded one code point at a time.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// The code point of strict UTF-8 at `i` (no overlong forms, surrogates or
// values past U+10FFFF), moving `i` past it; nothing, with `i` unmoved, when
// the bytes there are not one.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i);

// As next_code_point, but a byte that starts no code point reads as U+FFFD
// and `i` moves one byte on.
char32_t next_code_point_or_replacement(std::string_view text, std::size_t& i);

// The code points of the text, a byte that starts none reading as U+FFFD.
std::u32string decode_utf8(std::string_view text);

// Appends the code point as UTF-8.
void append_utf8(char32_t code, std::string& out);

// Whether the whole text is strict UTF-8.
bool is_valid_utf8(std::string_view text);

// The characters (code points) of the text; a byte that starts none counts
// as one.
std::size_t code_point_count(std::string_view text);

// Strict UTF-8 of at most `max_chars` code points, none of them a control
// character (is_control_char).
bool is_plain_text_within(std::string_view text, std::size_t max_chars);

}  // namespace pos
