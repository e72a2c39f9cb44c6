/*
 * Runs strip_html_tags over a table: only "<" opens a run, so a lone ">" stays, and trimming
 * follows removal and takes Unicode spaces such as U+00A0 and U+2009 too.
 */
#include "pos-core/src/base/html_text.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(StripHtmlTags, RemovesEachRunFromOpenToCloseAndTrims) {
  const struct {
    std::string_view text;
    std::string_view plain;
  } cases[] = {
      {"<b>Stock</b> is short", "Stock is short"},
      {"  <p>Item <i>X</i> is disabled</p>\n", "Item X is disabled"},
      {"a > b", "a > b"},
      {"total < 5 then", "total"},  // an unclosed "<" takes the rest
      {"<br/>", ""},
      {"\u00a0plain\u2009", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_html_tags(c.text), c.plain) << c.text;
}

}  // namespace
}  // namespace pos
