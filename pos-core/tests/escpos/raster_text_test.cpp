/*
 * Tests the path from UTF-8 text to a one-bit bitmap: loading fonts, splitting text into font
 * runs, shaping Arabic, breaking and aligning lines, and drawing them. Most checks compare one
 * render with another whose result must match, or measure where the black dots lie; the golden
 * cases pin exact dots by hash. Tests on the fixture share one set of fonts, Arabic at index 0 and
 * Latin at index 1, and skip when it is not installed. That order matters to many expected values,
 * since the first font that has a character decides its run and so the height of its line.
 */
#include "pos-core/src/escpos/raster_text.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/escpos/raster_shaping.hpp"
#include "pos-core/tests/support/noto_print_fonts.hpp"

namespace pos {
namespace {

using pos::testing::font_file_bytes;
using pos::testing::kNotoArabicFont;
using pos::testing::kNotoLatinFont;

// The paper width in dots that most cases draw on.
constexpr std::uint16_t kPaper = 576;

// The start-up fonts in their fallback order: Arabic, then Latin.
class RasterText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fonts_ = pos::testing::noto_print_fonts(); }
  static void TearDownTestSuite() { fonts_.reset(); }
  void SetUp() override {
    // Skipping here keeps the test body from running, so fonts() and render() can dereference the
    // pointer without a check.
    if (!fonts_) GTEST_SKIP() << "the Noto fonts are not installed";
  }

  static const PrintFonts& fonts() { return *fonts_; }

  static MonoBitmap render(std::string_view text, RasterTextStyle style, std::uint16_t dots = kPaper) {
    auto bitmap = render_text_bitmap(*fonts_, text, style, dots);
    EXPECT_TRUE(bitmap) << bitmap.error().message;
    // After a failure has been recorded, a 1 x 1 bitmap stands in, so the test can go on to its
    // comparisons without dereferencing an error.
    return bitmap ? std::move(*bitmap) : *MonoBitmap::create(1, 1);
  }

  static std::shared_ptr<const PrintFonts> fonts_;
};

std::shared_ptr<const PrintFonts> RasterText::fonts_;

// The box of the black dots, half open: right and bottom lie one past the last dot. The starting
// values let the first black dot set all four sides. On a blank bitmap left and top keep their
// maximum and right and bottom stay 0, so the box means something only when dots is not 0.
struct Ink {
  std::size_t dots = 0;
  std::uint32_t left = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t right = 0;  // past the last inked column
  std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t bottom = 0;  // past the last inked row
};

Ink ink_of(const MonoBitmap& bitmap) {
  Ink ink;
  for (std::uint32_t y = 0; y < bitmap.height(); ++y) {
    for (std::uint32_t x = 0; x < bitmap.width(); ++x) {
      if (!bitmap.get(x, y)) continue;
      ++ink.dots;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x + 1);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y + 1);
    }
  }
  return ink;
}

// Hashes the dot data alone, without the dimensions, which is why the golden cases check width and
// height separately.
std::string digest(const MonoBitmap& bitmap) {
  return sha256_hex({reinterpret_cast<const char*>(bitmap.data().data()), bitmap.data().size()});
}

// Each entry pairs a file's bytes with a face index. One unusable entry refuses the whole list,
// even after a good font. Index 1 is refused because this file holds a single face, number 0.
TEST(PrintFontsParse, RefusesAnEmptyListAndBytesThatAreNoFont) {
  const auto none = PrintFonts::parse({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), CoreError::validation("No print font loaded"));
  const auto text = PrintFonts::parse(
      {{font_file_bytes(kNotoLatinFont), 0}, {{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}, 0}});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), CoreError::validation("Not a usable TrueType/OpenType font"));
  const auto face_past_end = PrintFonts::parse({{font_file_bytes(kNotoLatinFont), 1}});
  ASSERT_FALSE(face_past_end);
  EXPECT_EQ(face_past_end.error(), CoreError::validation("Not a usable TrueType/OpenType font"));
}

// The cases that break several rules fix the order of the checks: size, then spacing, then paper
// width. Size 3 with spacing 9 on 0 dots reports the size. NaN needs its own cases because it is
// neither below the minimum nor above the maximum, so a plain range test would let it through.
TEST_F(RasterText, RefusesStylesAndTextsItCannotDraw) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    RasterTextStyle style;
    std::uint16_t dots;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {{3.9F, 1, TextAlign::left, false}, kPaper, "A", "Text size must be 4 to 512 dots"},
      {{512.1F, 1, TextAlign::left, false}, kPaper, "A", "Text size must be 4 to 512 dots"},
      {{nan, 1, TextAlign::left, false}, kPaper, "A", "Text size must be 4 to 512 dots"},
      {{3, 9, TextAlign::left, false}, 0, "A", "Text size must be 4 to 512 dots"},
      {{24, 4.5F, TextAlign::left, false}, kPaper, "A", "Line spacing must be 0.5 to 4"},
      {{24, 0.49F, TextAlign::left, false}, kPaper, "A", "Line spacing must be 0.5 to 4"},
      {{24, nan, TextAlign::left, false}, 0, "A", "Line spacing must be 0.5 to 4"},
      {{24, 1, TextAlign::left, false}, 0, "A", "Invalid paper width"},
      {{24, 1, TextAlign::left, false}, 8193, "A", "Invalid paper width"},
      {{24, 1, TextAlign::left, false}, kPaper, std::string(10001, 'a'), "Text is too long to render"},
  };
  for (const Case& c : cases) {
    const auto bitmap = render_text_bitmap(fonts(), c.text, c.style, c.dots);
    ASSERT_FALSE(bitmap) << c.message;
    EXPECT_EQ(bitmap.error(), CoreError::validation(c.message));
  }
}

// Both ends of each range are allowed, and the bitmap is as wide as the paper even at 1 dot. The
// no-break spaces take two bytes each, so this text passes only if the length limit of 10000
// counts characters and not bytes.
TEST_F(RasterText, AcceptsTheLimits) {
  std::string no_break_spaces;  // 10000 characters, 20000 bytes
  for (int i = 0; i < 10000; ++i) no_break_spaces += "\u00A0";
  struct Case {
    RasterTextStyle style;
    std::uint16_t dots;
    std::string text;
  };
  const Case cases[] = {
      {{512, 1, TextAlign::left, false}, kPaper, "A"},
      {{4, 1, TextAlign::left, false}, kPaper, "A"},
      {{24, 0.5F, TextAlign::left, false}, kPaper, "A"},
      {{24, 4, TextAlign::left, false}, kPaper, "A"},
      {{24, 1, TextAlign::left, false}, 1, "A"},
      {{24, 1, TextAlign::left, false}, 8192, "A"},
      {{24, 1, TextAlign::left, false}, kPaper, no_break_spaces},
  };
  for (const Case& c : cases) {
    const auto bitmap = render_text_bitmap(fonts(), c.text, c.style, c.dots);
    ASSERT_TRUE(bitmap) << bitmap.error().message;
    EXPECT_EQ(bitmap->width(), c.dots);
  }
}

// 300 line breaks are far below the text limit, but 300 lines go past 8192 rows once each is over
// 27.3 dots high. The refusal then comes from the bitmap's own size check. The pattern leaves the
// row count open because it depends on the font's line height.
TEST_F(RasterText, TooManyRowsIsTheBitmapsRefusal) {
  const auto bitmap = render_text_bitmap(fonts(), std::string(300, '\n'), {30, 1, TextAlign::left, false}, kPaper);
  ASSERT_FALSE(bitmap);
  EXPECT_EQ(bitmap.error().kind, CoreErrorKind::validation);
  EXPECT_THAT(bitmap.error().message,
              ::testing::MatchesRegex("Image size 576x[0-9]+ is out of range \\(1 to 8192 dots\\)"));
}

TEST_F(RasterText, CharactersGoToTheFirstFontThatHasThem) {
  EXPECT_TRUE(fonts().has_char(U'A'));
  EXPECT_TRUE(fonts().has_char(U'\u0645'));
  EXPECT_FALSE(fonts().has_char(U'\u4E00'));

  struct Case {
    std::u32string text;
    std::size_t start, end;
    std::vector<FontRun> runs;
  };
  // A run is font index, start and end, with positions counted in the whole text and not from
  // start: in "abc" plus two Arabic letters, the range 2 to 6 gives 2-4 and 4-6. Splitting begins
  // with font 0, which is why a leading "1" is Arabic-font text, while in "abc 123" the digits
  // stay in font 1. A character that no font has does not start a new run, and an empty range
  // gives none.
  const Case cases[] = {
      {U"abc", 0, 3, {{1, 0, 3}}},
      {U"\u0645\u0631\u062D\u0628\u0627 abc", 0, 9, {{0, 0, 6}, {1, 6, 9}}},
      {U"abc 123", 0, 7, {{1, 0, 7}}},  // the current font keeps what it has
      {U"1a", 0, 2, {{0, 0, 1}, {1, 1, 2}}},
      {U"\u200Da", 0, 2, {{0, 0, 1}, {1, 1, 2}}},  // a joiner stays in the current font
      {U"a\u200D\u25CC", 0, 3, {{1, 0, 3}}},
      {U"a\uFE0F\u4E00", 0, 3, {{1, 0, 3}}},  // none has them: they stay
      {U"\u4E00a", 0, 2, {{0, 0, 1}, {1, 1, 2}}},
      {U"abc \u0645\u0631", 2, 6, {{1, 2, 4}, {0, 4, 6}}},
      {U"abc", 1, 1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_font_runs(fonts(), c.text, c.start, c.end), c.runs) << c.start << " " << c.end;
  }
}

TEST_F(RasterText, ArabicLettersJoinAndShapeAsTheReferenceShaper) {
  const std::string word = "شكرا لزيارتكم";
  const std::u32string text = decode_utf8(word);
  // In the first word sheen, kaf and reh join their neighbours, so none of
  // them is drawn in its form alone (the final alef may look as it does alone).
  const auto first_word = shape_run(fonts(), 0, text.substr(0, 4), RunDirection::right_to_left);
  // Four letters have to give four glyphs, so no two of them merged and each cluster stands for
  // one letter.
  ASSERT_EQ(first_word.size(), 4u);
  // The cluster is the letter's index in the text. It is used in place of the loop position
  // because the glyphs of a right-to-left run need not come in text order.
  for (const ShapedGlyph& glyph : first_word) {
    if (glyph.cluster == 3) continue;
    const auto alone = shape_run(fonts(), 0, text.substr(glyph.cluster, 1), RunDirection::right_to_left);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_NE(glyph.glyph_id, alone[0].glyph_id) << "letter " << glyph.cluster;
  }

  const char* const tool = "/usr/bin/hb-shape";
  // The joining checks above have already run at this point; only the comparison with the external
  // tool is skipped.
  if (::access(tool, X_OK) != 0) GTEST_SKIP() << "hb-shape is not installed";
  // These options reduce the output to bare glyph numbers in the form "[12|34|56]". The word goes
  // between single quotes in the shell command, so it must not contain one itself.
  const std::string command =
      fmt::format("{} --font-file={} --direction=rtl --no-glyph-names --no-positions --no-clusters '{}'", tool,
                  kNotoArabicFont, word);
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  // A non-zero status means the tool failed, so its output would be no reference.
  ASSERT_EQ(::pclose(pipe), 0) << command;

  // Rebuilds the tool's format from shape_run(). The size is 1 only while the opening bracket
  // stands alone, so the bar goes before each glyph but the first. The comparison covers the order
  // of the glyphs as well as their numbers.
  std::string ids = "[";
  for (const ShapedGlyph& glyph : shape_run(fonts(), 0, text, RunDirection::right_to_left)) {
    ids += fmt::format("{}{}", ids.size() > 1 ? "|" : "", glyph.glyph_id);
  }
  EXPECT_EQ(ids + "]\n", output);
}

// Pins whole bitmaps, so a change in fonts, shaping or drawing shows up here. Height and black
// count stand beside the hash to tell what kind of change it was. A line of Latin text at 26.4 is
// 36 rows high and one using the Arabic font 56, so the mixed text wrapped at 300 dots has one of
// each: 36 + 56 = 92. Blanks take the 56 rows of the first font. The same word left and centred
// differs in its black count, so its offset also affects which dots are set.
TEST_F(RasterText, GoldenRasters) {
  struct Case {
    const char* name;
    const char* text;
    RasterTextStyle style;
    std::uint16_t dots;
    std::uint32_t height;
    std::size_t black;
    const char* sha256;
  };
  const RasterTextStyle left{26.4F, 1, TextAlign::left, false};
  const RasterTextStyle centre{26.4F, 1, TextAlign::centre, false};
  const RasterTextStyle natural{26.4F, 1, TextAlign::natural, false};
  // clang-format off
  const Case cases[] = {
      {"latin left", "Receipt", left, kPaper, 36, 536, "aee52a17335286617a6ccbc26cc663aa33ee64eadc41832dbdb2ebc52d7f118c"},
      {"latin centred", "Receipt", centre, kPaper, 36, 553, "6233f68afd02cf9423e47fd4db7a71e4172976a3774eae65417db803927745d0"},
      {"arabic natural", "شكرا لزيارتكم", natural, kPaper, 56, 657, "c9ef82833938850c61058b3a31aca901d287cf9385d5d26ef9278f812283e92a"},
      {"arabic and digits", "مرحبا 123", natural, kPaper, 56, 463, "6486b4e4d9b48473502b66fc7e7e6eb629782d19f22963c0e24b54a551d47b68"},
      {"arabic with a latin-font sign", "خبز & زيت", natural, kPaper, 56, 430, "1293442fbad874541d078562c1c0c692240024996f9964f03e550ad4c954c201"},
      {"bold", "Total 12.500", {26.4F, 1, TextAlign::left, true}, kPaper, 36, 1022, "9f851cc2dd30bded2fbd2eec4c27c47ecb9d3685145d9f054d5d23c693cf3d32"},
      {"spacing 2", "Table 4", {26.4F, 2, TextAlign::left, false}, kPaper, 72, 467, "98fd5bef79f8df0ca945fca021a36725f603aee0fb12fa6f336eb8f9c5be5cd3"},
      {"blanks", "    ", left, kPaper, 56, 0, "782972264d2f448a7741cb6afbc10275ffde7e1d3f5f9005fd45543a7c2b81b5"},
      {"broken word", "Supercalifragilistic", {40, 1, TextAlign::left, false}, 200, 110, 2944, "d59fc459c04619f95f29f277c52116b8ab3ec754d52f5ab28a23d41afe78db0a"},
      {"mixed wrapped", "Chicken shawarma شاورما دجاج with garlic", natural, 300, 92, 2457, "e959c6a0f9225cd6365fd40b09065b0f42f96b698c0cd0e14c5ea11df6d282b9"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const MonoBitmap bitmap = render(c.text, c.style, c.dots);
    EXPECT_EQ(bitmap.width(), c.dots) << c.name;
    EXPECT_EQ(bitmap.height(), c.height) << c.name;
    EXPECT_EQ(ink_of(bitmap).dots, c.black) << c.name;
    EXPECT_EQ(digest(bitmap), c.sha256) << c.name;
  }
}

TEST_F(RasterText, AlignmentPlacesTheInk) {
  const RasterTextStyle left{26.4F, 1, TextAlign::left, false};
  const Ink latin = ink_of(render("Receipt", left));
  // A few dots are allowed because a glyph's ink need not begin exactly at the line's edge.
  EXPECT_LT(latin.left, 4u);
  const Ink centred = ink_of(render("Receipt", {26.4F, 1, TextAlign::centre, false}));
  EXPECT_NEAR((centred.left + centred.right) / 2.0, kPaper / 2.0, 2);
  // Natural alignment follows the direction of the text: Latin gives the same bitmap as left, and
  // the Arabic below ends at the right edge. An explicit left still moves Arabic to the left.
  EXPECT_EQ(render("Receipt", {26.4F, 1, TextAlign::natural, false}), render("Receipt", left));

  const Ink arabic = ink_of(render("شكرا لزيارتكم", {26.4F, 1, TextAlign::natural, false}));
  EXPECT_GE(arabic.right, kPaper - 3u);
  EXPECT_GT(arabic.left, kPaper / 2u);
  const Ink arabic_left = ink_of(render("شكرا لزيارتكم", left));
  EXPECT_LT(arabic_left.left, 4u);
}

TEST_F(RasterText, DigitsKeepTheirOrderInARightToLeftLine) {
  // Read right to left the line shows the word, then 123 at its left end,
  // drawn exactly as 123 alone.
  const RasterTextStyle left{26.4F, 1, TextAlign::left, false};
  const MonoBitmap line = render("مرحبا 123", left);
  const MonoBitmap digits = render("123", left);
  // Digits alone also use the Arabic font, the first that has them, so both lines have the same
  // height and can be compared row by row.
  ASSERT_EQ(line.height(), digits.height());
  const Ink digit_ink = ink_of(digits);
  for (std::uint32_t y = 0; y < line.height(); ++y) {
    // Runs one column past the last digit's ink, so the blank column between the number and the
    // word is compared too.
    for (std::uint32_t x = 0; x <= digit_ink.right; ++x) {
      ASSERT_EQ(line.get(x, y), digits.get(x, y)) << x << "," << y;
    }
  }
  EXPECT_GT(ink_of(line).right, digit_ink.right + 20);
}

TEST_F(RasterText, LinesBreakAtWordsAndInsideWordsTooWideAlone) {
  const float size = 26.4F;
  // Rounded up, this is the narrowest paper that still holds both words, so the next word has to
  // wrap.
  const double two_words = measure_text(fonts(), U"Chicken shawarma", size);
  struct Case {
    std::string text;
    std::string lines;
    RasterTextStyle style;
    std::uint16_t dots;
  };
  // Each text must draw exactly like its second form, where the breaks are written out. A word too
  // wide for the paper is split, and what is left of it shares its line with the next word. On 8
  // dots even one W does not fit, yet each line still takes one letter. Carriage returns neither
  // print nor break a line, and trailing blanks do not count when centring.
  const Case cases[] = {
      // Centred, so a trailing blank left on a line would move it.
      {"Chicken shawarma with garlic",
       "Chicken shawarma\nwith garlic",
       {size, 1, TextAlign::centre, false},
       static_cast<std::uint16_t>(std::ceil(two_words))},
      {"Supercalifragilistic", "Supercalif\nragilistic", {40, 1, TextAlign::left, false}, 200},
      {"Supercalifragilistic a", "Supercalif\nragilistic a", {40, 1, TextAlign::left, false}, 200},
      {"WW", "W\nW", {40, 1, TextAlign::left, false}, 8},
      {"ab\r\ncd\r\r", "ab\ncd", {size, 1, TextAlign::left, false}, kPaper},
      {"Receipt   ", "Receipt", {size, 1, TextAlign::centre, false}, kPaper},
      {"    ", "", {size, 1, TextAlign::left, false}, kPaper},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(c.text, c.style, c.dots), render(c.lines, c.style, c.dots)) << c.text;
  }
  // Comparing two renders would not show a break lost in both, so the height proves that "W\nW"
  // really makes two lines.
  EXPECT_EQ(render("W\nW", {40, 1, TextAlign::left, false}, 8).height(),
            2 * render("W", {40, 1, TextAlign::left, false}, 8).height());
  // A line of blanks has no ink but keeps its height, so it still leaves space on the paper.
  const MonoBitmap blank = render("    ", {size, 1, TextAlign::left, false});
  EXPECT_EQ(ink_of(blank).dots, 0u);
  EXPECT_GT(blank.height(), 20u);
}

TEST_F(RasterText, BoldThickensEveryStrokeOneDotToTheRightOfALineOneDotNarrower) {
  // Bold on 576 dots is centred in 575: the regular text on 575 dots, each
  // black dot doubled to its right.
  const MonoBitmap regular = render("Total 12.500", {26.4F, 1, TextAlign::centre, false}, kPaper - 1);
  const MonoBitmap bold = render("Total 12.500", {26.4F, 1, TextAlign::centre, true}, kPaper);
  ASSERT_EQ(bold.height(), regular.height());
  for (std::uint32_t y = 0; y < bold.height(); ++y) {
    for (std::uint32_t x = 0; x < bold.width(); ++x) {
      // A dot is black if the regular text has it there or one column to the left: a dot at 10
      // blackens 10 and 11. Column 0 has no left neighbour, and x - 1 would wrap there.
      ASSERT_EQ(bold.get(x, y), regular.get(x, y) || (x > 0 && regular.get(x - 1, y))) << x << "," << y;
    }
  }
}

TEST_F(RasterText, DoubleSpacingCentresTheGlyphsInATwiceHigherBox) {
  const MonoBitmap single = render("Table 4", {26.4F, 1, TextAlign::left, false});
  const MonoBitmap twice = render("Table 4", {26.4F, 2, TextAlign::left, false});
  // Each height is rounded to whole rows by itself, so the double one may fall one short of twice
  // the single. With rounding up, a true height of 35.4 gives 36 and 71.
  EXPECT_GE(twice.height(), 2 * single.height() - 1);
  EXPECT_LE(twice.height(), 2 * single.height());
  const Ink a = ink_of(single);
  const Ink b = ink_of(twice);
  // Spacing must not scale the glyphs. The extra height is shared above and below, so the ink
  // moves down by half a single line, 18 rows for a line of 36.
  EXPECT_EQ(b.bottom - b.top, a.bottom - a.top);
  EXPECT_NEAR(static_cast<double>(b.top) - a.top, single.height() / 2.0, 1.5);
}

TEST_F(RasterText, ConcurrentRendersShareTheFonts) {
  const std::string text = "شاورما دجاج 2 x 12.500\nChicken shawarma";
  const RasterTextStyle style{26.4F, 1, TextAlign::natural, false};
  const MonoBitmap alone = render(text, style);
  std::vector<std::thread> threads;
  // Sized before any thread starts and never resized, so each thread can count in its own element
  // without a lock. The counts are read only after all threads have joined.
  std::vector<int> matches(8, 0);
  for (std::size_t t = 0; t < matches.size(); ++t) {
    // The index is captured by value because the loop changes t while the thread runs. Renders are
    // compared with one made before the threads began, so interference through the shared fonts
    // would show up as a count below 20.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto bitmap = render_text_bitmap(fonts(), text, style, kPaper);
        if (bitmap && *bitmap == alone) ++matches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const int count : matches) EXPECT_EQ(count, 20);
}

}  // namespace
}  // namespace pos
