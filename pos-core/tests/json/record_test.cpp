/*
 * Checks how JSON is read into plain structs, and fixes the exact wording and position of the
 * faults. The local read functions hand their fields to read_record, which takes either an object
 * or an array with the values in field order, and TRY passes a failure on to the test. Text goes
 * through read_json_text, or through parse_json first when the value is read directly. Comparing
 * message leaves the position out, while text() adds line and column for values that came from
 * text. The closing tests cover the primitive readers, secret strings and repeated keys.
 */
#include "pos-core/src/json/record.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/try.hpp"

namespace pos {
namespace {

// The failure of a read that must fail; a read that succeeds shows as such.
template <class T>
JsonError failure(const JsonResult<T>& result) {
  // The placeholder matches no expected message, so a comparison fails with it in view instead of
  // asking a successful result for its error.
  return result ? JsonError{"(read without failure)"} : result.error();
}

enum class Course { starter, main, dessert };
// Position is the only link between these names and the enumerators: "dessert" at index 2 reads as
// Course::dessert. Reordering one list without the other would make names read as the wrong
// course.
constexpr std::array<std::string_view, 3> kCourses = {"starter", "main", "dessert"};

// Member order matters twice: the tests build expected modifiers as {"oat milk", 50}, and the
// array form read below has the same order.
struct Modifier {
  std::string name;
  std::int32_t price = 0;
  bool operator==(const Modifier&) const = default;
};

// The initializers are the values a read leaves in place when a defaulted member is absent, so an
// order line without qty or course is one main.
struct Line {
  std::string item_code;
  std::uint32_t qty = 1;
  std::optional<std::string> note;
  Course course = Course::main;
  std::vector<Modifier> modifiers;
};

JsonResult<Modifier> read_modifier(const JsonValue& value) {
  Modifier out;
  // The order of the field arguments sets the array form, so ["lemon",10] is name, then price.
  // With refuse_unknown a key outside these two is a fault, and its message lists them in this
  // order.
  TRY(read_record(value, {.expecting = "struct Modifier", .refuse_unknown = true}, field("name", out.name),
                  defaulted("price", out.price)));
  return out;
}

JsonResult<Line> read_line(const JsonValue& value) {
  Line out;
  // Unknown keys are skipped here because refuse_unknown is not set. The five arguments give the
  // "5 elements" of the length message. Course and modifiers need a reader of their own, and
  // read_list calls read_modifier for each element, so the stricter rule on unknown keys still
  // holds inside the list.
  TRY(read_record(
      value, {.expecting = "struct Line"}, field("item_code", out.item_code), defaulted("qty", out.qty),
      field("note", out.note),
      defaulted("course", out.course, [](const JsonValue& v) { return read_enum<Course>(v, kCourses, "enum Course"); }),
      defaulted("modifiers", out.modifiers, [](const JsonValue& v) { return read_list(v, read_modifier); })));
  return out;
}

TEST(RecordReader, ReadsTheObjectForm) {
  // The members come in another order than the fields, "extra" is ignored, and the list mixes both
  // forms of a modifier: ["no sugar"] stops after the name and keeps the price of 0.
  const auto line = read_json_text(
      R"({"extra":[1],"modifiers":[{"name":"oat milk","price":50},["no sugar"]],"note":"hot","item_code":"TEA"})",
      read_line);
  ASSERT_TRUE(line) << line.error().text();
  EXPECT_EQ(line->item_code, "TEA");
  EXPECT_EQ(line->qty, 1u);
  EXPECT_EQ(line->note, "hot");
  EXPECT_EQ(line->course, Course::main);
  EXPECT_EQ(line->modifiers, (std::vector<Modifier>{{"oat milk", 50}, {"no sugar", 0}}));

  // A null note reads as no note, and an enum may also be written as an object whose single key is
  // the variant name.
  const auto minimal = read_json_text(R"({"item_code":"TEA","note":null,"course":{"dessert":null}})", read_line);
  ASSERT_TRUE(minimal) << minimal.error().text();
  EXPECT_EQ(minimal->note, std::nullopt);
  EXPECT_EQ(minimal->course, Course::dessert);
}

TEST(RecordReader, ReadsThePositionalForm) {
  // The five values fill the fields in the order given to read_record, and the inner ["lemon",10]
  // is again a record in array form.
  const auto full = read_json_text(R"(["TEA",2,"hot","starter",[["lemon",10]]])", read_line);
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->qty, 2u);
  EXPECT_EQ(full->course, Course::starter);
  EXPECT_EQ(full->modifiers, (std::vector<Modifier>{{"lemon", 10}}));

  // Leaving off the end is allowed here because note is optional and the two fields after it are
  // defaulted.
  const auto short_form = read_json_text(R"(["TEA",3])", read_line);
  ASSERT_TRUE(short_form) << short_form.error().text();
  EXPECT_EQ(short_form->qty, 3u);
  EXPECT_EQ(short_form->note, std::nullopt);
}

// Optional, defaulted and required fields alternate so that a short array can end before each
// sort: kind is required although two fields that may be absent stand before it.
struct Entry {
  std::string code;
  std::optional<std::string> note;
  std::uint32_t covers = 2;
  std::string kind;
  std::optional<std::string> extra;
};

JsonResult<Entry> read_entry(const JsonValue& value, bool optional_in_place) {
  Entry out;
  // With optional_in_place set, an optional value must still take its place in an array, if only
  // as null. Without it, a trailing optional value may be left off.
  TRY(read_record(value, {.expecting = "struct Entry", .optional_in_place = optional_in_place}, field("code", out.code),
                  field("note", out.note), defaulted("covers", out.covers), field("kind", out.kind),
                  field("extra", out.extra)));
  return out;
}

// A short array names the first missing value that may not be left off the
// end; defaulted values always may, optional ones unless the form says so.
TEST(RecordReader, PositionalFormEndsOnlyWhereTheRecordAllows) {
  // The length reported is the index of the first value that may not be missing, not the size of
  // the array. ["A","n"] has two values, but covers at index 2 is defaulted and kind at index 3 is
  // required, so the message says 3. ["A"] with optional_in_place stops at note, index 1, and says
  // 1.
  const struct {
    std::string_view text;
    bool optional_in_place;
    std::string_view error;  // empty: reads
  } cases[] = {
      {R"(["A",null,1,"k"])", false, ""},
      {R"(["A","n"])", false, "invalid length 3, expected struct Entry with 5 elements"},
      {R"([])", false, "invalid length 0, expected struct Entry with 5 elements"},
      {R"(["A",null,1,"k",null])", true, ""},
      {R"(["A",null,1,"k"])", true, "invalid length 4, expected struct Entry with 5 elements"},
      {R"(["A"])", true, "invalid length 1, expected struct Entry with 5 elements"},
      {R"(["A",null])", true, "invalid length 3, expected struct Entry with 5 elements"},
      {R"(["A",null,1,"k",null,2])", true, "invalid length 6, expected fewer elements in array"},
      // Values are read before the length is judged.
      {R"(["A",null,-1,"k",null,2])", true, "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) {
    const auto entry = read_entry(parse_json(c.text).value(), c.optional_in_place);
    // The texts that read all give covers as 1, which differs from its default of 2, so the check
    // shows that the value came from the array.
    if (c.error.empty()) {
      ASSERT_TRUE(entry) << c.text << ": " << entry.error().message;
      EXPECT_EQ(entry->covers, 1u);
      EXPECT_EQ(entry->extra, std::nullopt);
    } else {
      EXPECT_EQ(failure(entry).message, c.error) << c.text;
    }
  }
  // An object may leave out optional values whatever the form says.
  const auto object = read_entry(parse_json(R"({"kind":"k","code":"A"})").value(), true);
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(object->covers, 2u);
}

TEST(RecordReader, ReportsTheFirstFaultWithItsPosition) {
  const struct {
    std::string_view text, error;
  } cases[] = {
      {R"({"qty":2})", "missing field `item_code` at line 1 column 9"},
      {R"({"item_code":"A","item_code":"B"})", "duplicate field `item_code` at line 1 column 32"},
      // Members are read in input order: the bad qty comes before the bad code.
      {R"({"qty":"2","item_code":5})", "invalid type: string \"2\", expected u32 at line 1 column 10"},
      {R"({"qty":1,"qty":"x"})", "duplicate field `qty` at line 1 column 18"},
      {R"({"item_code":5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
      {R"({"item_code":"A","qty":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 25"},
      {R"({"item_code":"A","qty":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
      {R"({"item_code":"A","qty":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 26"},
      {R"({"item_code":"A","qty":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 26"},
      {R"({"item_code":"A","course":"soup"})",
       "unknown variant `soup`, expected one of `starter`, `main`, `dessert` at line 1 column 32"},
      {R"({"item_code":"A","course":3})", "invalid type: integer `3`, expected enum Course at line 1 column 27"},
      {R"({"item_code":"A","course":{"main":null,"starter":null}})",
       "invalid value: map, expected map with a single key at line 1 column 54"},
      {"{\"item_code\":\"A\",\n \"modifiers\":[{\"name\":\"x\",\"extra\":1}]}",
       "unknown field `extra`, expected `name` or `price` at line 2 column 35"},
      {"{\"item_code\":\"A\",\n \"modifiers\":[{\"price\":1}]}", "missing field `name` at line 2 column 25"},
      {R"({"item_code":"A","modifiers":{}})", "invalid type: map, expected a sequence at line 1 column 31"},
      {R"([])", "invalid length 0, expected struct Line with 5 elements at line 1 column 2"},
      {R"(["A",1,null,"main",[],0])", "invalid length 6, expected fewer elements in array at line 1 column 24"},
      {R"("TEA")", "invalid type: string \"TEA\", expected struct Line at line 1 column 5"},
      {R"(null)", "invalid type: null, expected struct Line at line 1 column 4"},
      {R"({"item_code":"A",})", "trailing comma at line 1 column 18"},
  };
  for (const auto& c : cases) {
    const auto line = read_json_text(c.text, read_line);
    ASSERT_FALSE(line) << c.text;
    // The last case is a syntax fault, so errors of the parser and of the readers come out of
    // read_json_text in one format.
    EXPECT_EQ(failure(line).text(), c.error) << c.text;
  }
}

TEST(RecordReader, ValuesBuiltInCodeGiveTheBareMessage) {
  JsonValue value = JsonValue::object();
  // A value set by code has no place in a text, so text() adds no line and column to the message.
  value.set("item_code", true);
  EXPECT_EQ(failure(read_line(value)).text(), "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(failure(read_line(JsonValue::object())).text(), "missing field `item_code`");
}

TEST(RecordReader, MessageParts) {
  // Numbers are described by value rather than as typed: -0 becomes 0 and 1.50 becomes 1.5. The
  // largest unsigned 64-bit number still counts as an integer.
  const struct {
    std::string_view text, found;
  } found[] = {
      {"null", "null"},
      {"false", "boolean `false`"},
      {"-5", "integer `-5`"},
      {"-0", "integer `0`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.50", "floating point `1.5`"},
      {"1e21", "floating point `1e21`"},
      {R"("a b")", "string \"a b\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : found) EXPECT_EQ(describe_found(parse_json(c.text).value()), c.found) << c.text;

  const std::array<std::string_view, 3> names = {"a", "b", "c"};
  // The second argument is used only when there are no names. One name stands alone, two are
  // joined with "or", and three or more become a "one of" list.
  EXPECT_EQ(expected_names({}, "there are no fields"), "there are no fields");
  EXPECT_EQ(expected_names(std::span(names).first(1), ""), "`a`");
  EXPECT_EQ(expected_names(std::span(names).first(2), ""), "`a` or `b`");
  EXPECT_EQ(expected_names(names, ""), "one of `a`, `b`, `c`");
}

TEST(RecordReader, StrictPrimitives) {
  const auto parsed = [](std::string_view text) { return parse_json(text).value(); };
  // Both ends of the range are tried: -128 fits an i8 and 128 is one too many. A whole number out
  // of range is an invalid value, whereas a floating point literal such as 1e30 is an invalid type
  // whatever its size.
  EXPECT_EQ(read_integer<std::int8_t>(parsed("-128")), -128);
  EXPECT_EQ(failure(read_integer<std::int8_t>(parsed("128"))).message, "invalid value: integer `128`, expected i8");
  EXPECT_EQ(read_integer<std::uint64_t>(parsed("18446744073709551615")), UINT64_MAX);
  EXPECT_EQ(failure(read_integer<std::int64_t>(parsed("9223372036854775808"))).message,
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(failure(read_integer<std::uint16_t>(parsed("1e30"))).message,
            "invalid type: floating point `1e30`, expected u16");
  // Reading a double accepts an integer literal, but a string of digits is not converted, and
  // neither is 1 to a boolean.
  EXPECT_EQ(read_double(parsed("7")), 7.0);
  EXPECT_EQ(failure(read_double(parsed("\"7\""))).message, "invalid type: string \"7\", expected f64");
  EXPECT_EQ(failure(read_bool(parsed("1"))).message, "invalid type: integer `1`, expected a boolean");
  // Reading as JsonValue gives the value back unchanged, and optional and vector readers nest.
  EXPECT_EQ(read_as<JsonValue>(parsed(R"({"a":[1]})")), parsed(R"({"a":[1]})"));
  EXPECT_EQ(read_as<std::optional<std::vector<std::int64_t>>>(parsed("[1,-2]")).value(),
            (std::optional<std::vector<std::int64_t>>{{1, -2}}));
  EXPECT_EQ(failure(read_as<std::vector<std::string>>(parsed(R"(["a",2])"))).message,
            "invalid type: integer `2`, expected a string");
}

TEST(RecordReader, SecretStringsNameOnlyTheKindFound) {
  EXPECT_EQ(read_json_text(R"("s3cr3t")", read_secret_string).value(), "s3cr3t");
  const struct {
    // The hidden text is a piece of the input that must not show up in the message, such as the
    // digits of a number or a string inside a list.
    std::string_view text, kind, hidden;
  } refused[] = {
      {"null", "null", "null"},
      {"true", "boolean", "true"},
      {"918273645", "integer", "918273645"},
      {"-918273645.5", "floating point", "918273645"},
      {R"(["k9x2"])", "sequence", "k9x2"},
      {R"({"k9x2":"v7q1"})", "map", "v7q1"},
  };
  for (const auto& c : refused) {
    const std::string message = fmt::format("invalid type: {}, expected a string", c.kind);
    const JsonError from_value = failure(read_secret_string(parse_json(c.text).value()));
    EXPECT_EQ(from_value.message, message) << c.text;
    const JsonError from_text = failure(read_json_text(c.text, read_secret_string));
    // Only the start is compared because the column depends on the length of each text.
    EXPECT_TRUE(from_text.text().starts_with(message + " at line 1 column ")) << from_text.text();
    // For null the hidden text is the kind itself, which the message has to contain, so the search
    // is skipped.
    if (c.hidden != c.kind) {
      EXPECT_EQ(from_text.text().find(c.hidden), std::string::npos) << c.text;
    }
  }
}

JsonResult<Modifier> read_modifier_last_wins(const JsonValue& value) {
  Modifier out;
  // Same fields as read_modifier, but a repeated key is no fault here and unknown keys are not
  // refused.
  TRY(read_record(value, {.expecting = "struct Modifier", .last_value_wins = true}, field("name", out.name),
                  defaulted("price", out.price)));
  return out;
}

TEST(RecordReader, AFormMayCountARepeatedKeyOnceWithItsLastValue) {
  // Repeats also count once towards completeness: two prices do not make up for the missing name.
  // A case without a modifier in read must fail with the given message.
  const struct {
    std::string_view text;
    std::optional<Modifier> read;
    std::string_view error;
  } cases[] = {
      {R"({"name":"a","price":1,"name":"b"})", Modifier{"b", 1}, ""},
      // Only the last value is read: an earlier one of the wrong type is no fault.
      {R"({"price":"x","name":"a","price":2})", Modifier{"a", 2}, ""},
      {R"({"name":"a","price":1,"price":"x"})", std::nullopt, "invalid type: string \"x\", expected i32"},
      {R"({"price":1,"price":2})", std::nullopt, "missing field `name`"},
  };
  for (const auto& c : cases) {
    const auto read = read_json_text(c.text, read_modifier_last_wins);
    if (c.read) {
      ASSERT_TRUE(read) << c.text << ": " << read.error().message;
      EXPECT_EQ(*read, *c.read) << c.text;
    } else {
      EXPECT_EQ(read ? std::string("(read)") : read.error().message, c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace pos
