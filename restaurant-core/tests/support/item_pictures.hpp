#pragma once

// Tiny pictures for the item picture tests: bytes that pass the PNG and JPEG
// signature checks, and their base64 text.

#include <string>
#include <string_view>

#include "pos-core/src/base/base64.hpp"

namespace restaurant::testing {

inline constexpr std::string_view kTinyPng{"\x89PNG\r\n\x1A\nv1", 10};
inline constexpr std::string_view kTinyJpeg{"\xFF\xD8\xFFv2", 5};

inline std::string picture_base64(std::string_view bytes) {
  return pos::encode_base64({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

}  // namespace restaurant::testing
