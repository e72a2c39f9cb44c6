/*
 * Checks that line_metrics() multiplies ascent plus descent by the spacing and puts half the
 * difference above the baseline: 20 and 4 at 1.5 give height 36 and baseline 20 + 12 / 2 = 26.
 */
#include "pos-core/src/escpos/line_metrics.hpp"

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(LineMetrics, SpacingIsSharedAboveAndBelow) {
  struct Case {
    float ascent, descent, spacing, height, baseline;
  };
  const Case cases[] = {
      {20, 4, 1, 24, 20},
      {20, 4, 1.5F, 36, 26},
      {20, 4, 0.5F, 12, 14},
      {18, 6, 4, 96, 54},
  };
  for (const Case& c : cases) {
    const LineMetrics metrics = line_metrics(c.ascent, c.descent, c.spacing);
    EXPECT_FLOAT_EQ(metrics.height, c.height) << c.spacing;
    EXPECT_FLOAT_EQ(metrics.baseline, c.baseline) << c.spacing;
  }
}

}  // namespace
}  // namespace pos
