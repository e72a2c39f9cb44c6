/*
 * Checks that escape_json_string appends a quoted JSON string to a buffer, leaving what is already
 * there untouched.
 */
#include "pos-core/src/json/write.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(EscapeJsonString, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  const struct {
    std::string_view text, written;
  } cases[] = {
      {"line\nfeed\ttab", R"("line\nfeed\ttab")"},
      {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"\b\f\r", R"("\b\f\r")"},
      {std::string_view("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"café / ünïcode \x7f", "\"café / ünïcode \x7f\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    std::string out;
    escape_json_string(c.text, out);
    EXPECT_EQ(out, c.written) << c.text;
  }
}

// Texts appended one after another, the buffer growing under them: each
// lands whole after the last, escaped or not.
TEST(EscapeJsonString, AppendsAfterWhatIsWrittenAsTheTextGrows) {
  std::string out = "[";
  std::string expected = "[";
  for (int n = 0; n < 200; ++n) {
    // Lengths run from 0 to 22, with a text that needs escaping at every seventh step. At n = 23
    // the text is empty and must still add its two quotes.
    const std::string text = n % 7 == 0 ? "a\"quote" : std::string(static_cast<std::size_t>(n % 23), 'x');
    escape_json_string(text, out);
    out += ',';
    expected += n % 7 == 0 ? R"("a\"quote")" : '"' + text + '"';
    expected += ',';
  }
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace pos
