/*
 * Turns font extents into a line box: 20 up and 5 down at spacing 2 gives height 50, baseline
 * 32.5.
 */
#include "pos-core/src/escpos/line_metrics.hpp"

namespace pos {

LineMetrics line_metrics(float ascent, float descent, float spacing) {
  const float glyphs = ascent + descent;
  const float height = spacing * glyphs;
  return {height, ascent + (height - glyphs) / 2};
}

}  // namespace pos
