/*
 * Checks the bytes of an ESC/POS print job: style commands, text layout, code pages, raster
 * pictures and QR codes. A test makes a builder from a printer profile, calls it, then finishes it
 * by move and compares what follows the two bytes that start the job. Picture tests go the other
 * way and rebuild a bitmap from the raster bands, to compare it dot by dot or hand it to a bar
 * code reader. Tests of refused input also check that the failed call added nothing to the job.
 */
#include "pos-core/src/escpos/builder.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each slot pairs a code page with the number the printer knows it by, which is the byte sent
// after ESC t. A row of 576 dots is 72 bytes.
PrinterProfile profile(std::uint16_t chars, std::vector<CodepageSlot> slots = {{Codepage::cp437, 0}}) {
  return {.paper_mm = 80,
          .dots = 576,
          .chars = chars,
          .codepages = std::move(slots),
          .raster_band_rows = 24,
          .native_qr = false,
          .cut_feed_lines = 4};
}

EscposBuilder builder(std::uint16_t chars, std::vector<CodepageSlot> slots = {{Codepage::cp437, 0}}) {
  Result<EscposBuilder> made = EscposBuilder::create(profile(chars, std::move(slots)));
  // EXPECT is used because the ASSERT macros return from the function without a value, which does
  // not compile here.
  EXPECT_TRUE(made.has_value());
  return std::move(made).value();
}

// The bytes after ESC @.
Bytes job_body(EscposBuilder&& b) {
  // Finishing consumes the builder, so a test must read alignment or line width before it gets
  // here.
  Bytes bytes = std::move(b).finish();
  EXPECT_GE(bytes.size(), 2U);
  EXPECT_EQ(bytes[0], 0x1B);
  EXPECT_EQ(bytes[1], 0x40);
  return {bytes.begin() + 2, bytes.end()};
}

// Adds a line feed after each entry, the last included, so one empty string stands for one blank
// line.
Bytes text_bytes(std::initializer_list<std::string> lines) {
  Bytes out;
  for (const std::string& line : lines) {
    out.insert(out.end(), line.begin(), line.end());
    out.push_back(0x0A);
  }
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(EscposBuilder, NewJobIsInitialiseAlone) {
  // A profile without code pages is accepted, and creating the builder sends no style or code page
  // command.
  EscposBuilder b = builder(48, {});
  EXPECT_EQ(b.line_width(), 48U);
  EXPECT_EQ(std::move(b).finish(), (Bytes{0x1B, 0x40}));
}

TEST(EscposBuilder, GeometryIsCheckedInOrder) {
  struct Case {
    std::uint16_t dots, chars, band_rows, paper_mm;
    const char* message;  // empty: accepted
  };
  // The expected texts are shared by several rows below, each breaking the same rule in a
  // different way.
  const char* dots = "Printer dots per line must be a multiple of 8 up to 2048";
  const char* chars = "Printer characters per line must be 1 to 255";
  // 572 is within range but not a multiple of 8, and 2056 is a multiple of 8 but too large. The
  // row 572, 0, 0, 0 breaks all four rules and must report the dots, the first one checked.
  const Case cases[] = {
      {576, 48, 24, 80, ""},
      {8, 1, 1, 1, ""},
      {2048, 255, 1, 58, ""},
      {0, 48, 24, 80, dots},
      {572, 48, 24, 80, dots},
      {2056, 48, 24, 80, dots},
      {576, 0, 24, 80, chars},
      {576, 256, 24, 80, chars},
      {572, 0, 0, 0, dots},
      {576, 48, 0, 0, "Raster band height must be at least 1 row"},
      {576, 48, 24, 0, "Paper width is required"},
  };
  for (const Case& c : cases) {
    // Starts from a valid profile, so the four values overwritten here are the only possible cause
    // of a refusal.
    PrinterProfile p = profile(c.chars);
    p.dots = c.dots;
    p.raster_band_rows = c.band_rows;
    p.paper_mm = c.paper_mm;
    const Result<EscposBuilder> made = EscposBuilder::create(p);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(made.has_value()) << c.dots << "/" << c.chars;
    } else {
      ASSERT_FALSE(made.has_value()) << c.message;
      EXPECT_EQ(made.error(), CoreError::validation(c.message));
      // The check can also be called by itself and must give the same answer as create.
      EXPECT_EQ(validate_printer_geometry(p).error(), made.error());
    }
  }
}

TEST(EscposBuilder, CommandBytes) {
  struct Case {
    const char* name;
    std::function<void(EscposBuilder&)> run;
    Bytes bytes;
  };
  // The size byte holds width minus one in its high half and height minus one in its low half, so
  // 1 by 2 is 0x01 and 2 by 2 is 0x11. A cut first feeds the profile's 4 lines, then sends GS V 1.
  const Case cases[] = {
      {"reset_style",
       [](EscposBuilder& b) { b.reset_style(); },
       {0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00, 0x1B, 0x2D, 0x00, 0x1B, 0x61, 0x00}},
      {"cut", [](EscposBuilder& b) { b.cut(); }, {0x1B, 0x64, 0x04, 0x1D, 0x56, 0x01}},
      {"align centre", [](EscposBuilder& b) { b.align(1); }, {0x1B, 0x61, 0x01}},
      {"bold on, off",
       [](EscposBuilder& b) {
         b.bold(true);
         b.bold(false);
       },
       {0x1B, 0x45, 0x01, 0x1B, 0x45, 0x00}},
      {"tall, double",
       [](EscposBuilder& b) {
         b.text_size(1, 2);
         b.text_size(2, 2);
       },
       {0x1D, 0x21, 0x01, 0x1D, 0x21, 0x11}},
      {"feed", [](EscposBuilder& b) { b.feed(3); }, {0x1B, 0x64, 0x03}},
  };
  for (const Case& c : cases) {
    EscposBuilder b = builder(48);
    c.run(b);
    EXPECT_EQ(job_body(std::move(b)), c.bytes) << c.name;
  }
  PrinterProfile no_feed = profile(48);
  // With no lines to feed, the feed command is still sent, with a count of 0.
  no_feed.cut_feed_lines = 0;
  EscposBuilder b = EscposBuilder::create(no_feed).value();
  b.cut();
  EXPECT_EQ(job_body(std::move(b)), (Bytes{0x1B, 0x64, 0x00, 0x1D, 0x56, 0x01}));
}

TEST(EscposBuilder, StyleStateFollowsTheCommands) {
  EscposBuilder b = builder(48);
  b.align(2);
  b.text_size(2, 2);
  EXPECT_EQ(b.alignment(), 2);
  // Double width halves the characters that fit: 48 / 2 = 24. reset_style must bring this back
  // together with the alignment, or later lines would be laid out for the wrong width.
  EXPECT_EQ(b.line_width(), 24U);
  b.reset_style();
  EXPECT_EQ(b.alignment(), 0);
  EXPECT_EQ(b.width_multiplier(), 1);
  EXPECT_EQ(b.line_width(), 48U);
}

TEST(EscposBuilder, TextLayouts) {
  const std::string word16 = "abcdefghijklmnop";
  // Longer than the 32 characters of the line it is used on, so it has to be cut.
  const std::string right40(40, 'r');
  struct Case {
    const char* name;
    std::uint16_t chars;
    std::function<Result<void>(EscposBuilder&)> run;
    Bytes bytes;
  };
  // In two columns the right text wins: at width 10, "9.5" and one space leave 6 for "Subtot".
  // Wrapped lines hang under the text after a marker, but at width 6 the indent of 6 would leave
  // no room and is dropped. Runs of spaces collapse when a text wraps and stay when it fits. Width
  // is counted in characters: "ééé ééé" is 7, too long for 5, although it takes 13 bytes.
  const Case cases[] = {
      {"rule", 48, [](EscposBuilder& b) { return b.rule(); }, text_bytes({std::string(48, '-')})},
      {"two columns", 32, [](EscposBuilder& b) { return b.two_columns("Total", "12.500"); },
       text_bytes({"Total" + std::string(21, ' ') + "12.500"})},
      {"right text fills the line", 32, [&](EscposBuilder& b) { return b.two_columns("Left", right40); },
       text_bytes({std::string(32, 'r')})},
      {"left text cut before the gap", 10, [](EscposBuilder& b) { return b.two_columns("Subtotal due", "9.5"); },
       text_bytes({"Subtot 9.5"})},
      {"two columns drop line breaks", 10, [](EscposBuilder& b) { return b.two_columns("a\nb", ""); },
       text_bytes({"ab" + std::string(8, ' ')})},
      {"marker hangs", 10, [](EscposBuilder& b) { return b.wrapped_line("- one two three"); },
       text_bytes({"- one two", "  three"})},
      {"lead and marker hang", 12, [](EscposBuilder& b) { return b.wrapped_line("  * alpha beta gamma"); },
       text_bytes({"  * alpha", "    beta", "    gamma"})},
      {"wide indent dropped", 6, [](EscposBuilder& b) { return b.wrapped_line("    - ab cd"); },
       text_bytes({"    -", "ab cd"})},
      {"long word split", 10, [&](EscposBuilder& b) { return b.wrapped_line(word16); },
       text_bytes({"abcdefghij", "klmnop"})},
      {"runs of spaces", 10, [](EscposBuilder& b) { return b.wrapped_line("aaaa    bbbb   cccc  "); },
       text_bytes({"aaaa bbbb", "cccc"})},
      {"fits as given", 10, [](EscposBuilder& b) { return b.wrapped_line("a  b   "); }, text_bytes({"a  b"})},
      {"empty", 10, [](EscposBuilder& b) { return b.wrapped_line(""); }, text_bytes({""})},
      {"blank", 10, [](EscposBuilder& b) { return b.wrapped_line(" \t "); }, text_bytes({""})},
      {"counts characters",
       5,
       [](EscposBuilder& b) { return b.wrapped_line("ééé ééé"); },
       {0x1B, 0x74, 0x00, 0x82, 0x82, 0x82, 0x0A, 0x82, 0x82, 0x82, 0x0A}},
      {"row on one line", 32, [](EscposBuilder& b) { return b.row("Subtotal  ", "  9.000 "); },
       text_bytes({"Subtotal" + std::string(19, ' ') + "9.000"})},
      {"tab and controls", 10,
       [](EscposBuilder& b) {
         // The literal is split because a hex escape takes all hex digits that follow: "\x07c"
         // would be read as one character.
         return b.line(
             "a\tb\x07"
             "c\x1B"
             "d\r");
       },
       text_bytes({"a bcd"})},
  };
  for (const Case& c : cases) {
    // A new builder for each row, so that a code page selected by one case cannot hide the
    // selection in another.
    EscposBuilder b = builder(c.chars);
    ASSERT_TRUE(c.run(b).has_value()) << c.name;
    EXPECT_EQ(job_body(std::move(b)), c.bytes) << c.name;
  }
}

TEST(EscposBuilder, RuleAtDoubleWidth) {
  EscposBuilder b = builder(48);
  b.text_size(2, 2);
  // The rule follows the current text size: 24 dashes at double width fill the same paper as 48
  // normal ones.
  ASSERT_TRUE(b.rule().has_value());
  EXPECT_EQ(job_body(std::move(b)), concat({{0x1D, 0x21, 0x11}, text_bytes({std::string(24, '-')})}));
}

TEST(EscposBuilder, RowTooLongWrapsLabelThenRightAlignedValue) {
  EscposBuilder b = builder(10);
  // Label and value need 14 + 6 characters and the line has 10. The label wraps, the value goes on
  // a line of its own at the right, and the alignment is put back afterwards.
  ASSERT_TRUE(b.row("Service charge", "12.500").has_value());
  EXPECT_EQ(b.alignment(), 0);
  EXPECT_EQ(
      job_body(std::move(b)),
      concat({text_bytes({"Service", "charge"}), {0x1B, 0x61, 0x02}, text_bytes({"12.500"}), {0x1B, 0x61, 0x00}}));
}

TEST(EscposBuilder, CodePageCarriesAcrossLinesAndStyleResets) {
  // CP437 has no euro sign, so the first line selects slot 19 (0x13). CP858 also has é at 0x82, so
  // the second line needs no new selection, and reset_style must not make the builder forget which
  // page is active.
  EscposBuilder b = builder(32, {{Codepage::cp437, 0}, {Codepage::cp858, 19}});
  ASSERT_TRUE(b.line("€").has_value());
  b.reset_style();
  ASSERT_TRUE(b.line("é").has_value());
  EXPECT_EQ(job_body(std::move(b)), concat({{0x1B, 0x74, 0x13, 0xD5, 0x0A},
                                            {0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00, 0x1B, 0x2D, 0x00, 0x1B, 0x61, 0x00},
                                            {0x82, 0x0A}}));
}

TEST(EscposBuilder, UnprintableTextLeavesTheJobAsItWas) {
  const CoreError refused = CoreError::validation("The printer cannot print \"ب\" as text; print it as an image");
  struct Case {
    const char* name;
    std::function<Result<void>(EscposBuilder&)> run;
  };
  // In each case a printable é comes before the letter that fails, so a builder that wrote as it
  // went would already have sent a page selection or some text.
  const Case cases[] = {
      {"line", [](EscposBuilder& b) { return b.line("é ب"); }},
      {"wrapped, late line", [](EscposBuilder& b) { return b.wrapped_line("é one two three ب"); }},
      {"two columns", [](EscposBuilder& b) { return b.two_columns("é", "ب"); }},
      {"row value", [](EscposBuilder& b) { return b.row("é a long label here", "ب 1"); }},
  };
  for (const Case& c : cases) {
    // Two pages are offered and neither has the Arabic letter, so the refusal comes after trying
    // both.
    EscposBuilder b = builder(10, {{Codepage::cp437, 0}, {Codepage::cp866, 17}});
    EXPECT_FALSE(b.can_encode_text("ب"));
    // Tab and line feed do not count as unprintable, since the text calls replace or drop them.
    EXPECT_TRUE(b.can_encode_text("plain\tascii\n"));
    const Result<void> done = c.run(b);
    ASSERT_FALSE(done.has_value()) << c.name;
    EXPECT_EQ(done.error(), refused) << c.name;
    // A row that wraps changes the alignment for its value; a refusal must not leave that behind.
    EXPECT_EQ(b.alignment(), 0) << c.name;
    // Nothing was selected: the next é selects its page again.
    ASSERT_TRUE(b.line("é").has_value());
    // Exactly one selection and one line: any byte left over from the refused call would show up
    // in front.
    EXPECT_EQ(job_body(std::move(b)), (Bytes{0x1B, 0x74, 0x00, 0x82, 0x0A})) << c.name;
  }
  // Plain ASCII needs no code page, so it works even with an empty slot list.
  EXPECT_TRUE(builder(10, {}).can_encode_text("ascii only"));
}

// The header of GS v 0 in normal size. Width in bytes and height in rows follow as 16-bit numbers,
// low byte first, so 72 by 24 gives 48 00 18 00 in hex.
Bytes band_header(std::uint16_t row_bytes, std::uint16_t rows) {
  return {0x1D,
          0x76,
          0x30,
          0x00,
          static_cast<std::uint8_t>(row_bytes & 0xFF),
          static_cast<std::uint8_t>(row_bytes >> 8),
          static_cast<std::uint8_t>(rows & 0xFF),
          static_cast<std::uint8_t>(rows >> 8)};
}

// A job body of nothing but raster bands of one width, joined back into the
// picture they carry.
MonoBitmap picture_of_bands(const Bytes& body) {
  std::size_t row_bytes = 0;
  std::size_t rows = 0;
  Bytes data;
  std::size_t at = 0;
  while (at < body.size()) {
    EXPECT_GE(body.size() - at, 8U);
    EXPECT_EQ(Bytes(body.begin() + at, body.begin() + at + 4), (Bytes{0x1D, 0x76, 0x30, 0x00}));
    const std::size_t width = body[at + 4] + 256U * body[at + 5];
    const std::size_t height = body[at + 6] + 256U * body[at + 7];
    // Bands can be stacked into one picture only if they all have the same width; zero means that
    // no band has been read yet.
    EXPECT_TRUE(row_bytes == 0 || row_bytes == width);
    row_bytes = width;
    rows += height;
    at += 8;
    const std::size_t size = width * height;
    // Checked before copying, so a wrong height in a header is reported instead of reading past
    // the end of the body.
    if (body.size() - at < size) {
      ADD_FAILURE() << "band cut short";
      break;
    }
    data.insert(data.end(), body.begin() + at, body.begin() + at + size);
    at += size;
  }
  // An empty body would ask for a bitmap of size 0, which create refuses, so the body must hold at
  // least one band. The width comes back rounded to whole bytes.
  MonoBitmap picture = MonoBitmap::create(row_bytes * 8, rows).value();
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t x = 0; x < row_bytes * 8; ++x) {
      // The leftmost dot is the highest bit of its byte: dot 10 is in byte 1 under the mask 0x80
      // >> 2 = 0x20.
      if (data[y * row_bytes + x / 8] & (0x80U >> (x % 8))) picture.set(x, y);
    }
  }
  return picture;
}

PrinterProfile paper(std::uint16_t dots, bool native_qr = false) {
  PrinterProfile p = profile(32);
  p.dots = dots;
  p.native_qr = native_qr;
  return p;
}

TEST(EscposBuilderRaster, RowsGoUnchangedInBandsOfTheProfileHeight) {
  MonoBitmap image = MonoBitmap::create(576, 50).value();
  // One dot per row, 11 further right each time. The last is at 49 * 11 = 539, still below 576, so
  // no two rows are alike and a swapped or repeated row is noticed.
  for (std::uint32_t y = 0; y < 50; ++y) image.set((y * 11) % 576, y);
  EscposBuilder b = builder(48);
  ASSERT_TRUE(b.raster_image(image).has_value());
  const Bytes& rows = image.data();
  // 50 rows go out as 24 + 24 + 2. At 72 bytes a row, a full band is 1728 bytes and the last one
  // 144.
  EXPECT_EQ(job_body(std::move(b)), concat({band_header(72, 24), Bytes(rows.begin(), rows.begin() + 1728),
                                            band_header(72, 24), Bytes(rows.begin() + 1728, rows.begin() + 3456),
                                            band_header(72, 2), Bytes(rows.begin() + 3456, rows.end())}));
}

TEST(EscposBuilderRaster, PictureWiderThanThePaperSendsNothing) {
  // One dot too wide. The two calls word the refusal differently, and neither may leave a header
  // in the job.
  const MonoBitmap wide = MonoBitmap::create(577, 3).value();
  EscposBuilder b = builder(48);
  EXPECT_EQ(b.raster_image(wide).error(), CoreError::validation("Image is 577 dots wide; this printer prints 576"));
  EXPECT_EQ(b.image_aligned(wide, 1).error(), CoreError::validation("Image is 577 dots wide; the paper takes 576"));
  EXPECT_EQ(job_body(std::move(b)), Bytes{});
}

TEST(EscposBuilderRaster, AlignedPictureIsShiftedOnALineWideImage) {
  MonoBitmap picture = MonoBitmap::create(200, 3).value();
  // Marks the first and last column, so a picture that is shifted wrongly or clipped at either
  // side fails.
  picture.set(0, 1);
  picture.set(199, 1);
  // The spare width is 576 - 200 = 376: none of it goes to the left for 0, half of it (188) for 1,
  // all of it for 2. The unknown value 9 acts like 2.
  const std::pair<std::uint8_t, std::uint32_t> shifts[] = {{0, 0}, {1, 188}, {2, 376}, {9, 376}};
  for (const auto& [align, shift] : shifts) {
    EscposBuilder b = builder(48);
    ASSERT_TRUE(b.image_aligned(picture, align).has_value());
    MonoBitmap expected = MonoBitmap::create(576, 3).value();
    expected.set(shift, 1);
    expected.set(shift + 199, 1);
    EXPECT_EQ(picture_of_bands(job_body(std::move(b))), expected) << int{align};
  }
}

TEST(EscposBuilderQr, DataOfOneTo2953Bytes) {
  const std::string longest(2953, 'a');
  for (const bool native : {true, false}) {
    // One byte below and one above the range. The limit holds for both printer kinds, before any
    // command is sent.
    for (const std::string& data : {std::string(), std::string(2954, 'a')}) {
      EscposBuilder b = EscposBuilder::create(paper(576, native)).value();
      EXPECT_EQ(b.qr_code(data, {}).error(), CoreError::validation("QR data must be 1 to 2953 bytes"));
      EXPECT_EQ(job_body(std::move(b)), Bytes{});
    }
  }
  EscposBuilder native = EscposBuilder::create(paper(576, true)).value();
  ASSERT_TRUE(native.qr_code(longest, {}).has_value());
  const Bytes body = job_body(std::move(native));
  // The alignment, model, size and level commands take 3 + 9 + 8 + 8 = 28 bytes, so the data
  // command starts here. Its length counts three bytes besides the data: 2953 + 3 = 2956 = 0x0B8C,
  // low byte first.
  EXPECT_EQ(Bytes(body.begin() + 28, body.begin() + 36), (Bytes{0x1D, 0x28, 0x6B, 0x8C, 0x0B, 0x31, 0x50, 0x30}));

  // The largest symbol holds it at level L; asked for M the encoder's refusal
  // is the answer, and nothing is sent.
  EscposBuilder drawn = EscposBuilder::create(paper(576)).value();
  EXPECT_TRUE(drawn.qr_code(longest, {.align = 0, .ec_level = 0, .module_size = 1}).has_value());
  // The same builder is used again, so the picture read at the end also shows whether this refusal
  // added anything.
  const Result<void> refused = drawn.qr_code(longest, {.align = 0, .ec_level = 1, .module_size = 1});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, CoreErrorKind::validation);
  EXPECT_TRUE(refused.error().message.starts_with("QR code: ")) << refused.error().message;
  // The prefix is 9 characters long, so the encoder's own reason must follow it.
  EXPECT_GT(refused.error().message.size(), 9U);
  // Only the first code is there: 177 modules and a quiet zone of 4 on each side make 185 rows at
  // one dot each.
  EXPECT_EQ(picture_of_bands(job_body(std::move(drawn))).height(), 185U);
}

TEST(EscposBuilderQr, NativePrinterDrawsItAndTheAlignmentComesBack) {
  EscposBuilder b = EscposBuilder::create(paper(576, true)).value();
  ASSERT_TRUE(b.qr_code("abc", {.align = 1, .ec_level = 1, .module_size = 6}).has_value());
  EXPECT_EQ(b.alignment(), 0);
  // In order: align centre, model, module size 6, level M (0x31), store the data, print, align
  // left again. The stored length is 6, three bytes for "abc" and three that belong to the
  // command.
  EXPECT_EQ(job_body(std::move(b)),
            (Bytes{0x1B, 0x61, 0x01, 0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00, 0x1D, 0x28, 0x6B, 0x03, 0x00,
                   0x31, 0x43, 0x06, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x31, 0x1D, 0x28, 0x6B, 0x06, 0x00, 0x31,
                   0x50, 0x30, 0x61, 0x62, 0x63, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30, 0x1B, 0x61, 0x00}));

  struct Case {
    QrOptions options;
    std::uint8_t module_byte, level_byte;
  };
  // Module sizes are held to 1 to 16, so 0 becomes 1 and 40 becomes 16. The level byte is 0x30
  // plus the level.
  const Case cases[] = {{{2, 0, 0}, 1, 0x30}, {{2, 3, 40}, 16, 0x33}, {{2, 2, 16}, 16, 0x32}};
  for (const Case& c : cases) {
    EscposBuilder after_right = EscposBuilder::create(paper(576, true)).value();
    // The builder is already right-aligned, so the code must end by restoring 2 and not a fixed
    // left.
    after_right.align(2);
    ASSERT_TRUE(after_right.qr_code("x", c.options).has_value());
    EXPECT_EQ(after_right.alignment(), 2);
    const Bytes body = job_body(std::move(after_right));
    // The 6 bytes are two alignment commands, the test's and the code's own. Then come the 9-byte
    // model command and the 8-byte size command, whose value is its last byte; the level command
    // follows in the same shape.
    EXPECT_EQ(body[6 + 9 + 7], c.module_byte) << int{c.options.module_size};
    EXPECT_EQ(body[6 + 17 + 7], c.level_byte) << int{c.options.ec_level};
    EXPECT_EQ(Bytes(body.end() - 3, body.end()), (Bytes{0x1B, 0x61, 0x02}));
  }
}

TEST(EscposBuilderQr, DrawnCodeHasAQuietZoneAndScalesToThePaper) {
  // "abc" at M is a version 1 symbol: 21 modules, 29 with the quiet zone.
  struct Case {
    std::uint8_t module_size;
    std::uint32_t side;
  };
  // At 6 dots a module the side is 29 * 6 = 174. Sizes 16 and 40 do not fit on 384 dots and shrink
  // to 384 / 29 = 13, which gives 377. Size 0 is raised to 1.
  const Case cases[] = {{6, 174}, {16, 377}, {0, 29}, {40, 377}};
  for (const Case& c : cases) {
    EscposBuilder b = EscposBuilder::create(paper(384)).value();
    ASSERT_TRUE(b.qr_code("abc", {.align = 1, .ec_level = 1, .module_size = c.module_size}).has_value());
    const MonoBitmap code = picture_of_bands(job_body(std::move(b)));
    ASSERT_EQ(code.width(), 384U);
    ASSERT_EQ(code.height(), c.side) << int{c.module_size};
    const std::uint32_t scale = c.side / 29;
    // The symbol is centred and its ink starts after 4 quiet modules: for side 174 that is 105 +
    // 24 = 129.
    const std::uint32_t ink_left = (384 - c.side) / 2 + 4 * scale;
    // The finder pattern's corner is the first dark dot, one quiet zone in.
    for (std::uint32_t y = 0; y < 4 * scale; ++y) {
      for (std::uint32_t x = 0; x < 384; ++x) ASSERT_FALSE(code.get(x, y)) << x << "," << y;
    }
    for (std::uint32_t x = 0; x < ink_left; ++x) EXPECT_FALSE(code.get(x, 4 * scale)) << x;
    EXPECT_TRUE(code.get(ink_left, 4 * scale));
    // The finder pattern is 7 modules wide: this is its last dark dot at the lower right, and the
    // next check finds the light gap just beyond its upper right corner.
    EXPECT_TRUE(code.get(ink_left + 7 * scale - 1, 4 * scale + 7 * scale - 1));
    EXPECT_FALSE(code.get(ink_left + 7 * scale, 4 * scale));
  }
}

TEST(EscposBuilderQr, CodeWiderThanThePaperIsRefused) {
  PrinterProfile narrow = paper(24);
  narrow.chars = 1;
  // The first paper has 24 dots for 29 modules, the second 184 dots for 185, so neither code fits
  // even at one dot a module. The size is never reduced below that.
  const std::pair<PrinterProfile, std::string> cases[] = {{narrow, "abc"}, {paper(184), std::string(2953, 'a')}};
  for (const auto& [printer, data] : cases) {
    EscposBuilder b = EscposBuilder::create(printer).value();
    EXPECT_EQ(b.qr_code(data, {.align = 1, .ec_level = 0, .module_size = 6}).error(),
              CoreError::validation("The QR code is too large for this paper"))
        << printer.dots;
    EXPECT_EQ(job_body(std::move(b)), Bytes{});
  }
}

// What a phone's camera would read: the job's picture handed to a decoder.
std::string scanned(const MonoBitmap& picture, const pos::testing::TempDir& dir) {
  const auto file = dir / "code.pbm";
  {
    std::ofstream out(file, std::ios::binary);
    // Binary PBM packs dots the way MonoBitmap does, rows padded to bytes, highest bit leftmost
    // and 1 for black, so the data is written as it stands. The block around the stream closes the
    // file before the reader opens it.
    out << "P4\n" << picture.width() << " " << picture.height() << "\n";
    out.write(reinterpret_cast<const char*>(picture.data().data()),
              static_cast<std::streamsize>(picture.data().size()));
  }
  FILE* pipe = ::popen(fmt::format("zbarimg --raw -q '{}' 2>/dev/null", file.string()).c_str(), "r");
  std::string text;
  char chunk[256];
  std::size_t got = 0;
  while (pipe != nullptr && (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
  if (pipe != nullptr) ::pclose(pipe);
  // The reader ends its output with a line feed that is not part of the data; just one is removed.
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

TEST(EscposBuilderQr, DrawnCodeScansBackToItsData) {
  // The scan depends on an installed program; without it the test is skipped and not failed.
  if (std::system("command -v zbarimg > /dev/null 2>&1") != 0) GTEST_SKIP() << "zbarimg is not installed";
  const pos::testing::TempDir dir;
  // A link, digits alone and raw bytes. The last is built with an explicit length of 4 because it
  // contains a zero byte, and its 304 bytes need too many modules for 6 dots each on this paper,
  // so it is also scanned at a reduced size.
  const std::string payloads[] = {"https://till.example/r/INV-2026-00042?total=12.500", "01234567890123456789",
                                  std::string("a\0b\x01", 4) + std::string(300, 'z')};
  for (const std::string& data : payloads) {
    EscposBuilder b = EscposBuilder::create(paper(384)).value();
    ASSERT_TRUE(b.qr_code(data, {.align = 1, .ec_level = 1, .module_size = 6}).has_value());
    EXPECT_EQ(scanned(picture_of_bands(job_body(std::move(b))), dir), data);
  }
}

}  // namespace
}  // namespace pos
