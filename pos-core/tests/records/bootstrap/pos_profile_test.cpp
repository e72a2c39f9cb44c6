/*
 * Pins how a POS profile is read: three keys must be present, most odd values fall back or are
 * converted, and a few faults fail the whole profile. profile_with wraps one member in an
 * otherwise valid profile, so a result can be traced to that member alone. expect_field runs a
 * table of such members through read_ok and compares one field, while the fault tests pass the
 * same kind of text to read_both and check the message.
 */
#include "pos-core/src/records/bootstrap/pos_profile.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/records/bootstrap/read_both.hpp"

namespace pos {
namespace {

using testing::failure;
using testing::read_both;
using testing::read_ok;

// The comma is added only when there is a member, so an empty argument still gives valid JSON.
// Doubled braces are how fmt writes a literal brace.
std::string profile_with(std::string_view member) {
  return fmt::format(R"({{"name":"P","company":"C","currency":"JOD"{}{}}})", member.empty() ? "" : ",", member);
}

// A failed read is reported with its input and replaced by a default profile, so the remaining
// rows of a table still run.
BootstrapProfile read_ok(std::string_view text) {
  auto read = read_both(text, read_bootstrap_profile);
  EXPECT_TRUE(read) << read.error().text() << "\n" << text;
  return read.value_or(BootstrapProfile{});
}

// Each field through its own reader: the profile with "key": json.
template <class T, class Get>
void expect_field(std::string_view key, Get get, std::initializer_list<std::pair<std::string_view, T>> cases) {
  // Callers name T themselves, because the nested braces of the table give the compiler nothing to
  // deduce it from.
  for (const auto& [json, expected] : cases) {
    const std::string text = profile_with(fmt::format(R"("{}":{})", key, json));
    EXPECT_EQ(get(read_ok(text)), expected) << text;
  }
}

std::string shown(const Decimal& d) { return d.to_string(); }
// An absent amount shows as "none", which keeps it distinct from a zero amount in the tables.
std::string shown(const std::optional<Decimal>& d) { return d ? d->to_string() : "none"; }

// Null satisfies a required key and leaves the field at its default. An array is an accepted form
// too, so the empty one fails for its length and not for its type.
TEST(PosProfile, OnlyNameCompanyAndCurrencyAreRequired) {
  BootstrapProfile expected;
  expected.name = std::string("P");
  expected.company = std::string("C");
  expected.currency = std::string("JOD");
  EXPECT_EQ(read_ok(profile_with("")), expected);
  EXPECT_EQ(read_ok(R"({"name":null,"company":null,"currency":null})"), BootstrapProfile{});
  const struct {
    std::string_view text, error;
  } cases[] = {
      {R"({"company":"C","currency":"JOD"})", "missing field `name`"},
      {R"({"name":"P","currency":"JOD"})", "missing field `company`"},
      {R"({"name":"P","company":"C"})", "missing field `currency`"},
      {"[]", "invalid length 0, expected struct BootstrapProfile with 23 elements"},
      {R"("P")", R"(invalid type: string "P", expected struct BootstrapProfile)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(read_both(c.text, read_bootstrap_profile)).message, c.error) << c.text;
}

TEST(PosProfile, FieldsReadLeniently) {
  // Numbers are cut toward zero, so -2.9 gives -2, and one above the range is held at INT64_MAX.
  // Text must be a whole number once trimmed: " 3 " gives 3, but "2.0" gives 0 and is not cut to
  // 2.
  expect_field<std::int64_t>("currency_precision", [](const auto& p) { return p.currency_precision; },
                             {{R"("2")", 2},
                              {R"(" 3 ")", 3},
                              {"2.9", 2},
                              {"-2.9", -2},
                              {"true", 1},
                              {R"("2.0")", 0},
                              {R"("abc")", 0},
                              {"null", 0},
                              {"18446744073709551615", INT64_MAX}});
  // Text is trimmed but compared with case, so " true " holds and "TRUE" does not.
  expect_field<bool>("update_stock", [](const auto& p) { return p.update_stock; },
                     {{"1", true},
                      {R"("1")", true},
                      {R"("yes")", true},
                      {R"(" true ")", true},
                      {R"("Yes")", false},
                      {R"("TRUE")", false},
                      {"0.0", false},
                      {"[]", false}});
  // Blank text counts as no customer, while other text keeps its outer spaces.
  expect_field<std::optional<std::string>>(
      "customer", [](const auto& p) { return p.customer; },
      {{R"("")", std::nullopt}, {R"("   ")", std::nullopt}, {R"(" Walk-in ")", " Walk-in "}, {"42", "42"}});
  // Null means no limit, but empty text is a limit of zero.
  expect_field<std::string>(
      "write_off_limit", [](const auto& p) { return shown(p.write_off_limit); },
      {{"null", "none"}, {R"("")", "0"}, {R"("5.5")", "5.5"}, {R"("1e2")", "100"}, {"true", "1"}});
  // This amount has no absent state, so null reads as zero.
  expect_field<std::string>("smallest_currency_fraction_value",
                            [](const auto& p) { return shown(p.smallest_currency_fraction_value); },
                            {{"null", "0"}, {R"("0.05")", "0.05"}, {"0.05", "0.05"}});
  // Groups stay raw JSON, which lets plain names and objects stand side by side in one list.
  expect_field<std::vector<JsonValue>>("item_groups", [](const auto& p) { return p.item_groups; },
                                       {{"null", {}},
                                        {R"(["Drinks",{"item_group":"Mains"}])",
                                         {JsonValue("Drinks"), parse_json(R"({"item_group":"Mains"})").value()}}});
}

// Amounts that are no number, lists of the wrong type and a repeated key are not smoothed over. A
// fault inside one tax template fails the whole profile as well, unlike the scale rules below.
TEST(PosProfile, FaultsThatFailTheProfile) {
  const struct {
    std::string_view member, error;
  } cases[] = {
      {R"("write_off_limit":"abc")", R"(invalid decimal: "abc")"},
      {R"("smallest_currency_fraction_value":{})", "invalid decimal: {}"},
      {R"("item_groups":"Drinks")", R"(invalid type: string "Drinks", expected a sequence)"},
      {R"("customer_groups":{})", "invalid type: map, expected a sequence"},
      {R"("tax_templates":[{"name":"T","taxes":{}}])", "invalid type: map, expected a sequence"},
      {R"("tax_templates":["T"])", R"(invalid type: string "T", expected struct BootstrapTaxTemplate)"},
      {R"("warehouse":"A","warehouse":"B")", "duplicate field `warehouse`"},
  };
  for (const auto& c : cases) {
    const std::string text = profile_with(c.member);
    EXPECT_EQ(failure(read_both(text, read_bootstrap_profile)).message, c.error) << text;
  }
}

// A value that is no list gives no rules, and items that are no object are dropped. An empty
// object is kept as a rule of defaults, so five items leave three rules.
TEST(PosProfile, ScaleRulesDropWhatDoesNotRead) {
  for (const std::string_view junk : {"null", R"("21")", R"({"prefix":"21"})"}) {
    EXPECT_TRUE(read_ok(profile_with(fmt::format(R"("scale_barcode_rules":{})", junk))).scale_barcode_rules.empty())
        << junk;
  }
  // Within a rule the text "5" and the number 5.0 both give a length of 5, while the spaces in "
  // 21 " and the capitals in "PRICE" are kept.
  EXPECT_EQ(read_ok(profile_with(R"("scale_barcode_rules":[
              {"prefix":"21","plu_length":"5","value_type":"weight","value_decimals":"3"},"22",23,{},
              {"prefix":" 21 ","plu_length":5.0,"value_type":"PRICE","value_decimals":null}])"))
                .scale_barcode_rules,
            (std::vector<BootstrapScaleRule>{
                {"21", 5, "weight", 3}, {"", 0, "", std::nullopt}, {" 21 ", 5, "PRICE", std::nullopt}}));
}

}  // namespace
}  // namespace pos
