#pragma once

// The print fonts as parsed once at start: the figures the layout reads from
// each font on every render, and its shaping font, which concurrent renders
// share (an immutable HarfBuzz font may shape on several threads at once).
// FreeType faces are not kept here: each render opens its own over the bytes.

#include <cstdint>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "pos-core/src/escpos/raster_text.hpp"

namespace pos {

struct LibraryDone {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// Font bytes FreeType cannot open as a scalable face (or FreeType failing to
// start at all).
inline CoreError not_a_usable_font() { return CoreError::validation("Not a usable TrueType/OpenType font"); }

struct ShaperFontFree {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};

struct ParsedPrintFont {
  std::vector<unsigned char> bytes;
  std::uint32_t face_index = 0;
  int units_per_em = 0;
  // The vertical metrics the font declares, in font units (descender
  // negative below the baseline).
  int ascender = 0;
  int descender = 0;
  int line_gap = 0;
  // Every character one of its Unicode maps gives a glyph for, ascending.
  std::vector<char32_t> characters;
  std::unique_ptr<hb_font_t, ShaperFontFree> shaper;  // scaled to units per em
};

struct PrintFonts::Faces {
  std::vector<ParsedPrintFont> fonts;  // fallback order, never empty
};

}  // namespace pos
