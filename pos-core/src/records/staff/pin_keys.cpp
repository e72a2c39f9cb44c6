/*
 * Converts PIN keys between raw bytes and hexadecimal text; what `new_key_text` makes,
 * `decode_key_text` accepts.
 */
#include "pos-core/src/records/staff/pin_keys.hpp"

#include <array>
#include <cstddef>
#include <span>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/os_random.hpp"
#include "pos-core/src/base/text.hpp"

namespace pos {

std::optional<std::vector<unsigned char>> decode_key_text(std::string_view text) {
  // The even length also keeps `text[i + 1]` in range below.
  if (text.size() < 32 || text.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit_value(text[i]);
    const int low = hex_digit_value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit is the high half: "1f" gives 1 * 16 + 15 = 31.
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

std::string new_key_text() {
  std::array<unsigned char, 32> bytes{};
  fill_os_random(std::as_writable_bytes(std::span(bytes)));
  return lower_hex(bytes);
}

}  // namespace pos
