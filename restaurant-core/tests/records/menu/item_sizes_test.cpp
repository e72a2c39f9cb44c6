/*
 * Checks how an item size is read from loosely typed JSON and how typed prices become minor units.
 * Size fields accept many value types, while repeated keys, overlong arrays and values that are
 * neither object nor array are refused. Price texts are kept as they are by the size reader;
 * turning them into amounts is a separate, strict step. The last test looks up channel prices by
 * key.
 */
#include "restaurant-core/src/records/menu/item_sizes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

// Reports a refusal with its input but does not stop the test. The default size returned then lets
// the caller's loop go on to its other cases.
SizeInput read(const char* text) {
  auto size = read_size_input(json(text));
  EXPECT_TRUE(size) << text << ": " << failure_message(size);
  return size.value_or(SizeInput{});
}

// A name or price that is not text is taken as its JSON text, so 1.250 keeps its last zero, and a
// null name becomes empty. Names keep their outer spaces, but nameAr is trimmed and counts as
// absent when blank or not text. Every field may be missing, so {} and [] both give the default
// size.
TEST(SizeInputReader, TakesTextsAndNamesLeniently) {
  struct Case {
    const char* json;
    SizeInput expected;
  };
  const Case cases[] = {
      {"{}", {}},
      {R"({"name":" Small ","price":"1.50","other":[1]})", {" Small ", std::nullopt, "1.50", false}},
      {R"({"name":7,"price":1.250})", {"7", std::nullopt, "1.250", false}},
      {R"({"name":null,"price":true})", {"", std::nullopt, "true", false}},
      {R"({"name":["a",1],"price":{"x":null}})", {R"(["a",1])", std::nullopt, R"({"x":null})", false}},
      {R"({"nameAr":"  صغير "})", {"", "صغير", "", false}},
      {R"({"name_ar":"كبير"})", {"", "كبير", "", false}},
      {R"({"nameAr":"   "})", {}},
      {R"({"nameAr":5})", {}},
      {R"({"is_default":true})", {"", std::nullopt, "", true}},
      {R"(["Large"])", {"Large", std::nullopt, "", false}},
      {R"(["Large"," ك ","2",1])", {"Large", "ك", "2", true}},
      {"[]", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.json), c.expected) << c.json;
}

// Text is compared after trimming and by exact case: "0", "false" and blank mean no, and other
// text means yes, even "no", "off" and "False". Numbers mean yes unless they are zero, and -0e3 is
// zero. Null, arrays and objects mean no.
TEST(SizeInputReader, ReadsTheDefaultFlagLeniently) {
  const char* marked[] = {"true", "1", "2", "0.5", "-1", R"("1")", R"("yes")", R"("False")", R"(" no ")", R"("off")"};
  for (const char* flag : marked) {
    // The doubled braces stand for single ones in the format text, so the flag 1 gives
    // {"isDefault":1}.
    EXPECT_TRUE(read(fmt::format(R"({{"isDefault":{}}})", flag).c_str()).is_default) << flag;
  }
  const char* unmarked[] = {"false", "0",       "0.0",  "-0e3", R"("0")", R"("false")", R"(" false ")",
                            R"("")", R"("  ")", "null", "[]",   "[1]",    "{}"};
  for (const char* flag : unmarked) {
    EXPECT_FALSE(read(fmt::format(R"({{"isDefault":{}}})", flag).c_str()).is_default) << flag;
  }
}

// Both spellings of a key fill the same field, so using the two together is a repeat. The message
// names the camel-case spelling whichever of them came second.
TEST(SizeInputReader, RefusesRepeatedKeysLongArraysAndOtherTypes) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"nameAr":"a","name_ar":"b"})", "duplicate field `nameAr`"},
      {R"({"is_default":1,"isDefault":0})", "duplicate field `isDefault`"},
      {R"({"price":"1","price":"1"})", "duplicate field `price`"},
      {R"(["a",null,"1",true,0])", "invalid length 5, expected fewer elements in array"},
      {R"("Small")", R"(invalid type: string "Small", expected struct SizeInput)"},
      {"5", "invalid type: integer `5`, expected struct SizeInput"},
      {"null", "invalid type: null, expected struct SizeInput"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_message(read_size_input(json(c.json))), c.message) << c.json;
}

// In the failing list 7 stands before "x", so the message is about 7 and the good first size is
// not returned.
TEST(SizeInputReader, AListFailsWithItsFirstRefusedSize) {
  const auto sizes = read_size_inputs(json(R"([{"name":"S"},["M","","2"]])"));
  ASSERT_TRUE(sizes) << failure_message(sizes);
  EXPECT_EQ(*sizes, (std::vector<SizeInput>{{"S", std::nullopt, "", false}, {"M", std::nullopt, "2", false}}));
  EXPECT_EQ(failure_message(read_size_inputs(json(R"([{"name":"S"},7,"x"])"))),
            "invalid type: integer `7`, expected struct SizeInput");
  EXPECT_EQ(failure_message(read_size_inputs(json(R"({"name":"S"})"))), "invalid type: map, expected a sequence");
}

// Extra decimals are accepted only when they are zeros: at precision 2, "1.500000" is 150 but
// "1.005" is refused rather than rounded, while precision 3 reads it as 1005. The largest amount
// at precision 2 is 92233720368547758.07, which is INT64_MAX minor units; one more gives none.
TEST(PriceMinor, ReadsTypedPricesWithinThePrecision) {
  struct Case {
    const char* text;
    std::uint32_t precision;
    std::optional<std::int64_t> minor;
  };
  const Case cases[] = {
      {"1.50", 2, 150},
      {" 12.5 ", 2, 1250},
      {"1.500000", 2, 150},
      {"+3", 0, 3},
      {"-1", 2, -100},
      {"0", 6, 0},
      {"1.005", 2, std::nullopt},
      {"1.005", 3, 1005},
      {"1,5", 2, std::nullopt},
      {"", 2, std::nullopt},
      {"  ", 2, std::nullopt},
      {"1e2", 2, std::nullopt},
      {"1.2.3", 2, std::nullopt},
      {"1-", 2, std::nullopt},
      {"123456789012345678901234567890123", 0, std::nullopt},  // 33 characters
      {"92233720368547758.07", 2, INT64_MAX},
      {"92233720368547758.08", 2, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_price_minor(c.text, c.precision), c.minor) << '"' << c.text << '"';
}

// A provider's price is found under "providers." followed by its name, spaces included. Text is
// trimmed and blank text gives none. A number loses its trailing zero here, 3.250 becoming "3.25",
// and other types give none.
TEST(EditPriceText, FindsTheDefaultAndProviderPrices) {
  const pos::JsonValue prices = json(R"({"default":" 12.50 ","dine_in":3.250,"takeaway":"  ","delivery":true,)"
                                     R"("providers":{"Fast Food Co":"9","Slow":null}})");
  struct Case {
    const char* key;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"default", "12.50"},
      {"dine_in", "3.25"},
      {"takeaway", std::nullopt},
      {"delivery", std::nullopt},
      {"providers.Fast Food Co", "9"},
      {"providers.Slow", std::nullopt},
      {"providers.None", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(channel_price_text(&prices, c.key), c.text) << c.key;
  const pos::JsonValue not_object = json(R"(["12"])");
  EXPECT_EQ(channel_price_text(&not_object, "default"), std::nullopt);
  // A null pointer stands for no prices at all and is a permitted argument.
  EXPECT_EQ(channel_price_text(nullptr, "default"), std::nullopt);
}

}  // namespace
}  // namespace restaurant
