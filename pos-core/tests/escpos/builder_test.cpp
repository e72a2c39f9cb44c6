#include "pos-core/src/escpos/builder.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

using Bytes = std::vector<std::uint8_t>;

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
  EXPECT_TRUE(made.has_value());
  return std::move(made).value();
}

// The bytes after ESC @.
Bytes job_body(EscposBuilder&& b) {
  Bytes bytes = std::move(b).finish();
  EXPECT_GE(bytes.size(), 2U);
  EXPECT_EQ(bytes[0], 0x1B);
  EXPECT_EQ(bytes[1], 0x40);
  return {bytes.begin() + 2, bytes.end()};
}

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
  EscposBuilder b = builder(48, {});
  EXPECT_EQ(b.line_width(), 48U);
  EXPECT_EQ(std::move(b).finish(), (Bytes{0x1B, 0x40}));
}

TEST(EscposBuilder, GeometryIsCheckedInOrder) {
  struct Case {
    std::uint16_t dots, chars, band_rows, paper_mm;
    const char* message;  // empty: accepted
  };
  const char* dots = "Printer dots per line must be a multiple of 8 up to 2048";
  const char* chars = "Printer characters per line must be 1 to 255";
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
  EXPECT_EQ(b.line_width(), 24U);
  b.reset_style();
  EXPECT_EQ(b.alignment(), 0);
  EXPECT_EQ(b.width_multiplier(), 1);
  EXPECT_EQ(b.line_width(), 48U);
}

TEST(EscposBuilder, TextLayouts) {
  const std::string word16 = "abcdefghijklmnop";
  const std::string right40(40, 'r');
  struct Case {
    const char* name;
    std::uint16_t chars;
    std::function<Result<void>(EscposBuilder&)> run;
    Bytes bytes;
  };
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
         return b.line(
             "a\tb\x07"
             "c\x1B"
             "d\r");
       },
       text_bytes({"a bcd"})},
  };
  for (const Case& c : cases) {
    EscposBuilder b = builder(c.chars);
    ASSERT_TRUE(c.run(b).has_value()) << c.name;
    EXPECT_EQ(job_body(std::move(b)), c.bytes) << c.name;
  }
}

TEST(EscposBuilder, RuleAtDoubleWidth) {
  EscposBuilder b = builder(48);
  b.text_size(2, 2);
  ASSERT_TRUE(b.rule().has_value());
  EXPECT_EQ(job_body(std::move(b)), concat({{0x1D, 0x21, 0x11}, text_bytes({std::string(24, '-')})}));
}

TEST(EscposBuilder, RowTooLongWrapsLabelThenRightAlignedValue) {
  EscposBuilder b = builder(10);
  ASSERT_TRUE(b.row("Service charge", "12.500").has_value());
  EXPECT_EQ(b.alignment(), 0);
  EXPECT_EQ(
      job_body(std::move(b)),
      concat({text_bytes({"Service", "charge"}), {0x1B, 0x61, 0x02}, text_bytes({"12.500"}), {0x1B, 0x61, 0x00}}));
}

TEST(EscposBuilder, CodePageCarriesAcrossLinesAndStyleResets) {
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
  const Case cases[] = {
      {"line", [](EscposBuilder& b) { return b.line("é ب"); }},
      {"wrapped, late line", [](EscposBuilder& b) { return b.wrapped_line("é one two three ب"); }},
      {"two columns", [](EscposBuilder& b) { return b.two_columns("é", "ب"); }},
      {"row value", [](EscposBuilder& b) { return b.row("é a long label here", "ب 1"); }},
  };
  for (const Case& c : cases) {
    EscposBuilder b = builder(10, {{Codepage::cp437, 0}, {Codepage::cp866, 17}});
    EXPECT_FALSE(b.can_encode_text("ب"));
    EXPECT_TRUE(b.can_encode_text("plain\tascii\n"));
    const Result<void> done = c.run(b);
    ASSERT_FALSE(done.has_value()) << c.name;
    EXPECT_EQ(done.error(), refused) << c.name;
    EXPECT_EQ(b.alignment(), 0) << c.name;
    // Nothing was selected: the next é selects its page again.
    ASSERT_TRUE(b.line("é").has_value());
    EXPECT_EQ(job_body(std::move(b)), (Bytes{0x1B, 0x74, 0x00, 0x82, 0x0A})) << c.name;
  }
  EXPECT_TRUE(builder(10, {}).can_encode_text("ascii only"));
}

}  // namespace
}  // namespace pos
