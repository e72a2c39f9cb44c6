/*
 * Renders a text into a one-bit bitmap of the paper's width. render_text_bitmap checks the
 * request, splits the text at line feeds and takes each paragraph through resolve_paragraph,
 * break_lines, lay_out_line and line_box; only when all lines are known can it size the bitmap and
 * draw. Glyph positions and line boxes are in dots, while outlines stay in font units until
 * draw_glyph scales them. RenderFaces serves both the line boxes and the drawing, so its cached
 * outlines are used twice. Each call opens its own, and concurrent renders share just the parsed
 * PrintFonts.
 */
#include "pos-core/src/escpos/raster_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/escpos/line_metrics.hpp"
#include "pos-core/src/escpos/raster_faces.hpp"
#include "pos-core/src/escpos/raster_shaping.hpp"

namespace pos {

namespace {

// Counted in code points, line feeds included: 10000 are accepted, 10001 refused.
constexpr std::size_t kMaxCharacters = 10000;
// In dots, for each side. draw_glyph leaves out a larger glyph, whose advance still takes its
// place in the line.
constexpr double kMaxGlyphCanvas = 4096;

// A glyph's outline in font units, copied out of the face's glyph slot.
struct GlyphOutline {
  bool drawn = false;  // false: no outline (a space, or a glyph that did not load)
  FT_BBox box{};
  std::vector<FT_Vector> points;
  // Element types as this FreeType declares them (they differ between versions).
  std::vector<std::remove_pointer_t<decltype(FT_Outline::tags)>> tags;
  std::vector<std::remove_pointer_t<decltype(FT_Outline::contours)>> contours;
  // FreeType's outline flags, such as the fill rule, handed back to the renderer unchanged.
  int flags = 0;
};

// FreeType faces opened by one render over the shared font bytes (FreeType
// does not copy them); a face and its glyph slot are never shared between
// threads. Each outline is loaded once per render, unhinted and unscaled.
class RenderFaces {
 public:
  static Result<std::unique_ptr<RenderFaces>> open(const PrintFonts& fonts) {
    // The constructor is private, which make_unique could not call.
    auto faces = std::unique_ptr<RenderFaces>(new RenderFaces);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return std::unexpected(not_a_usable_font());
    // Handed over before any face is opened, so that a failure below closes the library and the
    // faces opened so far.
    faces->library_.reset(library);
    for (const ParsedPrintFont& font : fonts.faces().fonts) {
      FT_Face face = nullptr;
      if (FT_New_Memory_Face(library, font.bytes.data(), static_cast<FT_Long>(font.bytes.size()),
                             static_cast<FT_Long>(font.face_index), &face) != 0) {
        return std::unexpected(not_a_usable_font());
      }
      // Faces keep the order of the parsed fonts, so one font index serves both lists.
      faces->faces_.emplace_back(face);
    }
    return faces;
  }

  FT_Library library() const { return library_.get(); }

  const GlyphOutline& outline(std::size_t font, std::uint32_t glyph) {
    // Font in the upper 32 bits, glyph in the lower: font 1, glyph 5 gives 0x100000005, so no two
    // pairs share a key.
    const std::uint64_t key = (static_cast<std::uint64_t>(font) << 32) | glyph;
    auto [it, inserted] = outlines_.try_emplace(key);
    // A glyph that failed to load is kept as well, as not drawn, and is not tried again.
    // References handed out earlier stay valid, since an unordered_map does not move its elements
    // when it grows.
    if (inserted) it->second = load(faces_[font].get(), glyph);
    return it->second;
  }

 private:
  RenderFaces() = default;

  static GlyphOutline load(FT_Face face, std::uint32_t glyph) {
    GlyphOutline result;
    // Unscaled loading gives font units, so the cached outline does not depend on the text size.
    // The next load overwrites the slot, hence the copies below.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return result;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Outline& outline = slot->outline;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || outline.n_points <= 0 || outline.n_contours <= 0) return result;
    result.drawn = true;
    // The control box takes in the curves' control points: it may be larger than the shape but
    // never cuts it.
    FT_Outline_Get_CBox(&outline, &result.box);
    result.points.assign(outline.points, outline.points + outline.n_points);
    result.tags.assign(outline.tags, outline.tags + outline.n_points);
    result.contours.assign(outline.contours, outline.contours + outline.n_contours);
    result.flags = outline.flags;
    return result;
  }

  // Declared before the faces so that it is destroyed after them: closing the library also closes
  // its faces, and each would then be closed twice.
  std::unique_ptr<FT_LibraryRec_, LibraryDone> library_;
  std::vector<std::unique_ptr<FT_FaceRec_, FaceDone>> faces_;
  std::unordered_map<std::uint64_t, GlyphOutline> outlines_;
};

// A paragraph with its bidirectional resolution (UAX #9, base direction from
// the first strong character, left to right without one).
struct Paragraph {
  // A view: the decoded text in render_text_bitmap must outlive the paragraph.
  std::u32string_view text;
  std::vector<FriBidiCharType> types;
  std::vector<FriBidiLevel> levels;  // per character; a line's part is reset by its reordering
  FriBidiParType base = FRIBIDI_PAR_LTR;

  // Compares with one value only, so a base left neutral for want of a strong character counts as
  // left to right.
  bool right_to_left() const { return base == FRIBIDI_PAR_RTL; }
};

Paragraph resolve_paragraph(std::u32string_view text) {
  Paragraph paragraph;
  paragraph.text = text;
  const auto length = static_cast<FriBidiStrIndex>(text.size());
  // An empty paragraph keeps empty vectors; break_lines still makes one line of it, so a blank
  // line takes up height.
  if (length == 0) return paragraph;
  const std::vector<FriBidiChar> chars(text.begin(), text.end());
  paragraph.types.resize(text.size());
  fribidi_get_bidi_types(chars.data(), length, paragraph.types.data());
  std::vector<FriBidiBracketType> brackets(text.size());
  fribidi_get_bracket_types(chars.data(), length, paragraph.types.data(), brackets.data());
  paragraph.levels.resize(text.size());
  // Neutral on input asks FriBidi to find the direction from the text and write it back here.
  FriBidiParType base = FRIBIDI_PAR_ON;
  // The result is the highest level plus one, so zero can only mean failure.
  if (fribidi_get_par_embedding_levels_ex(paragraph.types.data(), brackets.data(), length, &base,
                                          paragraph.levels.data()) == 0) {
    std::fill(paragraph.levels.begin(), paragraph.levels.end(), 0);  // out of memory: logical order
    base = FRIBIDI_PAR_LTR;
  }
  paragraph.base = base;
  return paragraph;
}

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Lines of the paragraph as character ranges, trailing white space removed.
std::vector<Span> break_lines(const PrintFonts& fonts, std::u32string_view text, double usable, float size) {
  // The whole range is shaped afresh each time, because kerning, ligatures and joining make a
  // text's width differ from the sum of its parts.
  const auto fits = [&](std::size_t from, std::size_t to) {
    return measure_text(fonts, text.substr(from, to - from), size) <= usable;
  };
  std::vector<Span> lines;
  std::size_t line_start = 0;
  std::size_t next_word = 0;
  // If "aaa bbb" fits but "aaa bbb ccc" does not, the word at 8 closes the line [0,8) and opens
  // the next; the end adds [8,11), and trimming turns the first into [0,7).
  while (next_word < text.size()) {
    // A word carries its trailing white space; leading white space is a word
    // with no content.
    const std::size_t word = next_word;
    std::size_t content_end = word;
    while (content_end < text.size() && !is_white_space(text[content_end])) ++content_end;
    next_word = content_end;
    while (next_word < text.size() && is_white_space(text[next_word])) ++next_word;

    // Only the word's content is measured, so white space after it may pass the edge without
    // forcing a break.
    if (fits(line_start, content_end)) continue;
    // Not so when the word already opens the line: closing it there would add an empty line.
    if (line_start < word) {
      lines.push_back({line_start, word});
      line_start = word;
      if (fits(line_start, content_end)) continue;
    }
    // Too wide alone: broken between characters, every piece holding one at least.
    std::size_t piece = line_start;
    for (std::size_t c = piece; c < content_end; ++c) {
      // The first test lets a single character stand even when it is too wide, so no piece is
      // empty. With room for three, "abcdef" gives [0,3) and leaves [3,6) open, which the next
      // word may still join.
      if (c > piece && !fits(piece, c + 1)) {
        lines.push_back({piece, c});
        piece = c;
      }
    }
    line_start = piece;
  }
  // The last line is still open here. For an empty text this is the only line, [0,0).
  lines.push_back({line_start, text.size()});
  // Trimmed after breaking, so that alignment works with the width of the visible text.
  for (Span& line : lines) {
    while (line.end > line.start && is_white_space(text[line.end - 1])) --line.end;
  }
  return lines;
}

struct PlacedGlyph {
  std::size_t font = 0;
  std::uint32_t glyph = 0;
  double x = 0;  // from the line's left edge
  double y = 0;  // up from the baseline
};

struct LaidOutLine {
  std::vector<PlacedGlyph> glyphs;
  double width = 0;
  bool right_to_left = false;
  // Left at its defaults by lay_out_line; render_text_bitmap fills it from line_box.
  LineMetrics box;
};

// The line's glyphs in visual order: its bidirectional runs left to right,
// each split into font runs (reversed in a right-to-left run) and shaped.
LaidOutLine lay_out_line(const PrintFonts& fonts, Paragraph& paragraph, Span line, float size) {
  LaidOutLine laid;
  laid.right_to_left = paragraph.right_to_left();
  if (line.end == line.start) return laid;
  const auto length = static_cast<FriBidiStrIndex>(line.end - line.start);
  const auto offset = static_cast<FriBidiStrIndex>(line.start);
  // Sized for the whole paragraph, since FriBidi addresses the map by paragraph position and
  // reorders only the line's part.
  std::vector<FriBidiStrIndex> map(paragraph.text.size());
  const auto logical_order = [&map] {
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<FriBidiStrIndex>(i);
  };
  // The reordering permutes what the map already holds, so it must start as the identity.
  logical_order();
  // No text is passed for reordering: shaping needs the characters in logical order, and the map
  // alone tells where each one goes. The call also resets levels in the line's part, which is why
  // the paragraph is not const.
  if (fribidi_reorder_line(0, paragraph.types.data(), length, offset, paragraph.base, paragraph.levels.data(), nullptr,
                           map.data()) == 0) {
    logical_order();  // out of memory: left as it is
  }

  // In dots, and carried through all runs of the line, which therefore have to be placed in visual
  // order.
  double pen = 0;
  const auto place_runs = [&](std::size_t low, std::size_t high, bool odd) {
    std::vector<FontRun> runs = split_font_runs(fonts, paragraph.text, low, high);
    // HarfBuzz already returns a right-to-left run's glyphs from left to right, so only the order
    // of the font runs is turned round.
    if (odd) std::reverse(runs.begin(), runs.end());
    for (const FontRun& run : runs) {
      const double scale = font_scale(fonts, run.font, size);
      const auto glyphs = shape_run(fonts, run.font, paragraph.text.substr(run.start, run.end - run.start),
                                    odd ? RunDirection::right_to_left : RunDirection::left_to_right);
      for (const ShapedGlyph& glyph : glyphs) {
        // Offsets shift this glyph alone, as for a mark above a letter; the advance alone moves
        // the pen.
        laid.glyphs.push_back({run.font, glyph.glyph_id, pen + glyph.x_offset * scale, glyph.y_offset * scale});
        pen += glyph.x_advance * scale;
      }
    }
  };
  // Visual runs: visually adjacent characters of one level that are also
  // logically adjacent, as a logical range.
  std::size_t v = line.start;
  while (v < line.end) {
    const auto first = static_cast<std::size_t>(map[v]);
    const FriBidiLevel level = paragraph.levels[first];
    const bool odd = (level % 2) != 0;
    std::size_t low = first;
    std::size_t high = first;
    std::size_t next = v + 1;
    for (; next < line.end; ++next) {
      const auto logical = static_cast<std::size_t>(map[next]);
      if (paragraph.levels[logical] != level) break;
      // Within an odd level logical positions fall by one from left to right, within an even level
      // they rise. Two Latin letters before three Hebrew ones map to 0 1 4 3 2, which gives the
      // ranges [0,2) and [2,5).
      if (odd ? logical + 1 != low : logical != high + 1) break;
      (odd ? low : high) = logical;
    }
    place_runs(low, high + 1, odd);
    v = next;
  }
  laid.width = pen;
  return laid;
}

// Ascent and descent from the declared metrics of the fonts the line uses,
// stretched to every outline's box, then the line box.
LineMetrics line_box(const PrintFonts& fonts, RenderFaces& faces, const LaidOutLine& line, float size,
                     float line_spacing) {
  std::vector<bool> used(fonts.faces().fonts.size(), false);
  for (const PlacedGlyph& glyph : line.glyphs) used[glyph.font] = true;
  // A blank line takes its height from the first font. It also ensures that at least one font sets
  // the starting values below.
  if (line.glyphs.empty()) used[0] = true;
  double ascent = std::numeric_limits<double>::lowest();
  double descent = std::numeric_limits<double>::lowest();
  for (std::size_t f = 0; f < used.size(); ++f) {
    if (!used[f]) continue;
    const ParsedPrintFont& font = fonts.faces().fonts[f];
    const double scale = font_scale(fonts, f, size);
    ascent = std::max(ascent, font.ascender * scale);
    // The line gap goes wholly below the baseline, and a negative one counts as zero. Descender
    // -250 and gap 50 at scale 0.024 give (50 + 250) * 0.024 = 7.2 dots.
    descent = std::max(descent, (std::max(font.line_gap, 0) - font.descender) * scale);
  }
  for (const PlacedGlyph& glyph : line.glyphs) {
    const GlyphOutline& outline = faces.outline(glyph.font, glyph.glyph);
    if (!outline.drawn) continue;
    const double scale = font_scale(fonts, glyph.font, size);
    // Makes room for outlines beyond the declared metrics, such as stacked marks. glyph.y counts
    // upwards, so it adds to the ascent and takes from the descent.
    ascent = std::max(ascent, outline.box.yMax * scale + glyph.y);
    descent = std::max(descent, -(outline.box.yMin * scale + glyph.y));
  }
  return line_metrics(static_cast<float>(ascent), static_cast<float>(descent), line_spacing);
}

// Reaches set_covered_dots through FreeType's user pointer and lives on draw_glyph's stack for one
// render call.
struct Canvas {
  MonoBitmap* bitmap;
  double left;  // the canvas origin in the bitmap
  double top;
  int height;
  bool bold;
};

void set_covered_dots(int y, int count, const FT_Span* spans, void* user) {
  const auto& canvas = *static_cast<const Canvas*>(user);
  // FreeType counts rows up from the canvas bottom, the bitmap down from its top. With top 100 and
  // height 20, y 19 is row 100 and y 0 is row 119.
  const double row = canvas.top + (canvas.height - 1 - y);
  // Tested before the casts below, as converting a negative double to an unsigned type is
  // undefined.
  if (row < 0) return;
  for (int i = 0; i < count; ++i) {
    if (spans[i].coverage < 128) continue;  // below half covered
    for (int x = spans[i].x; x < spans[i].x + spans[i].len; ++x) {
      const double column = canvas.left + x;
      if (column < 0) continue;
      const auto bx = static_cast<std::uint32_t>(column);
      const auto by = static_cast<std::uint32_t>(row);
      canvas.bitmap->set(bx, by);
      // Bold repeats each dot one column to the right, which is the dot render_text_bitmap holds
      // back from the usable width.
      if (canvas.bold) canvas.bitmap->set(bx + 1, by);
    }
  }
}

// Rasterises the outline with its box's left edge at `left` and its top at
// `top` (y down), on a canvas at the floor of both.
void draw_glyph(FT_Library library, const GlyphOutline& glyph, double scale, double left, double top, bool bold,
                MonoBitmap& bitmap) {
  // The extra dot makes room for the fraction of the position: a box 10.2 dots wide starting at
  // 0.9 ends at 11.1, within ceil(10.2) + 1 = 12.
  const double width = std::ceil((glyph.box.xMax - glyph.box.xMin) * scale) + 1;
  const double height = std::ceil((glyph.box.yMax - glyph.box.yMin) * scale) + 1;
  if (width > kMaxGlyphCanvas || height > kMaxGlyphCanvas) return;
  const double origin_x = std::floor(left);
  const double origin_y = std::floor(top);
  std::vector<FT_Vector> points(glyph.points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The canvas starts on a whole dot and the fraction is kept in the points, so glyph positions
    // are not rounded before rasterising.
    const double x = left - origin_x + (glyph.points[i].x - glyph.box.xMin) * scale;
    const double down = top - origin_y + (glyph.box.yMax - glyph.points[i].y) * scale;
    // Coordinates are in 64ths of a dot, so 1.5 becomes 96.
    points[i] = {std::lround(x * 64), std::lround((height - down) * 64)};  // 26.6, y up from the canvas bottom
  }
  FT_Outline outline{};
  // FreeType only reads the outline it renders.
  outline.n_contours = static_cast<decltype(outline.n_contours)>(glyph.contours.size());
  outline.n_points = static_cast<decltype(outline.n_points)>(points.size());
  outline.points = points.data();
  outline.tags = const_cast<decltype(outline.tags)>(glyph.tags.data());
  outline.contours = const_cast<decltype(outline.contours)>(glyph.contours.data());
  outline.flags = glyph.flags;
  Canvas canvas{&bitmap, origin_x, origin_y, static_cast<int>(height), bold};
  FT_Raster_Params params{};
  params.source = &outline;
  // Direct mode hands spans to the callback in place of filling a FreeType bitmap; clipping limits
  // them to clip_box.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = set_covered_dots;
  params.user = &canvas;
  params.clip_box = {0, 0, static_cast<FT_Pos>(width), static_cast<FT_Pos>(height)};
  FT_Outline_Render(library, &outline, &params);
}

double line_offset(TextAlign align, bool right_to_left, double usable, double width) {
  // Resolved for each line, so paragraphs of different directions in one text align to opposite
  // sides.
  if (align == TextAlign::natural) align = right_to_left ? TextAlign::right : TextAlign::left;
  switch (align) {
    // With 576 usable dots and a width of 200, centre gives 188 and right 376. A line wider than
    // the paper starts at 0 instead of left of the edge.
    case TextAlign::centre: return std::max(0.0, (usable - width) / 2);
    case TextAlign::right: return std::max(0.0, usable - width);
    default: return 0;
  }
}

std::optional<CoreError> check_request(const RasterTextStyle& style, std::size_t characters, std::uint32_t dots) {
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(style.size >= 4 && style.size <= 512)) return CoreError::validation("Text size must be 4 to 512 dots");
  if (!(style.line_spacing >= 0.5F && style.line_spacing <= 4)) {
    return CoreError::validation("Line spacing must be 0.5 to 4");
  }
  if (dots < 1 || dots > MonoBitmap::kMaxSide) return CoreError::validation("Invalid paper width");
  if (characters > kMaxCharacters) return CoreError::validation("Text is too long to render");
  return std::nullopt;
}

}  // namespace

Result<MonoBitmap> render_text_bitmap(const PrintFonts& fonts, std::string_view text, const RasterTextStyle& style,
                                      std::uint16_t dots) {
  // Counted before decoding, so that a huge text is refused without a copy.
  if (auto refused = check_request(style, code_point_count(text), dots)) return std::unexpected(std::move(*refused));
  // Owns the characters that all paragraphs below view, so it must stay unchanged until layout is
  // done.
  const std::u32string chars = decode_utf8(text);
  auto faces = RenderFaces::open(fonts);
  if (!faces) return std::unexpected(std::move(faces.error()));
  const double usable = dots - (style.bold ? 1.0 : 0.0);

  std::vector<LaidOutLine> lines;
  const std::u32string_view all(chars);
  std::size_t start = 0;
  // Runs once more after the last line feed: "a\n" gives two lines, the second blank, and an empty
  // text gives one.
  for (;;) {
    const std::size_t lf = all.find(U'\n', start);
    // Carriage returns before the line feed are dropped below, so CRLF text lays out like LF text.
    std::u32string_view text_part = all.substr(start, lf == std::u32string_view::npos ? lf : lf - start);
    while (!text_part.empty() && text_part.back() == U'\r') text_part.remove_suffix(1);
    Paragraph paragraph = resolve_paragraph(text_part);
    for (const Span& span : break_lines(fonts, text_part, usable, style.size)) {
      LaidOutLine line = lay_out_line(fonts, paragraph, span, style.size);
      line.box = line_box(fonts, **faces, line, style.size, style.line_spacing);
      lines.push_back(std::move(line));
    }
    if (lf == std::u32string_view::npos) break;
    start = lf + 1;
  }

  std::uint64_t height = 0;
  // Each line is rounded up by itself, as in the drawing loop: 28.8 takes 29 rows. The two must
  // agree, or the last lines would not match the bitmap's height.
  for (const LaidOutLine& line : lines) height += static_cast<std::uint64_t>(std::ceil(line.box.height));
  // At least one row, and no more than the cast below can hold without wrapping.
  height = std::clamp<std::uint64_t>(height, 1, std::numeric_limits<std::uint32_t>::max());
  auto bitmap = MonoBitmap::create(dots, static_cast<std::uint32_t>(height));
  if (!bitmap) return bitmap;

  double top = 0;
  for (const LaidOutLine& line : lines) {
    const double offset = line_offset(style.align, line.right_to_left, usable, line.width);
    const double baseline = top + line.box.baseline;
    for (const PlacedGlyph& glyph : line.glyphs) {
      const GlyphOutline& outline = (*faces)->outline(glyph.font, glyph.glyph);
      // A space has nothing to draw; its advance already moved the glyphs after it.
      if (!outline.drawn) continue;
      const double scale = font_scale(fonts, glyph.font, style.size);
      // draw_glyph takes the corner of the outline's box, not the glyph's origin, hence xMin and
      // yMax. With the baseline at 30 and a box reaching 18 dots above it, the top is 12.
      draw_glyph((*faces)->library(), outline, scale, offset + glyph.x + outline.box.xMin * scale,
                 baseline - (outline.box.yMax * scale + glyph.y), style.bold, *bitmap);
    }
    // Whole rows, so each line starts on a dot boundary.
    top += std::ceil(line.box.height);
  }
  return bitmap;
}

}  // namespace pos
