/*
 * Checks the readers that turn one JSON field into a typed value, a "none" or a refusal message.
 * Most tests wrap a snippet of JSON as the member "v", call one reader and flatten its result to a
 * string, so a single expected column covers every outcome. The tables show where the readers
 * differ from each other, above all in how they treat missing, null, empty and blank input and
 * whether they trim.
 */
#include "restaurant-core/src/engine/rules/field_rules.hpp"

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"

namespace restaurant {
namespace {

// Stands for a member that is not there at all. It differs from the JSON empty string, which the
// tables write with its quotes as R"("")".
constexpr std::string_view kAbsent = "";
// The leading v is the label the tests pass in, not a fixed part of the rule; the id list test
// expects line_ids[1] in its place.
const std::string kIdMessage = "v must be an id of letters, digits, '.', '_', ':' or '-' (at most 140)";

// {"v": json}; kAbsent leaves "v" out.
pos::JsonValue payload(std::string_view json) {
  auto parsed = pos::parse_json(json.empty() ? std::string("{}") : fmt::format(R"({{"v":{}}})", json));
  // GoogleTest's fatal assertions need a function returning void, so this records the failure and
  // falls back to an empty object, letting the test go on.
  EXPECT_TRUE(parsed) << json;
  return parsed ? *std::move(parsed) : pos::JsonValue::object();
}

// Adds quotes but escapes nothing, so the text must not contain quotes, backslashes or control
// characters.
std::string json_text(std::string_view text) { return fmt::format("\"{}\"", text); }

// These overloads give each type the readers return one spelling. Decimals keep their scale, so
// 1.50 and 1.5 print differently and the tables can tell them apart; lists of raw JSON print just
// their size.
std::string value_text(const std::string& v) { return v; }
std::string value_text(std::int64_t v) { return std::to_string(v); }
std::string value_text(bool v) { return v ? "true" : "false"; }
std::string value_text(const pos::Decimal& v) { return v.to_string(); }
std::string value_text(std::span<const pos::JsonValue> v) { return fmt::format("{} entries", v.size()); }
std::string value_text(const std::vector<std::string>& v) { return fmt::format("{}", fmt::join(v, ",")); }

// "=value", "none", or the validation message, so one column holds every outcome.
template <class T>
std::string outcome(const EngineResult<T>& result) {
  if (!result) {
    EXPECT_EQ(result.error().kind, EngineErrorKind::validation);
    return result.error().message;
  }
  return fmt::format("={}", value_text(*result));
}
template <class T>
std::string outcome(const EngineResult<std::optional<T>>& result) {
  if (result && !*result) return "none";
  if (!result) return outcome(EngineResult<T>(std::unexpected(result.error())));
  return fmt::format("={}", value_text(**result));
}

// A result without a value has nothing to print after the "=", so success is the bare sign.
std::string outcome(const EngineResult<void>& result) { return result ? "=" : result.error().message; }

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(FieldRules, Labels) {
  // Labels are built by nesting: element_label gives "ops[2]" with a zero-based index, and
  // member_label adds ".qty". Messages then point at the exact field.
  EXPECT_EQ(member_label(element_label("ops", 2), "qty"), "ops[2].qty");
  EXPECT_EQ(member_label("payload", "table"), "payload.table");
}

TEST(FieldRules, BlankAndObject) {
  struct Case {
    std::string_view json;
    bool blank;
    bool object;
  };
  // Blank means missing, null or nothing but whitespace, and the no-break space U+00A0 and the
  // ideographic space U+3000 count as whitespace. Zero, false and empty containers are real values
  // and not blank.
  const Case cases[] = {
      {kAbsent, true, false},
      {"null", true, false},
      {R"("")", true, false},
      {R"(" \t\n")", true, false},
      {R"("\u00a0\u3000")", true, false},
      {R"("a")", false, false},
      {"0", false, false},
      {"false", false, false},
      {"[]", false, false},
      {"{}", false, true},
  };
  for (const auto& c : cases) {
    const auto doc = payload(c.json);
    EXPECT_EQ(is_blank(doc.find("v")), c.blank) << c.json;
    EXPECT_EQ(outcome(require_object(doc.find("v"), "payload.table")),
              c.object ? "=" : "payload.table must be an object")
        << c.json;
  }
}

TEST(FieldRules, Text) {
  struct Case {
    std::string json;
    std::size_t max;
    bool required;
    std::string expected;
  };
  // The letter takes two bytes in UTF-8, so 140 of them are 280 bytes. Accepting them under a
  // limit of 140, and refusing 141, shows that the limit counts characters and not bytes.
  const std::string arabic = repeat("\u0628", 140);
  // The length is measured after trimming: five letters between a no-break space and an em space
  // fit a limit of 5. Being optional excuses a blank value but not a wrong type, so 5 and true are
  // refused even then.
  const Case cases[] = {
      {"", 5, true, "v is required"},
      {"null", 5, true, "v is required"},
      {R"("   ")", 5, true, "v is required"},
      {R"("   ")", 5, false, "none"},
      {"", 5, false, "none"},
      {R"(" ab ")", 5, true, "=ab"},
      {R"("\u00a0abcde\u2003")", 5, true, "=abcde"},
      {R"("abcdef")", 5, true, "v is longer than 5 characters"},
      {"5", 5, false, "v must be a string"},
      {"true", 5, false, "v must be a string"},
      {"[]", 5, false, "v must be a string"},
      {json_text(arabic), 140, true, fmt::format("={}", arabic)},
      {json_text(repeat("\u0628", 141)), 140, true, "v is longer than 140 characters"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(field_text(payload(c.json), "v", "v", c.max, c.required)), c.expected) << c.json;
  }
}

TEST(FieldRules, Id) {
  struct Case {
    std::string json;
    bool required;
    std::string expected;
  };
  // One letter and 139 more make exactly 140 characters, the longest id allowed; the row that
  // appends another b is one too many.
  const std::string longest = fmt::format("a{}", repeat("b", 139));
  // Dot, underscore and hyphen are fine inside an id but not as its first character. An id made of
  // a digit passes as the string "7", while the bare number 5 is refused for its type, even where
  // the id is optional.
  const Case cases[] = {
      {R"("  a1 ")", true, "=a1"},
      {R"("A1.b_c:d-e")", true, "=A1.b_c:d-e"},
      {R"("7")", true, "=7"},
      {json_text(longest), true, fmt::format("={}", longest)},
      {json_text(fmt::format("{}b", longest)), true, kIdMessage},
      {R"("-x")", true, kIdMessage},
      {R"("_x")", true, kIdMessage},
      {R"(".x")", true, kIdMessage},
      {R"("é1")", true, kIdMessage},
      {R"("a b")", true, kIdMessage},
      {R"("a/b")", true, kIdMessage},
      {"5", false, kIdMessage},
      {"{}", false, kIdMessage},
      {R"("  ")", true, "v is required"},
      {"null", true, "v is required"},
      {R"("  ")", false, "none"},
      {"", false, "none"},
  };
  for (const auto& c : cases) {
    const auto doc = payload(c.json);
    EXPECT_EQ(outcome(field_id_value(doc.find("v"), "v", c.required)), c.expected) << c.json;
    // required_id has no optional mode, so it is compared on the required rows alone. It looks the
    // member up itself, which is why it takes the document and the key.
    if (c.required) {
      EXPECT_EQ(outcome(required_id(doc, "v", "v")), c.expected) << c.json;
    }
  }
  EXPECT_EQ(outcome(required_id(payload(kAbsent), "v", "v")), "v is required");
}

TEST(FieldRules, List) {
  struct Case {
    std::string_view json;
    bool required;
    std::string expected;
  };
  // An empty list and a missing one differ: when optional, [] gives 0 entries and null gives
  // "none"; when required, each has its own message. Elements are not examined, so [1,{}] passes.
  const Case cases[] = {
      {kAbsent, true, "v is required"},
      {"null", true, "v is required"},
      {kAbsent, false, "none"},
      {"null", false, "none"},
      {"[]", true, "v must not be empty"},
      {"[]", false, "=0 entries"},
      {"[1,{}]", true, "=2 entries"},
      {"[1,2,3]", true, "v may have at most 2 entries"},
      {R"("")", false, "v must be a list"},
      {"{}", true, "v must be a list"},
      {"7", true, "v must be a list"},
  };
  for (const auto& c : cases) {
    // The limit of 2 is passed in to keep the rows short. The span does not own its entries, so it
    // has to be printed within this expression, while the temporary document is still alive.
    EXPECT_EQ(outcome(field_list(payload(c.json).find("v"), "v", 2, c.required)), c.expected) << c.json;
  }
}

// Numbers the ids l0, l1 and so on, so they never repeat and a long list can be refused for its
// length alone.
std::string id_list_json(std::size_t n) {
  std::string json = "[";
  for (std::size_t i = 0; i < n; ++i) json += fmt::format("{}\"l{}\"", i ? "," : "", i);
  return json + "]";
}

TEST(FieldRules, IdList) {
  struct Case {
    std::string json;
    bool required;
    std::string expected;
  };
  const std::string bad_second = "line_ids[1] must be an id of letters, digits, '.', '_', ':' or '-' (at most 140)";
  // Repeats are looked for after trimming, so "a" and " a" clash, but case counts and "a" and "A"
  // may stand together. A blank or null element is reported as required, under its own index.
  const Case cases[] = {
      {R"([" a ","b","A"])", true, "=a,b,A"},
      {R"(["a","b","a"])", true, "line_ids lists a line twice"},
      {R"(["a"," a"])", true, "line_ids lists a line twice"},
      {R"(["a",5])", true, bad_second},
      {R"(["a","-x","a"])", true, bad_second},  // a bad element is met before the repeat is looked for
      {R"(["a",null])", true, "line_ids[1] is required"},
      {R"(["a"," "])", true, "line_ids[1] is required"},
      {"[]", true, "line_ids must not be empty"},
      {"[]", false, "="},
      {"null", false, "none"},
      {R"("a")", true, "line_ids must be a list"},
      {id_list_json(501), true, "line_ids may have at most 500 entries"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(field_id_list(payload(c.json).find("v"), "line_ids", c.required)), c.expected) << c.json;
  }
  const auto most = field_id_list(payload(id_list_json(500)).find("v"), "line_ids", true);
  // Two layers are checked before both are dereferenced: the call succeeded, and the optional
  // holds a list.
  ASSERT_TRUE(most && *most);
  EXPECT_EQ((*most)->size(), 500u);
  // The last of l0 to l499, which shows that the end of the longest allowed list is kept.
  EXPECT_EQ((*most)->at(499), "l499");
}

TEST(FieldRules, Integer) {
  struct Case {
    std::string_view json;
    std::int64_t min;
    std::int64_t max;
    bool optional;
    std::string expected;
  };
  // The full 64-bit range keeps the bounds out of the way, so these rows test parsing alone; the
  // rows with 1 and 10 test the bounds.
  constexpr std::int64_t lo = INT64_MIN, hi = INT64_MAX;
  const std::string refused = "v must be an integer";
  // Strings may be padded and may carry a minus, but not a plus, a fraction or an exponent; the
  // numbers 1.0 and 1e3 are refused too, although they are whole. One past the largest 64-bit
  // value is refused, not wrapped. An empty string is refused even when the field is optional,
  // unlike in the text and id readers, where blank means "none".
  const Case cases[] = {
      {"12", lo, hi, false, "=12"},
      {R"("12")", lo, hi, false, "=12"},
      {R"(" -3 ")", lo, hi, false, "=-3"},
      {R"("-0")", lo, hi, false, "=0"},
      {"9223372036854775807", lo, hi, false, "=9223372036854775807"},
      {R"("-9223372036854775808")", lo, hi, false, "=-9223372036854775808"},
      {"9223372036854775808", lo, hi, false, refused},
      {R"("9223372036854775808")", lo, hi, false, refused},
      {R"("+5")", lo, hi, false, refused},
      {R"("1.0")", lo, hi, false, refused},
      {R"("1 2")", lo, hi, false, refused},
      {R"("-")", lo, hi, false, refused},
      {R"("1e3")", lo, hi, false, refused},
      {R"("")", lo, hi, true, refused},
      {R"("  ")", lo, hi, true, refused},
      {"1.0", lo, hi, false, refused},
      {"1e3", lo, hi, false, refused},
      {"true", lo, hi, false, refused},
      {"[1]", lo, hi, false, refused},
      {kAbsent, lo, hi, false, refused},
      {"null", lo, hi, false, refused},
      {"null", lo, hi, true, "none"},
      {kAbsent, lo, hi, true, "none"},
      {"1", 1, 10, false, "=1"},
      {"10", 1, 10, false, "=10"},
      {"0", 1, 10, false, "v must be >= 1"},
      {R"("11")", 1, 10, false, "v must be <= 10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(field_integer(payload(c.json).find("v"), "v", c.min, c.max, c.optional)), c.expected) << c.json;
  }
}

TEST(FieldRules, TableSeq) {
  struct Case {
    std::string_view json;
    std::string expected;
  };
  // Zero reads as no value, yet the lower bound is 0, so -1 is told ">= 0" and not ">= 1". Both
  // 702 and 703 are listed to pin the upper end.
  const Case cases[] = {
      {"0", "none"},
      {kAbsent, "none"},
      {"null", "none"},
      {"1", "=1"},
      {R"("27")", "=27"},
      {"702", "=702"},
      {"703", "table_seq must be <= 702"},
      {"-1", "table_seq must be >= 0"},
      {R"("A")", "table_seq must be an integer"},
  };
  for (const auto& c : cases) {
    // table_seq_field looks up its own member name, so the "v" wrapper used elsewhere does not fit
    // and the document is built here.
    const auto doc = pos::parse_json(c.json.empty() ? std::string("{}") : fmt::format(R"({{"table_seq":{}}})", c.json));
    ASSERT_TRUE(doc);
    EXPECT_EQ(outcome(table_seq_field(*doc)), c.expected) << c.json;
  }
}

TEST(FieldRules, Bool) {
  struct Case {
    std::string_view json;
    bool default_value;
    std::string expected;
  };
  const std::string refused = "v must be true or false";
  // In the accepted rows that send a value, the default is the opposite of the expected answer, so
  // a reader that just returned its default would fail. Only missing and null fall back to it. The
  // digits 1 and 0 work as numbers or strings, but the quoted words "true" and "false" do not, and
  // " 1" is not trimmed.
  const Case cases[] = {
      {kAbsent, true, "=true"},    {"null", false, "=false"},     {"true", false, "=true"},
      {"false", true, "=false"},   {"1", false, "=true"},         {"0", true, "=false"},
      {R"("1")", false, "=true"},  {R"("0")", true, "=false"},    {"2", false, refused},
      {"1.0", false, refused},     {R"("true")", false, refused}, {R"("false")", true, refused},
      {R"(" 1")", false, refused}, {R"("")", false, refused},     {"[]", false, refused},
      {"{}", false, refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(field_bool(payload(c.json).find("v"), "v", c.default_value)), c.expected) << c.json;
  }
}

TEST(FieldRules, Decimal) {
  struct Case {
    std::string json;
    bool optional;
    std::string expected;
  };
  const std::string not_string = "v must be a decimal string";
  // Text of up to 32 characters is read: a minus, 27 zeros and 1.50 make 32 and pass, one more
  // zero fails. The row with 29 decimals is 31 characters long and its digits would fit 96 bits,
  // so it is refused for its scale. JSON whole numbers are taken, but 2.5 must come as a string.
  // The refusal quotes the text as sent, padding included, as ' abc ' shows.
  const Case cases[] = {
      {R"(".5")", false, "=0.5"},
      {R"("-.5")", false, "=-0.5"},
      {R"("+.5")", false, "=0.5"},
      {R"("+7")", false, "=7"},
      {R"("5.")", false, "=5.0"},
      {R"("-5.")", false, "=-5.0"},
      {R"(" 1.50 ")", false, "=1.50"},
      {"3", false, "=3"},
      {"-4", false, "=-4"},
      {json_text(fmt::format("-{}1.50", repeat("0", 27))), false, "=-1.50"},  // 32 characters
      {json_text(fmt::format("-{}1.50", repeat("0", 28))), false,
       fmt::format("v is not a valid decimal: '-{}1.50'", repeat("0", 28))},
      {json_text(repeat("1", 33)), false, fmt::format("v is not a valid decimal: '{}'", repeat("1", 33))},
      {json_text(repeat("9", 30)), false,
       fmt::format("v is not a valid decimal: '{}'", repeat("9", 30))},  // past 96 bits
      {json_text(fmt::format("0.{}", repeat("1", 29))), false,
       fmt::format("v is not a valid decimal: '0.{}'", repeat("1", 29))},
      {R"(".")", false, "v is not a valid decimal: '.'"},
      {R"("-")", false, "v is not a valid decimal: '-'"},
      {R"("+-1")", false, "v is not a valid decimal: '+-1'"},
      {R"("1e3")", false, "v is not a valid decimal: '1e3'"},
      {R"("1.2.3")", false, "v is not a valid decimal: '1.2.3'"},
      {R"("1,5")", false, "v is not a valid decimal: '1,5'"},
      {R"("1 000")", false, "v is not a valid decimal: '1 000'"},
      {R"(" abc ")", false, "v is not a valid decimal: ' abc '"},
      {"2.5", false, not_string},
      {"1e3", false, not_string},
      {"[]", false, not_string},
      {"{}", false, not_string},
      {"true", true, "v must be a decimal string, got a boolean"},
      {R"("  ")", false, "v is required"},
      {"null", false, "v is required"},
      {"", false, "v is required"},
      {R"("  ")", true, "none"},
      {"", true, "none"},
  };
  for (const auto& c : cases) {
    const auto doc = payload(c.json);
    EXPECT_EQ(outcome(field_decimal(doc.find("v"), "v", c.optional)), c.expected) << c.json;
    // required_decimal must agree with field_decimal on the rows where the value may not be
    // missing, wording included.
    if (!c.optional) {
      EXPECT_EQ(outcome(required_decimal(doc.find("v"), "v")), c.expected) << c.json;
    }
  }
}

TEST(FieldRules, Time) {
  struct Case {
    std::string_view json;
    std::string expected;
  };
  const std::string zone = "v must carry a time zone (Z or +hh:mm)";
  const std::string not_time = "v must be an ISO-8601 time";
  // A zero offset is written back as Z and other offsets are kept. The fraction .50 grows to .500,
  // while a microsecond keeps its six digits. A readable time without a zone gets its own message,
  // but an impossible date is reported first: 2024-02-30T10:30 lacks a zone too, yet is called not
  // valid. An empty string means "none", a single space is refused.
  const Case cases[] = {
      {R"("2024-05-01T10:30:00Z")", "=2024-05-01T10:30:00Z"},
      {R"("2024-05-01T10:30:00+00:00")", "=2024-05-01T10:30:00Z"},
      {R"("2024-05-01 10:30:00+03:00")", "=2024-05-01T10:30:00+03:00"},
      {R"(" 2024-05-01T10:30:00.50-04:30 ")", "=2024-05-01T10:30:00.500-04:30"},
      {R"("2024-05-01T10:30:00.000001Z")", "=2024-05-01T10:30:00.000001Z"},
      {R"("2024-05-01T10:30")", zone},
      {R"("2024-05-01T10:30:00")", zone},
      {R"("2024-05-01T10:30:00.250")", zone},
      {R"("2024-05-01 10:30")", zone},
      {R"("yesterday")", "v is not a valid ISO-8601 time: 'yesterday'"},
      {R"("2024-05-01")", "v is not a valid ISO-8601 time: '2024-05-01'"},
      {R"("2024-02-30T10:30")", "v is not a valid ISO-8601 time: '2024-02-30T10:30'"},
      {R"("2024-05-01T24:00:00Z")", "v is not a valid ISO-8601 time: '2024-05-01T24:00:00Z'"},
      {R"("2024-05-01T10:30:00+3:00")", "v is not a valid ISO-8601 time: '2024-05-01T10:30:00+3:00'"},
      {R"(" ")", not_time},
      {"5", not_time},
      {"true", not_time},
      {"{}", not_time},
      {R"("")", "none"},
      {"null", "none"},
      {kAbsent, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(field_time(payload(c.json), "v", "v")), c.expected) << c.json;
}

TEST(FieldRules, Choice) {
  constexpr std::array<std::string_view, 4> kSources = {"pos", "waiter", "qr", "online"};
  struct Case {
    std::string_view json;
    std::optional<std::string_view> default_value;
    std::string expected;
  };
  const std::string refused = "source must be one of pos, waiter, qr, online";
  // The match is exact: neither case nor padding is forgiven, so "POS" and " pos" are refused.
  // Missing, null and the empty string take the default, or give "none" without one; a single
  // space is neither and is refused.
  const Case cases[] = {
      {R"("")", "pos", "=pos"},        {kAbsent, "waiter", "=waiter"}, {"null", "pos", "=pos"},
      {R"("")", std::nullopt, "none"}, {R"("qr")", "pos", "=qr"},      {R"("online")", std::nullopt, "=online"},
      {R"("POS")", "pos", refused},    {R"(" pos")", "pos", refused},  {R"(" ")", "pos", refused},
      {"1", "pos", refused},
  };
  for (const auto& c : cases) {
    // The key is "v" and the label "source", so the messages show that the label, not the key, is
    // what users see.
    EXPECT_EQ(outcome(field_choice(payload(c.json), "v", "source", kSources, c.default_value)), c.expected) << c.json;
  }
}

TEST(FieldRules, ValueForMessage) {
  struct Case {
    std::string_view json;
    std::string_view written;
  };
  // Strings are shown unescaped between single quotes, and a quote inside is left as it is. Other
  // values are written as compact JSON, so [1, 2] loses its space, while 12.50 keeps its trailing
  // zero.
  const Case cases[] = {
      {R"("abc")", "'abc'"},
      {R"("it's \"x\"\\")", R"('it's "x"\')"},
      {"12.50", "12.50"},
      {"true", "true"},
      {"null", "null"},
      {"[1, 2]", "[1,2]"},
      {R"({"a": "b"})", R"({"a":"b"})"},
  };
  // The member is dereferenced without a check, so each row here must supply a value; kAbsent
  // cannot be used in this table.
  for (const auto& c : cases) EXPECT_EQ(value_for_message(*payload(c.json).find("v")), c.written) << c.json;
}

}  // namespace
}  // namespace restaurant
