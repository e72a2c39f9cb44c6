/*
 * Encodes through OpenSSL but decodes by hand, four characters at a time; both public decoders
 * share one loop and differ only in whether non-zero unused bits are refused.
 */
#include "pos-core/src/base/base64.hpp"

#include <cstddef>

#include <openssl/evp.h>

namespace pos {

std::string encode_base64(std::span<const unsigned char> bytes) {
  // Room for the NUL that EVP_EncodeBlock writes after the digits.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
  // The returned length leaves out the NUL, so this cuts it off; empty input gives an empty
  // string.
  text.resize(static_cast<std::size_t>(length));
  return text;
}

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Empty text decodes to an empty string, not to nullopt.
std::optional<std::string> decode(std::string_view text, bool canonical) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    // Only the last group may be padded, by its final one or two characters; an "=" anywhere else
    // reaches sextet, which gives -1, and the text is refused.
    const std::size_t padding = last ? (text[at + 3] == '=' ? (text[at + 2] == '=' ? 2 : 1) : 0) : 0;
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      int bits = 0;
      if (i >= 4 - padding) {
        bits = 0;
      } else {
        bits = sextet(text[at + i]);
        if (bits < 0) return std::nullopt;
      }
      value = (value << 6) | static_cast<unsigned>(bits);
    }
    // One "=" leaves 2 unused bits above the 6 it stands for, two leave 4.
    if (canonical && (value & (padding == 2 ? 0xFFFFu : padding == 1 ? 0xFFu : 0u)) != 0) return std::nullopt;
    // "TWE=" gives 0x4D6100, so "Ma" comes out; "TWF=" gives 0x4D6140, the same two bytes, but
    // canonical decoding refuses its 0x40.
    out += static_cast<char>((value >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((value >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(value & 0xFF);
  }
  return out;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) { return decode(text, false); }

std::optional<std::string> decode_canonical_base64(std::string_view text) { return decode(text, true); }

}  // namespace pos
