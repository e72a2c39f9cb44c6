/*
 * Decodes and encodes UTF-8, with one strict decoder that the other readers here are built on. It
 * moves the caller's index past a good sequence and leaves it alone on a bad one, so each loop
 * either stops there or steps over one byte itself. Counting and replacement decoding step on,
 * which keeps their lengths equal; the validity checks stop.
 */
#include "pos-core/src/base/utf8.hpp"

#include "pos-core/src/base/char_class.hpp"

namespace pos {

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
  if (i >= text.size()) return std::nullopt;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    // The second byte's range is narrowed for four leads: E0 and F0 would otherwise allow overlong
    // forms, ED the surrogates from U+D800, and F4 values past U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (text.size() - i < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    // Only the second byte has the narrowed range.
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  i += length;
  return value;
}

char32_t next_code_point_or_replacement(std::string_view text, std::size_t& i) {
  if (const std::optional<char32_t> c = next_code_point(text, i)) return *c;
  ++i;
  return U'\uFFFD';
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // Exact, since both passes count a bad byte as one; the text is read twice to avoid regrowing
  // the string.
  out.reserve(code_point_count(text));
  for (std::size_t i = 0; i < text.size();) out.push_back(next_code_point_or_replacement(text, i));
  return out;
}

void append_utf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // The lead byte takes the bits above the low six: U+00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!next_code_point(text, i)) return false;
  }
  return true;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    if (!next_code_point(text, i)) ++i;
  }
  return count;
}

bool is_plain_text_within(std::string_view text, std::size_t max_chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto code = next_code_point(text, i);
    // Stops at the first failure, so a long text is not read much past the limit. Empty text
    // passes.
    if (!code || is_control_char(*code) || ++count > max_chars) return false;
  }
  return true;
}

}  // namespace pos
