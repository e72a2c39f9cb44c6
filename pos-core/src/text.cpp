#include "pos-core/src/text.hpp"

#include <cstddef>
#include <cstdint>

namespace pos {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// Length in bytes of the UTF-8 sequence starting with `lead`, 0 when it is not a lead byte.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xe0) == 0xc0) return 2;
  if ((lead & 0xf0) == 0xe0) return 3;
  if ((lead & 0xf8) == 0xf0) return 4;
  return 0;
}

char32_t decode(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return lead;
  char32_t c = lead & (0x7f >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i) c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3f);
  return c;
}

// Bytes of the white-space character at the start of `text`, 0 when it starts otherwise.
std::size_t leading_space(std::string_view text) {
  const std::size_t n = sequence_length(static_cast<unsigned char>(text[0]));
  if (n == 0 || n > text.size()) return 0;
  return is_white_space(decode(text.substr(0, n))) ? n : 0;
}

// Bytes of the white-space character at the end of `text`, 0 when it ends otherwise.
std::size_t trailing_space(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
  const std::size_t n = text.size() - start;
  if (sequence_length(static_cast<unsigned char>(text[start])) != n) return 0;
  return is_white_space(decode(text.substr(start))) ? n : 0;
}

}  // namespace

std::string lower_hex(std::span<const unsigned char> bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0f];
  }
  return hex;
}

std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = leading_space(text);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    const std::size_t n = trailing_space(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace pos
