/*
 * Checks that appending members straight to a string gives byte for byte what write_json gives for
 * a JsonValue with the same members. The first half builds the text with the put and append
 * helpers, the second builds the value with set, and one comparison at the end covers it all.
 * Members must be added in the same order on both sides.
 */
#include "pos-core/src/json/member_writer.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {
namespace {

// The same members written both ways: every kind of value, nested objects
// and lists that are empty or not, and names known only at run time that
// need escapes.
TEST(MemberWriter, WritesWhatWriteJsonWritesOfTheSameMembers) {
  const std::vector<std::string> texts = {"a", "say \"hi\"\n"};
  const std::vector<std::string> none;

  // The caller writes the braces and the helpers place the commas. They must add none right after
  // an opening brace and one after a finished member or a closed object, so the nested parts below
  // test both.
  std::string out = "{";
  put(out, "text", std::string("tab\there"));
  put(out, "given", std::optional<std::string>("x"));
  put(out, "absent", std::optional<std::string>());
  put(out, "low", std::numeric_limits<std::int64_t>::min());
  put(out, "count", std::optional<std::int64_t>(42));
  put(out, "noCount", std::optional<std::int64_t>());
  put_bool(out, "yes", true);
  put_bool(out, "no", false);
  put_null(out, "nothing");
  put(out, "texts", texts);
  put(out, "empty", none);
  append_key(out, "nested");
  out += '{';
  // This name holds quotes and a backslash, so it needs the escaping form; the fixed names go
  // through append_key.
  append_escaped_key(out, "odd \"key\"\\");
  out += '{';
  put_value(out, "value", JsonValue(1.5));
  out += '}';
  append_escaped_key(out, "plain");
  escape_json_string("\x01", out);
  out += '}';
  append_key(out, "objects");
  out += '{';
  out += '}';
  // The callback writes one whole element, braces included, and put_list supplies what lies around
  // and between the elements.
  put_list(out, "rows", texts, [](std::string& text, const std::string& item) {
    text += '{';
    put(text, "name", item);
    text += '}';
  });
  out += '}';

  JsonValue expected = JsonValue::object();
  expected.set("text", "tab\there");
  expected.set("given", "x");
  // An empty optional is written as a null member and not left out.
  expected.set("absent", nullptr);
  expected.set("low", std::numeric_limits<std::int64_t>::min());
  expected.set("count", 42);
  expected.set("noCount", nullptr);
  expected.set("yes", true);
  expected.set("no", false);
  expected.set("nothing", nullptr);
  JsonValue listed = JsonValue::array();
  for (const std::string& text : texts) listed.push_back(text);
  expected.set("texts", listed);
  expected.set("empty", JsonValue::array());
  JsonValue nested = JsonValue::object();
  JsonValue odd = JsonValue::object();
  odd.set("value", 1.5);
  nested.set("odd \"key\"\\", odd);
  nested.set("plain", "\x01");
  expected.set("nested", nested);
  expected.set("objects", JsonValue::object());
  JsonValue rows = JsonValue::array();
  for (const std::string& text : texts) {
    JsonValue row = JsonValue::object();
    row.set("name", text);
    rows.push_back(row);
  }
  expected.set("rows", rows);

  EXPECT_EQ(out, write_json(expected));
}

}  // namespace
}  // namespace pos
