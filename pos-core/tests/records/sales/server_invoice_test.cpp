/*
 * Checks the reader and writer of a server invoice and the step that adds a branch's own returns
 * to its lines. The reader is lenient about how a value is spelled, taking numbers as text and
 * flags as words, but it still refuses wrong structure and amounts it cannot parse. The writer
 * settles on one spelling, with decimals as strings and absent values as null, and what it writes
 * must read back equal. add_branch_returns changes the invoice in place, and its effect is checked
 * through the written form.
 */
#include "pos-core/src/records/sales/server_invoice.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/decimal_text.hpp"

namespace pos {
namespace {

JsonValue json(std::string_view text) { return parse_json(text).value(); }
using testing::dec;

std::string failure(const JsonResult<ServerInvoice>& result) {
  // A successful read yields text that matches none of the expected messages, so a case that
  // should have been refused shows up as a plain mismatch.
  return result ? "(read without failure)" : result.error().message;
}

// An invoice with one line whose member `key` holds `member`.
JsonResult<ServerInvoice> with_line_member(std::string_view key, std::string_view member) {
  // The member goes in as raw JSON, so a string must bring its own quotes. Doubled braces are how
  // fmt writes a single literal brace.
  return read_server_invoice(json(fmt::format(R"({{"name":"S","items":[{{"item_code":"A","{}":{}}}]}})", key, member)));
}

TEST(ServerInvoice, NameAloneReadsDefaults) {
  const auto invoice = read_server_invoice(json(R"({"name":"SINV-1"})"));
  ASSERT_TRUE(invoice);
  ServerInvoice expected;
  expected.name = "SINV-1";
  EXPECT_EQ(*invoice, expected);
  // name is the one required key at this level, but null satisfies it and reads as empty text;
  // only leaving it out is refused.
  EXPECT_EQ(read_server_invoice(json(R"({"name":null})"))->name, "");
}

TEST(ServerInvoice, Refusals) {
  // Lists must be sequences and their entries objects with their own required key. An amount that
  // is neither a number nor numeric text is named in the message as it was sent.
  const struct {
    std::string_view text, error;
  } cases[] = {
      {R"({"customer":"C"})", "missing field `name`"},
      {R"({"name":"S","items":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"S","items":[{"item_code":"A"},{"qty":1}]})", "missing field `item_code`"},
      {R"({"name":"S","items":["A"]})", R"(invalid type: string "A", expected struct ServerInvoiceItem)"},
      {R"({"name":"S","payments":[{"amount":1}]})", "missing field `mode_of_payment`"},
      {R"({"name":"S","payments":5})", "invalid type: integer `5`, expected a sequence"},
      {R"({"name":"S","grand_total":"twelve"})", R"(invalid decimal: "twelve")"},
      {R"({"name":"S","on_account":{}})", "invalid decimal: {}"},
      {R"(null)", "invalid type: null, expected struct ServerInvoice"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(read_server_invoice(json(c.text))), c.error) << c.text;
}

TEST(ServerInvoice, LenientMembers) {
  // An index never fails the read here: spaces around the digits are ignored, 7.9 loses its
  // fraction, true counts as 1, and "7a" or an object falls back to 0.
  const struct {
    std::string_view member;
    std::int64_t idx;
  } indexes[] = {{R"(" 7 ")", 7}, {"7.9", 7}, {"true", 1}, {R"("7a")", 0}, {"{}", 0}};
  for (const auto& c : indexes) EXPECT_EQ(with_line_member("idx", c.member)->items.at(0).idx, c.idx) << c.member;
  EXPECT_EQ(read_server_invoice(json(R"({"name":"S","items":[{"item_code":"A"}]})"))->items.at(0).idx, 0);

  // Words are matched by exact spelling: "yes" and "True" set the flag, while "Yes" and "on" do
  // not.
  const struct {
    std::string_view member;
    bool free;
  } flags[] = {{"1", true},         {R"("1")", true},   {R"("yes")", true}, {R"("True")", true},
               {R"("Yes")", false}, {R"("on")", false}, {"0", false},       {"null", false}};
  for (const auto& c : flags) {
    EXPECT_EQ(with_line_member("is_free_item", c.member)->items.at(0).is_free_item, c.free) << c.member;
  }

  // A number and its text give the same total, exponents included: 1.25e1 is 12.5. Blank text is
  // taken as zero, unlike "twelve" above, which is refused.
  const struct {
    std::string_view member;
    Decimal total;
  } totals[] = {{"12.5", dec("12.5")},
                {R"("12.5")", dec("12.5")},
                {R"("1.25e1")", dec("12.5")},
                {R"("")", Decimal{}},
                {R"("   ")", Decimal{}}};
  for (const auto& c : totals) {
    const auto invoice = read_server_invoice(json(fmt::format(R"({{"name":"S","grand_total":{}}})", c.member)));
    ASSERT_TRUE(invoice) << c.member;
    EXPECT_EQ(invoice->grand_total, c.total) << c.member;
  }

  // A name of spaces alone reads as none, null lists are accepted, and a number is turned into its
  // text.
  const auto names = read_server_invoice(json(R"({"name":"S","customer_name":"  ","items":null,"payments":null})"));
  EXPECT_EQ(names->customer_name, std::nullopt);
  EXPECT_EQ(read_server_invoice(json(R"({"name":"S","customer_name":42})"))->customer_name, "42");
}

TEST(ServerInvoice, WrittenWithEveryKeyInByteOrder) {
  // Keys are out of order and types are mixed on purpose: qty is a number and comes back as "2",
  // and is_free_item is 1 and comes back as true. The trailing zeros of "12.50" and "1.0" must
  // survive.
  constexpr std::string_view sent =
      R"({"payments":[{"amount":"5","mode_of_payment":"Cash"}],"name":"SINV-1","grand_total":"12.50",)"
      R"("items":[{"qty":2,"idx":3,"item_code":"A","conversion_factor":"1.0","is_free_item":1}],"credited":"0"})";
  const auto invoice = read_json_text(sent, read_server_invoice);
  ASSERT_TRUE(invoice) << invoice.error().text();
  EXPECT_EQ(write_json(server_invoice_json(*invoice)),
            R"({"branch_only":false,"credited":"0","currency":"","customer":"","customer_local_id":null,)"
            R"("customer_name":null,"grand_total":"12.50","items":[{"amount":"0","batch_no":null,)"
            R"("conversion_factor":"1.0","discount_percentage":null,"expiry_date":null,"idx":3,"is_free_item":true,)"
            R"("item_code":"A","item_name":"","item_name_ar":null,"item_tax_template":null,"price_list_rate":null,)"
            R"("qty":"2","rate":"0","returnable_qty":null,"returned_qty":"0","row_name":null,"uom":""}],)"
            R"("loyalty_amount":"0","name":"SINV-1","on_account":null,"payments":[{"amount":"5",)"
            R"("mode_of_payment":"Cash"}],"pos_profile":null,"posting_date":"","taxes_and_charges":null,)"
            R"("tovira_local_id":null,"tovira_offline_number":null})");
  // What the hub writes, the terminal reads back the same.
  EXPECT_EQ(read_server_invoice(server_invoice_json(*invoice)), *invoice);

  // A small negative amount keeps its sign and its leading zero.
  ServerInvoice negative;
  negative.grand_total = dec("-0.05");
  EXPECT_EQ(*server_invoice_json(negative).find("grand_total"), JsonValue("-0.05"));
}

TEST(ServerInvoice, BranchReturnsCounted) {
  // With 3 sold, 1 returned and 1 more at the branch, 2 are returned and 3 - 2 = 1 is left. A
  // branch figure of 5 gives 6 returned, and the remainder is held at 0 instead of -3. Negative
  // quantities count by size: 1 + 0.5 = 1.5 returned, and 3 - 1.5 = 1.5 left. The results drop
  // trailing zeros.
  const struct {
    std::string_view qty, returned;
    std::string_view branch;
    std::string_view returned_after, returnable_after;
  } cases[] = {
      {"3", "1", "1", "2", "1"},
      {"3.00", "1.00", "1", "2", "1"},
      {"3", "1", "5", "6", "0"},
      {"-3", "-1", "0.50", "1.5", "1.5"},
  };
  for (const auto& c : cases) {
    auto invoice = read_server_invoice(
        json(fmt::format(R"({{"name":"S","items":[{{"idx":1,"item_code":"A","qty":"3","returned_qty":"0.0"}},)"
                         R"({{"idx":2,"item_code":"B","qty":"{}","returned_qty":"{}"}}]}})",
                         c.qty, c.returned)));
    ASSERT_TRUE(invoice);
    // Returns are matched to lines by idx, not by position. No line has idx 9, and such an entry
    // is passed over without an error.
    ASSERT_TRUE(add_branch_returns(*invoice, {{2, dec(c.branch)}, {9, dec("1")}}));
    const auto written = server_invoice_json(*invoice);
    const auto& lines = written.find("items")->items();
    EXPECT_EQ(*lines[1].find("returned_qty"), JsonValue(c.returned_after)) << c.qty << " " << c.branch;
    EXPECT_EQ(*lines[1].find("returnable_qty"), JsonValue(c.returnable_after)) << c.qty << " " << c.branch;
    // The line with idx 1 has no entry in the returns, so it keeps its original "0.0" and gets no
    // returnable quantity.
    EXPECT_EQ(*lines[0].find("returned_qty"), JsonValue("0.0"));
    EXPECT_TRUE(lines[0].find("returnable_qty")->is_null());
  }
}

}  // namespace
}  // namespace pos
