#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding).

#include <span>
#include <string>

namespace pos {

std::string encode_base64(std::span<const unsigned char> bytes);

}  // namespace pos
