/*
 * Renders print layouts to ESC/POS bytes and checks them against byte sequences put together from
 * small command helpers. render() wraps its blocks in one layout for the printer() profile,
 * body_of() checks and strips the bytes that frame a job, and cat() joins the expected pieces.
 * Expected images come from the same drawing and raster functions the renderer is built on, so
 * those cases pin which text is drawn and in what size, alignment and weight, not its pixels.
 * Cases that need fonts share a fixture that skips them when the fonts are not installed; the
 * others pass no fonts and cover code-page text and what happens to text it cannot carry.
 */
#include "pos-core/src/escpos/layout.hpp"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/noto_print_fonts.hpp"

namespace pos {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 576 dots over 48 characters makes each column 12 dots wide. The expected bytes depend on these
// values: 48 sets the length of rules and two-column lines, and cut_feed_lines appears as the 0x04
// in kEnd. CP437 is the only code page, so Arabic cannot be printed as text here.
PrinterProfile printer() {
  return {.paper_mm = 80,
          .dots = 576,
          .chars = 48,
          .codepages = {{Codepage::cp437, 0}},
          .raster_band_rows = 24,
          .native_qr = false,
          .cut_feed_lines = 4};
}

// Image text sizes on this printer: 2.2 dots per character width, times the use's factor.
const float kUnit = 2.2F * 576.0F / 48.0F;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes text(const std::string& line) {
  Bytes out(line.begin(), line.end());
  out.push_back(0x0A);
  return out;
}

// The two texts together must be at most 48 bytes, or the unsigned subtraction wraps and asks for
// a huge string. "Total" and "12.500" take 5 + 6, which leaves 37 spaces between them. Bytes equal
// columns only for ASCII.
Bytes two_columns(const std::string& left, const std::string& right) {
  return text(left + std::string(48 - left.size() - right.size(), ' ') + right);
}

// ESC a: 0 is left, 1 centre, 2 right.
Bytes align(std::uint8_t n) { return {0x1B, 0x61, n}; }
Bytes bold(bool on) { return {0x1B, 0x45, static_cast<std::uint8_t>(on)}; }
// GS ! keeps the width factor in the high four bits and the height factor in the low four: 0x11 is
// double both ways, 0x01 is double height only.
Bytes text_size(std::uint8_t n) { return {0x1D, 0x21, n}; }
// Size, bold, underline and alignment go back to their defaults in one sequence. As this also
// returns to left alignment, the headings below expect align(1) again straight after it.
const Bytes kReset = {0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00, 0x1B, 0x2D, 0x00, 0x1B, 0x61, 0x00};
// Feeds one line, then the profile's four, then makes a partial cut. Its nine bytes are the 9 that
// body_of() takes off the end.
const Bytes kEnd = {0x1B, 0x64, 0x01, 0x1B, 0x64, 0x04, 0x1D, 0x56, 0x01};
const Bytes kStart = {0x1B, 0x40};

// A null fonts pointer means nothing can be drawn as an image. Bilingual is the default, so a case
// without second texts has to leave them empty.
Result<Bytes> render(std::vector<LayoutBlock> blocks, const PrintFonts* fonts = nullptr, bool bilingual = true) {
  const PrintLayout layouts[] = {{std::move(blocks), bilingual}};
  return render_escpos_document(printer(), layouts, fonts);
}

// The job's bytes between ESC @ and the closing feed and cut.
Bytes body_of(const Result<Bytes>& job) {
  EXPECT_TRUE(job.has_value()) << job.error().message;
  // A failed EXPECT does not stop the function, so an error or a job too short for both frames has
  // to leave here, before the iterator arithmetic below. The caller then compares against an empty
  // body.
  if (!job || job->size() < kStart.size() + kEnd.size()) return {};
  EXPECT_EQ(Bytes(job->begin(), job->begin() + 2), kStart);
  EXPECT_EQ(Bytes(job->end() - 9, job->end()), kEnd);
  return {job->begin() + 2, job->end() - 9};
}

// ESC @ comes once per job, while the feed and cut come after each layout. A layout without blocks
// still feeds and cuts, but a job without layouts is an error.
TEST(RenderEscposDocument, EachLayoutEndsOnItsOwnCut) {
  EXPECT_EQ(render({}).value(), cat({kStart, kEnd}));
  const PrintLayout two[] = {{}, {{LayoutRule{}}, false}};
  EXPECT_EQ(render_escpos_document(printer(), two, nullptr).value(),
            cat({kStart, kEnd, text(std::string(48, '-')), kEnd}));
  EXPECT_EQ(render_escpos_document(printer(), {}, nullptr).error(), CoreError::validation("Nothing to print"));
}

TEST(RenderEscposDocument, CodePageBlocks) {
  // At double width the paper holds 48 / 2 = 24 characters, so this is the longest heading that
  // can be doubled both ways.
  const std::string h24(24, 'H');
  struct Case {
    const char* name;
    LayoutBlock block;
    Bytes bytes;
  };
  // The first heading carries a blank at each end and still gets 0x11, so it is trimmed before it
  // is measured. One more letter would need 25 x 2 = 50 columns, so that heading keeps double
  // height only. A sub-item is set two columns further in than an item, and its name is not bold.
  const Case cases[] = {
      {"large heading that fits twice as wide",
       LayoutHeading{.text = " " + h24 + " ", .second_text = {}, .large = true, .bold = true},
       cat({align(1), bold(true), text_size(0x11), text(h24), kReset, align(1), align(0)})},
      {"large heading one character too long",
       LayoutHeading{.text = h24 + "H", .second_text = {}, .large = true, .bold = false},
       cat({align(1), bold(false), text_size(0x01), text(h24 + "H"), kReset, align(1), align(0)})},
      {"row", LayoutRow{.left = "Total", .second_left = {}, .right = "12.500", .bold = true},
       cat({bold(true), two_columns("Total", "12.500"), bold(false)})},
      {"item with notes",
       LayoutItem{.name = "Soup",
                  .detail = "2 x 1.500",
                  .amount = "3.000",
                  .notes = {"no salt", "extra hot"},
                  .second_name = {}},
       cat({bold(true), text("Soup"), bold(false), two_columns("  2 x 1.500", "3.000"), text("    * no salt"),
            text("    * extra hot")})},
      {"sub-item",
       LayoutItem{.name = "Cheese",
                  .detail = "1 x 0.500",
                  .amount = "0.500",
                  .notes = {},
                  .second_name = {},
                  .sub_item = true},
       cat({bold(false), text("  + Cheese"), bold(false), two_columns("    1 x 0.500", "0.500")})},
      {"centred", LayoutCentered{.text = "Thank you", .second_text = {}}, cat({align(1), text("Thank you"), align(0)})},
      {"rule", LayoutRule{}, text(std::string(48, '-'))},
  };
  for (const Case& c : cases) EXPECT_EQ(body_of(render({c.block})), c.bytes) << c.name;
}

TEST(RenderEscposDocument, SecondLanguageTextsOnlyWhenBilingual) {
  const std::vector<LayoutBlock> blocks = {
      LayoutHeading{.text = "Bill", .second_text = "Bill two", .large = false, .bold = false},
      LayoutRow{.left = "Table", .second_left = "Table two", .right = "4", .bold = false},
      LayoutItem{.name = "Tea", .detail = "1 x 1", .amount = "1", .notes = {}, .second_name = "Tea two"},
      LayoutCentered{.text = "Thanks", .second_text = "Thanks two"},
  };
  std::vector<LayoutBlock> without = blocks;
  // The visitor clears whichever second-text member a block type has. The requires checks let one
  // generic lambda compile for every alternative, including types that lack some of the members.
  for (LayoutBlock& block : without) {
    std::visit(
        [](auto& b) {
          if constexpr (requires { b.second_text; }) b.second_text.reset();
          if constexpr (requires { b.second_left; }) b.second_left.reset();
          if constexpr (requires { b.second_name; }) b.second_name.reset();
        },
        block);
  }
  // This runs with bilingual on but no second texts, and the next check runs with the texts
  // present but bilingual off. Both have to give the same bytes.
  const Bytes monolingual = render(without).value();
  EXPECT_EQ(render(blocks, nullptr, false).value(), monolingual);

  const Bytes bilingual = render(blocks, nullptr, true).value();
  const std::string printed(bilingual.begin(), bilingual.end());
  // The newline in each needle requires the second text to end its printed line, so finding it
  // inside a longer line is not enough.
  for (const char* second : {"Bill two\n", "Table two\n", "Tea two\n", "Thanks two\n"}) {
    EXPECT_NE(printed.find(second), std::string::npos) << second;
  }
}

TEST(RenderEscposDocument, WithoutFontsArabicIsLeftOffAndTheRestPrints) {
  // Has to exist before the job is rendered, so that the warnings are captured.
  const testing::LogCapture log;
  const Result<Bytes> job = render({
      LayoutHeading{.text = "فاتورة", .second_text = "ضريبية", .large = true, .bold = false},
      LayoutRow{.left = "الاسم", .second_left = "العميل", .right = "4", .bold = false},
      LayoutCentered{.text = " شكرا ", .second_text = "مع السلامة"},
  });
  // Only the texts vanish; the commands around them stay. The heading resets and centres once
  // before the place of its image and once more after the first text, hence kReset twice. The row
  // has lost its label but still prints "4" right-aligned on its own line.
  EXPECT_EQ(body_of(job), cat({align(1), bold(false), text_size(0x11), kReset, align(1), kReset, align(1), align(0),
                               bold(false), align(2), text("4"), align(0), bold(false), align(1), align(0)}));
  std::vector<std::string> expected;
  // One warning is expected for each text left off, in print order. The centred text is logged
  // without the blanks around it.
  for (const char* left_off : {"فاتورة", "ضريبية", "الاسم", "العميل", "شكرا", "مع السلامة"}) {
    expected.push_back(std::string("warning text left off a print: no font for ") + left_off);
  }
  EXPECT_EQ(log.lines(), expected);
}

// An error replaces the whole job, with no partial bytes: the rule ahead of the oversized QR code
// is not returned either. 2954 bytes is one above the limit. For text that cannot be encoded, the
// message names the first such character, so "١٠" reports only "١".
TEST(RenderEscposDocument, ErrorsEndTheRendering) {
  PrinterProfile no_dots = printer();
  no_dots.dots = 0;
  const PrintLayout fine[] = {{{LayoutRule{}}, false}};
  EXPECT_EQ(render_escpos_document(no_dots, fine, nullptr).error(),
            CoreError::validation("Printer dots per line must be a multiple of 8 up to 2048"));

  EXPECT_EQ(render({LayoutRule{}, LayoutQr{std::string(2954, 'q')}}).error(),
            CoreError::validation("QR data must be 1 to 2953 bytes"));
  EXPECT_EQ(
      render({LayoutItem{.name = "Tea", .detail = "1 x 1", .amount = "١٠", .notes = {}, .second_name = {}}}).error(),
      CoreError::validation("The printer cannot print \"١\" as text; print it as an image"));
  // A row's value is never left off: without fonts to draw it the job ends.
  EXPECT_EQ(render({LayoutRow{.left = "Guest", .second_left = {}, .right = "محمد", .bold = false}}).error(),
            CoreError::validation("The printer cannot print \"م\" as text; print it as an image"));
}

// The result tells whether anything was printed. Blank text adds no bytes and gives false.
// Code-page text loses its trailing blanks but keeps the leading ones, and the style's size and
// alignment add no commands: the caller's align(2) stays in force.
TEST(TextOrImage, BlankPrintsNothingAndCodePageTextKeepsItsIndent) {
  EscposBuilder b = EscposBuilder::create(printer()).value();
  b.align(2);
  EXPECT_EQ(text_or_image(b, nullptr, " \t\n ", {}).value(), false);
  EXPECT_EQ(text_or_image(b, nullptr, "  * ready  \n", {.size = 50, .align = TextAlign::centre}).value(), true);
  EXPECT_EQ(std::move(b).finish(), cat({kStart, align(2), text("  * ready")}));
}

// Texts the code pages lack, drawn with the fonts.
class LayoutImages : public ::testing::Test {
 protected:
  // The fonts are loaded once for all the tests of the fixture. When they are missing the pointer
  // stays null, and the skip in SetUp() keeps the test bodies from dereferencing it.
  static void SetUpTestSuite() { fonts_ = testing::noto_print_fonts(); }
  static void TearDownTestSuite() { fonts_.reset(); }
  void SetUp() override {
    if (!fonts_) GTEST_SKIP() << "the Noto fonts are not installed";
  }

  // The text as the printer receives it drawn: paper-wide bands.
  static Bytes image(const std::string& text, float size, TextAlign align, bool bold) {
    EscposBuilder b = EscposBuilder::create(printer()).value();
    const RasterTextStyle style{.size = size, .line_spacing = 1, .align = align, .bold = bold};
    // The bitmap is drawn over the full 576 dots, so the alignment lies in the dots themselves and
    // not in an ESC a command.
    EXPECT_TRUE(b.raster_image(render_text_bitmap(*fonts_, text, style, 576).value()).has_value());
    Bytes bytes = std::move(b).finish();
    // Drops the builder's two-byte ESC @. finish() adds no feed or cut, so nothing needs to come
    // off the end.
    return {bytes.begin() + 2, bytes.end()};
  }

  static std::shared_ptr<const PrintFonts> fonts_;
};

std::shared_ptr<const PrintFonts> LayoutImages::fonts_;

TEST_F(LayoutImages, BlocksDrawWhatTheCodePagesLack) {
  const std::string total = "الإجمالي";
  const std::string name = "محمد علي";
  const std::string soup = "شوربة عدس";
  struct Case {
    const char* name;
    std::vector<LayoutBlock> blocks;
    Bytes bytes;
  };
  // Sizes are multiples of kUnit, 2.2 x 12 = 26.4 dots. A large heading is drawn at 2, its second
  // text at 1.6, and the second text of a plain heading at 1.1. Second texts of rows and centred
  // lines use 0.9. The double size is reset before an image, whose size is already in its dots.
  // Once either side of a row needs more than the code pages, label and value go on separate
  // lines, the value right-aligned. The thin space causes that split too, although the trimmed
  // amount still prints as text.
  const Case cases[] = {
      {"Arabic large heading, then text again",
       {LayoutHeading{.text = "فاتورة ضريبية", .second_text = {}, .large = true, .bold = true},
        LayoutCentered{.text = "Thank you", .second_text = {}}},
       cat({align(1), bold(true), text_size(0x11), kReset, align(1),
            image("فاتورة ضريبية", 2 * kUnit, TextAlign::centre, true), kReset, align(1), align(0), align(1),
            text("Thank you"), align(0)})},
      {"second text of a large and of a plain heading",
       {LayoutHeading{.text = "Receipt", .second_text = "إيصال", .large = true, .bold = false},
        LayoutHeading{.text = "Copy", .second_text = "نسخة", .large = false, .bold = true}},
       cat({align(1), bold(false), text_size(0x11), text("Receipt"), kReset, align(1),
            image("إيصال", 1.6F * kUnit, TextAlign::centre, false), align(0), align(1), bold(true), text("Copy"),
            kReset, align(1), image("نسخة", 1.1F * kUnit, TextAlign::centre, true), align(0)})},
      {"Arabic label over an ASCII amount",
       {LayoutRow{.left = total, .second_left = {}, .right = "12.500", .bold = true}},
       cat({bold(true), image(total, kUnit, TextAlign::left, true), align(2), text("12.500"), align(0), bold(false)})},
      {"Arabic value beside an ASCII label",
       {LayoutRow{.left = "Customer", .second_left = {}, .right = name, .bold = false}},
       cat({bold(false), text("Customer"), align(2), image(name, kUnit, TextAlign::right, false), align(0),
            bold(false)})},
      {"amount kept from the code pages only by a trailing thin space",
       {LayoutRow{.left = "Total", .second_left = {}, .right = "12.500\u2009", .bold = false}},
       cat({bold(false), text("Total"), align(2), text("12.500"), align(0), bold(false)})},
      {"second label of a row",
       {LayoutRow{.left = "Total", .second_left = total, .right = "9.000", .bold = true}},
       cat({bold(true), two_columns("Total", "9.000"), bold(false),
            image(total, 0.9F * kUnit, TextAlign::right, true)})},
      {"Arabic item with its second name and an Arabic detail",
       {LayoutItem{
            .name = soup, .detail = "٢ x 1.500", .amount = "3.000", .notes = {"حار"}, .second_name = "Lentil soup"},
        LayoutItem{.name = "Tea", .detail = "1 x 1", .amount = "1", .notes = {}, .second_name = "شاي"}},
       cat({bold(true), image(soup, kUnit, TextAlign::left, true), bold(false), text("Lentil soup"), align(2),
            text("3.000"), align(0), image("* حار", kUnit, TextAlign::left, false), bold(true), text("Tea"),
            bold(false), image("شاي", kUnit, TextAlign::right, false), two_columns("  1 x 1", "1")})},
      {"second text of a centred line",
       {LayoutCentered{.text = "Welcome", .second_text = "أهلا وسهلا"}},
       cat({align(1), text("Welcome"), image("أهلا وسهلا", 0.9F * kUnit, TextAlign::centre, false), align(0)})},
  };
  for (const Case& c : cases) EXPECT_EQ(body_of(render(c.blocks, fonts_.get())), c.bytes) << c.name;
}

// One character without a font drops the entire text, so the Arabic word beside it is not printed
// alone. The centring commands remain, and the rule after it still prints. For the row's value the
// error names "م", the first character the code pages lack, not the one the fonts lack.
TEST_F(LayoutImages, TextWithACharacterNoFontHasIsLeftOffWhole) {
  const testing::LogCapture log;
  const Result<Bytes> job =
      render({LayoutCentered{.text = "مرحبا 漢字", .second_text = {}}, LayoutRule{}}, fonts_.get());
  EXPECT_EQ(body_of(job), cat({align(1), align(0), text(std::string(48, '-'))}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning text left off a print: no font for مرحبا 漢字"});

  // A row's value no font has ends the job rather than print without it.
  EXPECT_EQ(render({LayoutRow{.left = "Guest", .second_left = {}, .right = "محمد 漢字", .bold = false}}, fonts_.get())
                .error(),
            CoreError::validation("The printer cannot print \"م\" as text; print it as an image"));
}

}  // namespace
}  // namespace pos
