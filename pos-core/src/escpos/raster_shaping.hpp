#pragma once

// The steps of raster text layout below the line level: which font draws
// which characters, shaping one run, and measuring a text.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pos-core/src/escpos/raster_text.hpp"

namespace pos {

// Whether the font's Unicode maps (Unicode platform, or Windows with the BMP
// or full repertoire) give a glyph for the character.
bool font_has_char(const PrintFonts& fonts, std::size_t font, char32_t character);

// Joiners, the dotted circle and variation selectors: they belong with the
// characters around them, never starting a font run of their own.
bool stays_in_current_font(char32_t character);

// Characters [start, end) of the text drawn with one font.
struct FontRun {
  std::size_t font = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const FontRun&) const = default;
};

// Runs covering [start, end): a character stays in the current font (the
// first at the start) when that font has it, else takes the first font that
// has it; a character that stays_in_current_font always stays.
std::vector<FontRun> split_font_runs(const PrintFonts& fonts, std::u32string_view text, std::size_t start,
                                     std::size_t end);

enum class RunDirection : std::uint8_t { unset, left_to_right, right_to_left };

// In font units; cluster is the index of the glyph's first character in the
// shaped text.
struct ShapedGlyph {
  std::uint32_t glyph_id = 0;
  std::uint32_t cluster = 0;
  std::int32_t x_advance = 0;
  std::int32_t x_offset = 0;
  std::int32_t y_offset = 0;
};

// Glyphs in visual order, left to right. An unset direction is guessed from
// the text; script and language are always guessed.
std::vector<ShapedGlyph> shape_run(const PrintFonts& fonts, std::size_t font, std::u32string_view text,
                                   RunDirection direction);

// Dots per font unit of the font at an em size of `size` dots.
double font_scale(const PrintFonts& fonts, std::size_t font, float size);

// The text's width in dots: its font runs shaped with the direction unset.
double measure_text(const PrintFonts& fonts, std::u32string_view text, float size);

}  // namespace pos
