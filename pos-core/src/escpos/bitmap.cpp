/*
 * Checks both sides before the dots are allocated, so a bitmap from create is neither empty nor
 * larger than kMaxSide.
 */
#include "pos-core/src/escpos/bitmap.hpp"

#include <fmt/core.h>

namespace pos {

Result<MonoBitmap> MonoBitmap::create(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return std::unexpected(
        CoreError::validation(fmt::format("Image size {}x{} is out of range (1 to {} dots)", width, height, kMaxSide)));
  }
  return MonoBitmap(width, height);
}

}  // namespace pos
