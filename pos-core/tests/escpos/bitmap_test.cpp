/*
 * Checks the one-bit picture used for printing: its size limits, how dots are packed into bytes,
 * and what happens to dots outside it.
 */
#include "pos-core/src/escpos/bitmap.hpp"

#include <cstdint>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(MonoBitmap, SidesAreOneTo8192Dots) {
  struct Case {
    std::uint32_t width, height;
    bool accepted;
  };
  // Both limits are tested on each side, and the message must quote the size that was asked for.
  const Case cases[] = {{1, 1, true},  {8192, 8192, true}, {0, 5, false},
                        {5, 0, false}, {8193, 1, false},   {1, 8193, false}};
  for (const Case& c : cases) {
    const Result<MonoBitmap> made = MonoBitmap::create(c.width, c.height);
    ASSERT_EQ(made.has_value(), c.accepted) << c.width << "x" << c.height;
    if (!c.accepted) {
      EXPECT_EQ(made.error(), CoreError::validation(
                                  fmt::format("Image size {}x{} is out of range (1 to 8192 dots)", c.width, c.height)));
    }
  }
}

TEST(MonoBitmap, RowsArePaddedBytesLeftmostDotHighest) {
  MonoBitmap image = MonoBitmap::create(100, 2).value();
  // 100 dots need 13 bytes, the last half used, so two rows take 26.
  EXPECT_EQ(image.row_bytes(), 13U);
  EXPECT_EQ(image.data(), std::vector<std::uint8_t>(26, 0));

  image.set(0, 0);
  // Dot 99 is bit 3 from the left of byte 12 in its row: 0x80 >> 3 is 0x10, at index 13 + 12 = 25.
  image.set(99, 1);  // the fourth and last dot of the row's last byte
  // Column 100 would fall into the padding bits and row 2 past the end; both are ignored and must
  // leave the bytes alone.
  image.set(100, 1);
  image.set(0, 2);
  std::vector<std::uint8_t> expected(26, 0);
  expected[0] = 0x80;
  expected[25] = 0x10;
  EXPECT_EQ(image.data(), expected);

  EXPECT_TRUE(image.get(0, 0));
  EXPECT_TRUE(image.get(99, 1));
  EXPECT_FALSE(image.get(98, 1));
  EXPECT_FALSE(image.get(100, 1));
  EXPECT_FALSE(image.get(0, 2));
}

}  // namespace
}  // namespace pos
