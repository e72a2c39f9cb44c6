#pragma once

// Text the printer cannot print from its code pages, laid out with the print
// fonts (bidirectional order, font fallback, shaping, word wrap, alignment)
// and drawn as a 1-bit picture one paper line wide.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/escpos/bitmap.hpp"

namespace pos {

// A font file as loaded at start: its bytes and the face to use in it.
struct PrintFontFile {
  std::vector<unsigned char> bytes;
  std::uint32_t face_index = 0;
};

// The loaded fonts parsed once, in fallback order, shared read-only by every
// print job.
class PrintFonts {
 public:
  // Fails when the list is empty or a file does not parse as a scalable face.
  static Result<std::shared_ptr<const PrintFonts>> parse(std::vector<PrintFontFile> files);

  // Whether one of the fonts has a glyph for the character.
  bool has_char(char32_t character) const;

  ~PrintFonts();
  PrintFonts(const PrintFonts&) = delete;
  PrintFonts& operator=(const PrintFonts&) = delete;

  // The parsed fonts, for the layout code (pos-core/src/escpos/raster_faces.hpp).
  struct Faces;
  const Faces& faces() const { return *faces_; }

 private:
  explicit PrintFonts(std::unique_ptr<Faces> faces);
  std::unique_ptr<Faces> faces_;
};

// Natural: right for a line of a right-to-left paragraph, left otherwise.
enum class TextAlign : std::uint8_t { left = 0, centre = 1, right = 2, natural = 3 };

struct RasterTextStyle {
  float size = 24;         // the em size in dots
  float line_spacing = 1;  // factor on the natural line height
  TextAlign align = TextAlign::left;
  bool bold = false;
};

// The text drawn `dots` wide; validation errors for a style or text that
// cannot be drawn.
Result<MonoBitmap> render_text_bitmap(const PrintFonts& fonts, std::string_view text, const RasterTextStyle& style,
                                      std::uint16_t dots);

}  // namespace pos
