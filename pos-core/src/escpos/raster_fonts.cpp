/*
 * Parses font files once, then answers the layout's questions from the result: which font has a
 * character, how a text divides into font runs, which glyphs a run shapes to and how wide a text
 * is. PrintFonts::parse opens each file with FreeType to read its metrics and character list,
 * closes that face again and keeps the bytes, these figures and a HarfBuzz font. The functions
 * after it only read this state. Measuring goes through split_font_runs, then shape_run for each
 * run, whose font units font_scale turns into dots.
 */
#include <algorithm>
#include <memory>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "pos-core/src/escpos/raster_faces.hpp"
#include "pos-core/src/escpos/raster_shaping.hpp"
#include "pos-core/src/escpos/raster_text.hpp"

namespace pos {

namespace {

struct BufferDone {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// The horizontal header's ascender, descender and line gap, or the OS/2
// table's typographic ones when its USE_TYPO_METRICS bit asks for them.
void read_vertical_metrics(FT_Face face, ParsedPrintFont& font) {
  // Both tables belong to the face and go when it is closed, so the figures are copied out here.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  constexpr FT_UShort kUseTypoMetrics = 1u << 7;
  // FreeType marks an absent OS/2 table with version 0xFFFF, so the bit is tested only in a table
  // the font really has.
  if (os2 != nullptr && os2->version != 0xFFFF && (os2->fsSelection & kUseTypoMetrics) != 0) {
    font.ascender = os2->sTypoAscender;
    font.descender = os2->sTypoDescender;
    font.line_gap = os2->sTypoLineGap;
  } else if (hhea != nullptr) {
    font.ascender = hhea->Ascender;
    font.descender = hhea->Descender;
    font.line_gap = hhea->Line_Gap;
  } else {
    font.ascender = face->ascender;
    font.descender = face->descender;
    // The gap is what the line height leaves over: height 1200, ascender 900 and descender -250
    // give 1200 - 1150 = 50.
    font.line_gap = face->height - (face->ascender - face->descender);
  }
}

bool is_unicode_map(const FT_CharMap map) {
  constexpr FT_UShort kUnicodePlatform = 0;
  constexpr FT_UShort kVariationSequences = 5;  // not a character map
  constexpr FT_UShort kWindowsPlatform = 3;
  constexpr FT_UShort kWindowsBmp = 1;
  constexpr FT_UShort kWindowsFullRepertoire = 10;
  if (map->platform_id == kUnicodePlatform) return map->encoding_id != kVariationSequences;
  return map->platform_id == kWindowsPlatform &&
         (map->encoding_id == kWindowsBmp || map->encoding_id == kWindowsFullRepertoire);
}

std::vector<char32_t> mapped_characters(FT_Face face) {
  std::vector<char32_t> characters;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    const FT_CharMap map = face->charmaps[i];
    if (!is_unicode_map(map) || FT_Set_Charmap(face, map) != 0) continue;
    FT_UInt glyph = 0;
    // Glyph 0 is FreeType's sign that the map has no further character; the character value cannot
    // tell, since 0 is a valid one.
    for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph)) {
      characters.push_back(static_cast<char32_t>(c));
    }
  }
  // Maps of one font overlap, so a character may be listed twice. font_has_char searches by halves
  // and needs the ascending order.
  std::sort(characters.begin(), characters.end());
  characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
  return characters;
}

// Sets the font's metrics and characters from its bytes; false when they hold
// no scalable face at its index.
bool read_font(FT_Library library, ParsedPrintFont& font) {
  FT_Face raw = nullptr;
  if (FT_New_Memory_Face(library, font.bytes.data(), static_cast<FT_Long>(font.bytes.size()),
                         static_cast<FT_Long>(font.face_index), &raw) != 0) {
    return false;
  }
  // Owned from here on, so the face is closed on each return below, and before parse closes the
  // library it came from.
  const std::unique_ptr<FT_FaceRec_, FaceDone> face(raw);
  // units_per_EM is the divisor in font_scale, so zero is refused here.
  if (!FT_IS_SCALABLE(raw) || raw->units_per_EM == 0) return false;
  font.units_per_em = raw->units_per_EM;
  read_vertical_metrics(raw, font);
  font.characters = mapped_characters(raw);
  return true;
}

// A shaping font over the shared bytes (not copied), at units per em, made
// immutable so that concurrent renders may shape with it.
std::unique_ptr<hb_font_t, ShaperFontFree> shaping_font(const ParsedPrintFont& font) {
  // The blob only points at the bytes and has no release callback: they must stay in place,
  // unchanged, for as long as the shaper lives.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.bytes.data()),
                                   static_cast<unsigned>(font.bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, font.face_index);
  // The face holds its own reference to the blob, as the font does to the face, so dropping ours
  // frees neither.
  hb_blob_destroy(blob);
  hb_face_make_immutable(face);
  hb_font_t* shaper = hb_font_create(face);
  hb_face_destroy(face);
  // With the scale equal to units per em, advances and offsets come out in font units. It must
  // precede the call below, since an immutable font ignores setters.
  hb_font_set_scale(shaper, font.units_per_em, font.units_per_em);
  hb_font_make_immutable(shaper);
  return std::unique_ptr<hb_font_t, ShaperFontFree>(shaper);
}

const ParsedPrintFont& font_at(const PrintFonts& fonts, std::size_t font) { return fonts.faces().fonts.at(font); }

}  // namespace

bool stays_in_current_font(char32_t c) {
  // Looked up by itself, such a character could move to another font and be shaped apart from the
  // letters it acts on.
  return c == 0x200C || c == 0x200D || c == 0x25CC || (c >= 0xFE00 && c <= 0xFE0F);
}

PrintFonts::PrintFonts(std::unique_ptr<Faces> faces) : faces_(std::move(faces)) {}
// Defined here, where Faces is a complete type, as deleting it through the unique_ptr requires.
PrintFonts::~PrintFonts() = default;

// The order of the files becomes the fallback order. One unusable file fails the whole set, so
// font indexes match the given list.
Result<std::shared_ptr<const PrintFonts>> PrintFonts::parse(std::vector<PrintFontFile> files) {
  if (files.empty()) return std::unexpected(CoreError::validation("No print font loaded"));
  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) return std::unexpected(not_a_usable_font());
  const std::unique_ptr<FT_LibraryRec_, LibraryDone> library(raw_library);
  auto faces = std::make_unique<Faces>();
  faces->fonts.reserve(files.size());
  for (PrintFontFile& file : files) {
    ParsedPrintFont& font = faces->fonts.emplace_back();
    font.bytes = std::move(file.bytes);
    font.face_index = file.face_index;
    if (!read_font(raw_library, font)) return std::unexpected(not_a_usable_font());
    // Comes after read_font, which sets the units per em used as its scale, and after the bytes
    // have moved to their owner.
    font.shaper = shaping_font(font);
  }
  return std::shared_ptr<const PrintFonts>(new PrintFonts(std::move(faces)));
}

bool PrintFonts::has_char(char32_t character) const {
  for (std::size_t i = 0; i < faces_->fonts.size(); ++i) {
    if (font_has_char(*this, i, character)) return true;
  }
  return false;
}

bool font_has_char(const PrintFonts& fonts, std::size_t font, char32_t character) {
  const std::vector<char32_t>& characters = font_at(fonts, font).characters;
  return std::binary_search(characters.begin(), characters.end(), character);
}

std::vector<FontRun> split_font_runs(const PrintFonts& fonts, std::u32string_view text, std::size_t start,
                                     std::size_t end) {
  const std::size_t count = fonts.faces().fonts.size();
  std::vector<FontRun> runs;
  std::size_t current = 0;
  for (std::size_t i = start; i < end; ++i) {
    const char32_t c = text[i];
    // The current font is kept while it has the character, even if an earlier font has it too.
    // With 'a' and 'b' in font 0, 'b' and U+05D0 in font 1, the text a, U+05D0, b gives runs [0,1)
    // in font 0 and [1,3) in font 1. A character no font has also stays, and is shaped to the
    // missing glyph.
    if (!stays_in_current_font(c) && !font_has_char(fonts, current, c)) {
      for (std::size_t f = 0; f < count; ++f) {
        if (font_has_char(fonts, f, c)) {
          current = f;
          break;
        }
      }
    }
    if (runs.empty() || runs.back().font != current) {
      runs.push_back({current, i, i + 1});
    } else {
      runs.back().end = i + 1;
    }
  }
  return runs;
}

std::vector<ShapedGlyph> shape_run(const PrintFonts& fonts, std::size_t font, std::u32string_view text,
                                   RunDirection direction) {
  const std::unique_ptr<hb_buffer_t, BufferDone> buffer(hb_buffer_create());
  const std::vector<std::uint32_t> code_points(text.begin(), text.end());
  const auto length = static_cast<int>(code_points.size());
  hb_buffer_add_utf32(buffer.get(), code_points.data(), length, 0, length);
  if (direction == RunDirection::left_to_right) hb_buffer_set_direction(buffer.get(), HB_DIRECTION_LTR);
  if (direction == RunDirection::right_to_left) hb_buffer_set_direction(buffer.get(), HB_DIRECTION_RTL);
  // Fills in only what is still unset, so a direction set above survives the guess.
  hb_buffer_guess_segment_properties(buffer.get());
  hb_shape(font_at(fonts, font).shaper.get(), buffer.get(), nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), nullptr);
  std::vector<ShapedGlyph> glyphs;
  glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    // After shaping, HarfBuzz's codepoint field holds the glyph index. The arrays belong to the
    // buffer, hence the copies.
    glyphs.push_back({.glyph_id = infos[i].codepoint,
                      .cluster = infos[i].cluster,
                      .x_advance = positions[i].x_advance,
                      .x_offset = positions[i].x_offset,
                      .y_offset = positions[i].y_offset});
  }
  return glyphs;
}

double font_scale(const PrintFonts& fonts, std::size_t font, float size) {
  // At size 24 with 1000 units per em the scale is 0.024, so an advance of 500 is 12 dots.
  return static_cast<double>(size) / font_at(fonts, font).units_per_em;
}

double measure_text(const PrintFonts& fonts, std::u32string_view text, float size) {
  double width = 0;
  for (const FontRun& run : split_font_runs(fonts, text, 0, text.size())) {
    // Summed in whole font units and scaled once per run, because fonts may differ in units per
    // em.
    std::int64_t advance = 0;
    for (const ShapedGlyph& glyph :
         shape_run(fonts, run.font, text.substr(run.start, run.end - run.start), RunDirection::unset)) {
      advance += glyph.x_advance;
    }
    width += static_cast<double>(advance) * font_scale(fonts, run.font, size);
  }
  return width;
}

}  // namespace pos
