/*
 * Pins down how UTF-8 text becomes single bytes for a printer that holds several code pages in
 * numbered slots. encode_codepage_text takes the slots in order of preference, the page state left
 * by the previous text and the new text, and returns the bytes together with the next state. The
 * caller has to carry that state forward, since a page once selected is not selected again. Other
 * tests cover the filter for control characters, the lookup of a single character and the page
 * tables, which are compared with iconv.
 */
#include "pos-core/src/escpos/text.hpp"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <iconv.h>

namespace pos {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CodepageText, EncodesFromTheSelectedPageOrTheFirstSlotHoldingTheCharacter) {
  struct Case {
    const char* name;
    // A slot pairs a page with the number that selects it: {cp858, 19} is selected by 1B 74 13,
    // where 13 is 19 in hex.
    std::vector<CodepageSlot> slots;
    std::vector<std::string> texts;  // encoded one after the other, the state carried over
    std::vector<Bytes> bytes;
  };
  const Case cases[] = {
      {"ascii needs no page", {}, {"Tab 12"}, {{0x54, 0x61, 0x62, 0x20, 0x31, 0x32}}},
      {"first non-ascii selects", {{Codepage::cp437, 0}}, {"Café"}, {{0x43, 0x61, 0x66, 0x1B, 0x74, 0x00, 0x82}}},
      {"selected page keeps covering",
       {{Codepage::cp437, 0}, {Codepage::cp858, 19}},
       {"€", "é"},
       {{0x1B, 0x74, 0x13, 0xD5}, {0x82}}},
      {"earlier slot wins", {{Codepage::cp858, 19}, {Codepage::cp437, 0}}, {"é"}, {{0x1B, 0x74, 0x13, 0x82}}},
      {"cyrillic", {{Codepage::cp437, 0}, {Codepage::cp866, 17}}, {"П"}, {{0x1B, 0x74, 0x11, 0x8F}}},
      {"switches back when needed",
       {{Codepage::cp437, 0}, {Codepage::cp866, 17}},
       {"éП", "é"},
       {{0x1B, 0x74, 0x00, 0x82, 0x1B, 0x74, 0x11, 0x8F}, {0x1B, 0x74, 0x00, 0x82}}},
      {"same page twice: only the first",
       {{Codepage::cp1252, 16}, {Codepage::cp1252, 7}},
       {"€", "ü"},
       {{0x1B, 0x74, 0x10, 0x80}, {0xFC}}},
  };
  for (const Case& c : cases) {
    // No page counts as selected at the start of a case, so even slot 0 has to be selected before
    // its first non-ASCII character.
    CodepageState state;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      const Result<EncodedText> encoded = encode_codepage_text(c.slots, state, c.texts[i]);
      ASSERT_TRUE(encoded.has_value()) << c.name << ": " << encoded.error().message;
      EXPECT_EQ(encoded->bytes, c.bytes[i]) << c.name << " text " << i;
      state = encoded->state;
    }
  }
}

TEST(CodepageText, CharacterOfNoSlotFailsNamingIt) {
  const std::vector<CodepageSlot> all = {
      {Codepage::cp437, 0}, {Codepage::cp850, 2}, {Codepage::cp858, 19}, {Codepage::cp866, 17}, {Codepage::cp1252, 16}};
  struct Case {
    std::vector<CodepageSlot> slots;
    std::string text;
    std::string shown;
  };
  // The byte FF is not valid UTF-8, so the message shows U+FFFD, encoded as EF BF BD, in its
  // place.
  const Case cases[] = {
      {all, "Total ب", "ب"},
      {{}, "é", "é"},
      {{{Codepage::cp437, 0}}, "ok \xFF", "\xEF\xBF\xBD"},  // a stray byte is never sent raw
  };
  for (const Case& c : cases) {
    const Result<EncodedText> encoded = encode_codepage_text(c.slots, std::nullopt, c.text);
    ASSERT_FALSE(encoded.has_value()) << c.text;
    EXPECT_EQ(encoded.error(),
              CoreError::validation("The printer cannot print \"" + c.shown + "\" as text; print it as an image"));
  }
}

TEST(CodepageText, FilterKeepsOnlyPrintableText) {
  struct Case {
    std::string text;
    bool keep_newlines;
    std::string filtered;
  };
  // The first literal is split because a hex escape takes in following hex digits: "\x07d" would
  // be the one character 7D. The tab becomes a space, while CR, BEL, ESC and DEL vanish.
  const Case cases[] = {
      {"a\tb\rc\x07"
       "d\x1B"
       "e\x7F",
       true, "a bcde"},
      {"one\ntwo", true, "one\ntwo"},
      {"one\ntwo", false, "onetwo"},
      {"x\xC2\x81y\xC2\x9Fz\xC2\xA0!", true, "xyz\xC2\xA0!"},  // C1 controls dropped, no-break space kept
  };
  for (const Case& c : cases) EXPECT_EQ(printable_text_filter(c.text, c.keep_newlines), c.filtered) << c.text;
}

TEST(CodepageText, ByteForTakesTheFirstPositionAndNeverAHole) {
  EXPECT_EQ(codepage_byte_for(Codepage::cp1252, U'€'), 0x80);
  EXPECT_EQ(codepage_byte_for(Codepage::cp858, U'€'), 0xD5);
  EXPECT_EQ(codepage_byte_for(Codepage::cp850, U'€'), std::nullopt);
  EXPECT_EQ(codepage_byte_for(Codepage::cp850, U'ı'), 0xD5);
  // A hole is stored as 0 in the table, so looking up U+0000 must not match one. The other five
  // are the positions cp1252 leaves undefined.
  for (const char32_t c : {U'\0', U'\u0081', U'\u008D', U'\u008F', U'\u0090', U'\u009D'}) {
    EXPECT_EQ(codepage_byte_for(Codepage::cp1252, c), std::nullopt) << static_cast<unsigned>(c);
  }
}

// Each upper half is what the system's iconv makes of the bytes 80 to FF; a
// byte iconv refuses is a hole in the table.
TEST(CodepageText, UpperHalvesEqualIconv) {
  const std::pair<Codepage, const char*> pages[] = {{Codepage::cp437, "CP437"},
                                                    {Codepage::cp850, "CP850"},
                                                    {Codepage::cp858, "CP858"},
                                                    {Codepage::cp866, "CP866"},
                                                    {Codepage::cp1252, "CP1252"}};
  // Charsets iconv does not know are gathered here, so the remaining pages are still compared
  // before the test reports itself skipped.
  std::string missing;
  for (const auto& [page, charset] : pages) {
    // Naming the byte order keeps iconv from writing a byte order mark, so one character is
    // exactly four bytes.
    iconv_t cd = iconv_open("UTF-32LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      missing += std::string(" ") + charset;
      continue;
    }
    const CodepageTable& table = codepage_upper_half(page);
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      char in = static_cast<char>(b);
      // Room for two characters: out_left is 4 only when exactly one was written.
      unsigned char out[8] = {};
      char* in_ptr = &in;
      char* out_ptr = reinterpret_cast<char*>(out);
      std::size_t in_left = 1;
      std::size_t out_left = sizeof out;
      // Puts the descriptor back to its initial state, so a refused byte cannot affect the next
      // one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const std::size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
      const char32_t expected = done == static_cast<std::size_t>(-1) || out_left != 4
                                    ? 0
                                    : static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
      EXPECT_EQ(static_cast<char32_t>(table[b - 0x80]), expected) << charset << " byte " << std::hex << b;
    }
    iconv_close(cd);
  }
  if (!missing.empty()) GTEST_SKIP() << "iconv lacks" << missing;
}

}  // namespace
}  // namespace pos
