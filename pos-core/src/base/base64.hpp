#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding).

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pos {

std::string encode_base64(std::span<const unsigned char> bytes);

// The bytes of standard Base64 text, its length a multiple of four and the
// "=" signs where due; none for anything else (white space included).
std::optional<std::string> decode_base64(std::string_view text);

// As decode_base64, and none unless the unused bits of the last digit are
// zero: the only text that encodes its bytes.
std::optional<std::string> decode_canonical_base64(std::string_view text);

}  // namespace pos
