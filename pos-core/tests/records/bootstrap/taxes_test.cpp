#include "pos-core/src/records/bootstrap/taxes.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/records/bootstrap/read_both.hpp"

namespace pos {
namespace {

using testing::dec;
using testing::failure;
using testing::read_both;
using testing::read_ok;

std::string tax_with(std::string_view member) {
  return fmt::format(R"({{"charge_type":"On Net Total","account_head":"VAT - TF"{}{}}})", member.empty() ? "" : ",",
                     member);
}

TEST(Taxes, TaxRowDefaultsAndLenientFields) {
  EXPECT_EQ(read_ok(tax_with(""), read_bootstrap_tax),
            (BootstrapTax{0, "On Net Total", "VAT - TF", "", dec("0"), false}));
  EXPECT_EQ(read_ok(R"({"charge_type":"Actual","account_head":null})", read_bootstrap_tax).account_head, "");

  const struct {
    std::string_view member;
    std::string rate;
  } rates[] = {
      {R"("rate":"15")", "15"}, {R"("rate":15)", "15"},  {R"("rate":" 15 ")", "15"},
      {R"("rate":"")", "0"},    {R"("rate":null)", "0"}, {R"("rate":true)", "1"},
  };
  for (const auto& r : rates) {
    EXPECT_EQ(read_ok(tax_with(r.member), read_bootstrap_tax).rate.to_string(), r.rate) << r.member;
  }
  EXPECT_TRUE(read_ok(tax_with(R"("included_in_print_rate":1)"), read_bootstrap_tax).included_in_print_rate);
  EXPECT_TRUE(read_ok(tax_with(R"("included_in_print_rate":"yes")"), read_bootstrap_tax).included_in_print_rate);
  EXPECT_FALSE(read_ok(tax_with(R"("included_in_print_rate":"YES")"), read_bootstrap_tax).included_in_print_rate);
  EXPECT_EQ(read_ok(tax_with(R"("idx":"3")"), read_bootstrap_tax).idx, 3);
  EXPECT_EQ(read_ok(tax_with(R"("idx":2.7)"), read_bootstrap_tax).idx, 2);
  EXPECT_EQ(read_ok(tax_with(R"("idx":"first")"), read_bootstrap_tax).idx, 0);
}

TEST(Taxes, Refusals) {
  const struct {
    std::string text;
    std::string_view error;
  } cases[] = {
      {R"({"charge_type":"On Net Total"})", "missing field `account_head`"},
      {R"({"account_head":"VAT - TF"})", "missing field `charge_type`"},
      {tax_with(R"("rate":"abc")"), R"(invalid decimal: "abc")"},
      {tax_with(R"("rate":[15])"), "invalid decimal: [15]"},
      {tax_with(R"("rate":1,"rate":2)"), "duplicate field `rate`"},
      {"null", "invalid type: null, expected struct BootstrapTax"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(read_both(c.text, read_bootstrap_tax)).message, c.error) << c.text;
}

TEST(Taxes, Templates) {
  EXPECT_EQ(read_ok(R"({"name":"Standard","is_default":"1","taxes":[
                         {"charge_type":"   ","account_head":"VAT - TF","rate":"16"},{}]})",
                    read_bootstrap_tax_template),
            (BootstrapTaxTemplate{
                "Standard",
                "",
                true,
                {{std::nullopt, "VAT - TF", "", dec("16"), false}, {std::nullopt, "", "", dec("0"), false}}}));
  EXPECT_EQ(read_ok("{}", read_bootstrap_tax_template), BootstrapTaxTemplate{});
  EXPECT_EQ(failure(read_both(R"({"taxes":[7]})", read_bootstrap_tax_template)).message,
            "invalid type: integer `7`, expected struct BootstrapTemplateTax");

  EXPECT_EQ(read_ok(R"({"name":"Zero Rated"})", read_item_tax_template), (ItemTaxTemplate{"Zero Rated", {}}));
  EXPECT_EQ(read_ok(R"({"name":"Reduced","taxes":[{"tax_type":"VAT - TF","tax_rate":"4"},{"tax_type":null}]})",
                    read_item_tax_template),
            (ItemTaxTemplate{"Reduced", {{"VAT - TF", dec("4")}, {"", dec("0")}}}));
  const struct {
    std::string_view text, error;
  } cases[] = {
      {R"({"taxes":[]})", "missing field `name`"},
      {R"({"name":"R","taxes":[{"tax_rate":4}]})", "missing field `tax_type`"},
      {R"({"name":"R","taxes":["VAT"]})", R"(invalid type: string "VAT", expected struct ItemTaxTemplateRow)"},
      {R"({"name":"R","taxes":{}})", "invalid type: map, expected a sequence"},
      {"true", "invalid type: boolean `true`, expected struct ItemTaxTemplate"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(read_both(c.text, read_item_tax_template)).message, c.error) << c.text;
}

TEST(Taxes, StoredRowsRoundTrip) {
  const std::vector<TaxRowTotal> rows = {{"VAT 16%", "VAT - TF", "16", "100.000", "16.000"},
                                         {"Service \"10%\"", "Service - TF", "10", "100.000", "10.000"}};
  const std::string rows_text = write_tax_row_totals(rows);
  EXPECT_EQ(
      rows_text,
      R"([{"label":"VAT 16%","accountHead":"VAT - TF","rate":"16","taxable":"100.000","tax":"16.000"},)"
      R"({"label":"Service \"10%\"","accountHead":"Service - TF","rate":"10","taxable":"100.000","tax":"10.000"}])");
  EXPECT_EQ(read_ok(rows_text, read_tax_row_totals), rows);

  const std::vector<TaxBreakdownRow> breakdown = {{"VAT", "16.00", "12.50", "2.00"}};
  const std::string breakdown_text = write_tax_breakdown(breakdown);
  EXPECT_EQ(breakdown_text, R"([{"label":"VAT","rate":"16.00","taxable":"12.50","tax":"2.00"}])");
  EXPECT_EQ(read_ok(breakdown_text, read_tax_breakdown), breakdown);
  EXPECT_EQ(write_tax_breakdown({}), "[]");
  EXPECT_EQ(write_tax_row_totals({}), "[]");
}

TEST(Taxes, StoredRowsAreStrict) {
  const struct {
    std::string_view text, error;
  } cases[] = {
      {R"([{"label":"VAT","rate":16,"taxable":"12.50","tax":"2.00"}])",
       "invalid type: integer `16`, expected a string"},
      {R"([{"label":"VAT","rate":"16","taxable":"12.50"}])", "missing field `tax`"},
      {R"({"label":"VAT"})", "invalid type: map, expected a sequence"},
      {R"([{"label":"VAT","rate":"16","taxable":"12.50","tax":"2.00"}] [])", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(read_both(c.text, read_tax_breakdown)).message, c.error) << c.text;
  EXPECT_EQ(failure(read_both(R"([{"label":"VAT","accountHead":null,"rate":"16","taxable":"1","tax":"0"}])",
                              read_tax_row_totals))
                .message,
            "invalid type: null, expected a string");
}

}  // namespace
}  // namespace pos
