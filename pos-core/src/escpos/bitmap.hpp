#pragma once

// A 1-bit picture as the printer's raster command takes it: rows top to
// bottom, each ceil(width / 8) bytes, the leftmost dot in the most
// significant bit, 1 black. Text the code pages cannot print and QR codes the
// printer cannot draw reach the paper as one of these.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pos-core/src/base/error.hpp"

namespace pos {

class MonoBitmap {
 public:
  static constexpr std::uint32_t kMaxSide = 8192;

  // All white; validation "Image size {w}x{h} is out of range (1 to 8192
  // dots)" when a side is 0 or above 8192.
  static Result<MonoBitmap> create(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::size_t row_bytes() const { return (width_ + 7) / 8; }
  const std::vector<std::uint8_t>& data() const { return data_; }

  // A dot outside the picture reads white.
  bool get(std::uint32_t x, std::uint32_t y) const {
    if (x >= width_ || y >= height_) return false;
    return (data_[y * row_bytes() + x / 8] & (0x80u >> (x % 8))) != 0;
  }
  // Blackens the dot; one outside the picture is ignored.
  void set(std::uint32_t x, std::uint32_t y) {
    if (x >= width_ || y >= height_) return;
    data_[y * row_bytes() + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
  }

  bool operator==(const MonoBitmap&) const = default;

 private:
  MonoBitmap(std::uint32_t width, std::uint32_t height)
      : width_(width), height_(height), data_(row_bytes() * height, 0) {}

  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> data_;
};

}  // namespace pos
