#pragma once

// The height of a line of raster text and where its baseline lies, with the
// printer's line spacing shared equally above and below the glyphs.

namespace pos {

struct LineMetrics {
  float height = 0;
  float baseline = 0;  // below the top of the line
};

// `spacing` is the printer's line spacing factor (0.5 to 4).
LineMetrics line_metrics(float ascent, float descent, float spacing);

}  // namespace pos
