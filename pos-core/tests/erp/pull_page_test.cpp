/*
 * Checks how one page of pulled records is read from JSON: which members may be missing, what is
 * ignored, and the exact message for input that is refused.
 */
#include "pos-core/src/erp/pull_page.hpp"

#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"

namespace pos {
namespace {

JsonValue json(std::string_view text) { return parse_json(text).value(); }

TEST(ReadPullPage, ReadsAPageAndDefaultsWhatIsAbsent) {
  // has_more is given as the number 1 and still reads as true, and the unknown member `extra` is
  // passed over.
  const auto page = read_pull_page(json(
      R"({"entity":"Item","records":[{"name":"A"}],"tombstones":["B"],"next_cursor":"c2","has_more":1,"extra":0})"));
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(page->entity, "Item");
  EXPECT_EQ(page->records, std::vector<JsonValue>{json(R"({"name":"A"})")});
  EXPECT_EQ(page->tombstones, std::vector<std::string>{"B"});
  EXPECT_EQ(page->next_cursor, "c2");
  EXPECT_TRUE(page->has_more);
  EXPECT_EQ(page->server_time, std::nullopt);

  // An empty object is a valid page: no entity, no records and nothing more to fetch.
  const auto empty = read_pull_page(json("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->entity, "");
  EXPECT_TRUE(empty->records.empty());
  EXPECT_FALSE(empty->has_more);
}

TEST(ReadPullPage, RefusesWhatItCannotUse) {
  std::string long_list = R"({"tombstones":[)";
  // The loop runs up to and including the limit, so the list holds 10001 entries, one more than
  // allowed. The first goes in without a comma.
  for (std::size_t i = 0; i <= kMaxPullPageEntries; ++i) long_list += i == 0 ? "\"x\"" : ",\"x\"";
  long_list += "]}";
  const struct {
    std::string text;
    std::string_view message;
  } cases[] = {
      {R"({"tombstones":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"entity":"Item","entity":"Customer"})", "duplicate field `entity`"},
      {R"(["Item",[],[]])", "invalid length 3, expected struct PullPage with 7 elements"},
      {long_list, "invalid length 10001, expected at most 10000 elements"},
      // The key is a secret: the value found is never quoted.
      {R"({"pin_seal_key":4242424242})", "invalid type: integer, expected a string"},
  };
  for (const auto& c : cases) {
    const auto page = read_pull_page(json(c.text));
    // The text is cut to 80 characters so that a failure on the long list stays readable.
    ASSERT_FALSE(page) << c.text.substr(0, 80);
    EXPECT_EQ(page.error().message, c.message);
  }
}

}  // namespace
}  // namespace pos
