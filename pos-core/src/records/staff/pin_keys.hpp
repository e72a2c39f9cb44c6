#pragma once

// Key texts of the PIN keys kept in the credential store: reading one, and
// making a new one on this device.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pos {

// The key bytes of key text: an even number of hexadecimal digits (either
// case), at least 32, two to a byte; none for any other text.
std::optional<std::vector<unsigned char>> decode_key_text(std::string_view text);

// A new key made on this device: 32 bytes from the operating system's random
// source as 64 lower-case hexadecimal digits.
std::string new_key_text();

}  // namespace pos
