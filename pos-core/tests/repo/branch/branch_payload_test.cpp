/*
 * Checks how a terminal's JSON payload is turned into typed invoice data, without trusting the
 * type or spelling of any value in it. Payload texts are parsed, handed to the payload functions
 * together with a database that knows one item and one batch, and the results compared field by
 * field. Values that can't be used must fall back to a default and not fail, so a mixed list still
 * gives one line per entry. Taxes are passed in ready made, which shows which figures come from
 * the payload and which don't.
 */
#include "pos-core/src/repo/branch/branch_payload.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace pos {
namespace {

using testing::json;

// Normalizing first makes the comparison depend on the value alone, so 2.50 and 2.5 give the same
// text.
std::string text(const Decimal& value) { return value.normalized().to_string(); }

// Takes texts so that expected figures stay exact decimals. A text that doesn't parse makes
// value() fail here, in the test data, before the tested code runs.
LineTaxes taxes(const char* net, const char* tax, const char* rate) {
  return {.row_taxes = {},
          .rate = Decimal(),
          .amount = Decimal(),
          .net_amount = Decimal::parse(net).value(),
          .tax_amount = Decimal::parse(tax).value(),
          .tax_rate = Decimal::parse(rate).value()};
}

class BranchPayloadTest : public ::testing::Test {
 protected:
  // The body runs after the members are initialized, so db is already open here. TEA and B-1 are
  // the known rows; codes such as GONE and B-9 are left out on purpose to reach the lookups that
  // find nothing.
  BranchPayloadTest() {
    db.execute(
        "INSERT INTO item (item_code, item_name, item_name_ar, stock_uom, tax_code, updated_at) "
        "VALUES ('TEA', 'Tea', 'شاي', 'Nos', 'S', '2026-01-01T00:00:00.000Z')");
    db.execute(
        "INSERT INTO batch (batch_no, item_code, expiry_date, updated_at) "
        "VALUES ('B-1', 'TEA', '2027-05-01', '2026-01-01T00:00:00.000Z')");
  }

  // The lines of a payload's items, each with taxes of its own.
  std::vector<NewInvoiceItem> lines(const char* items_json) {
    const JsonValue payload = json(std::string(R"({"items":)") + items_json + "}");
    const auto items = payload_items(payload);
    // One tax entry per item, since a shorter list would cut the built lines short.
    std::vector<LineTaxes> computed(items.size(), taxes("1", "0.15", "15"));
    return payload_invoice_lines(items, computed, db);
  }

  Connection db = testing::core_connection(Instant{});
};

TEST_F(BranchPayloadTest, TaxLinesPriceEachItemAtItsOwnRate) {
  // Four kinds of entry: a full object, a quantity with an exponent, a text that is no number, and
  // a bare 7 that is not an object at all.
  const JsonValue payload = json(
      R"({"items":[{"item_tax_template":"VAT 15","qty":" 2.5 ","price_list_rate":"4","rate":3.5,"discount_percentage":"10"},)"
      R"({"qty":"25e-1"},{"qty":"abc"},7]})");
  const auto tax_lines = payload_tax_lines(payload_items(payload));
  ASSERT_EQ(tax_lines.size(), 4u);
  EXPECT_EQ(tax_lines[0].item_tax_template, "VAT 15");
  EXPECT_EQ(text(tax_lines[0].qty), "2.5");
  EXPECT_EQ(text(tax_lines[0].price_list_rate), "4");
  // The payload's 10 percent is not carried over. Taken off the list price of 4 it would give 3.6,
  // while the line's own rate is 3.5.
  EXPECT_TRUE(tax_lines[0].discount_percentage.is_zero());
  EXPECT_EQ(text(tax_lines[0].rate.value()), "3.5");
  EXPECT_EQ(text(tax_lines[1].qty), "2.5");
  EXPECT_EQ(text(tax_lines[2].qty), "0");
  EXPECT_EQ(tax_lines[3].rate, Decimal());  // present, and 0

  // An object under items, no items key, and a payload that is itself an array all read as an
  // empty list.
  for (const char* no_items : {R"({"items":{}})", R"({})", R"([1])"}) {
    EXPECT_TRUE(payload_items(json(no_items)).empty()) << no_items;
  }
}

TEST_F(BranchPayloadTest, InvoiceLinesTakeTheirKeysWithDefaults) {
  // A line number is used only when it is a JSON integer. 7.0 and "7" are replaced by the line's
  // position, 3 and 4 here.
  const auto built = lines(
      R"([{"line_no":7,"item_code":"TEA","qty":"2","uom":"Nos","conversion_factor":"2","price_list_rate":"5",)"
      R"("discount_percentage":"10","rate":"4.5","amount":"9","item_tax_template":"VAT","against_line_no":3,)"
      R"("pricing_rules":["R1","R2"],"is_free_item":"1","batch_no":"B-1"},)"
      R"({"line_no":-3,"item_code":"GONE","conversion_factor":" 2 ","against_line_no":-1,"pricing_rules":["R1",5]},)"
      R"({"line_no":7.0,"item_name":"Named","conversion_factor":2,"against_line_no":"3","is_free_item":"true",)"
      R"("batch_no":"B-9"},)"
      R"({"line_no":"7","is_free_item":0},5])");
  ASSERT_EQ(built.size(), 5u);

  const NewInvoiceItem& tea = built[0];
  EXPECT_EQ(tea.line_no, 7);
  EXPECT_EQ(tea.item_name, "TEA");
  EXPECT_EQ(tea.item_name_ar, "شاي");
  EXPECT_EQ(tea.tax_code, "S");
  EXPECT_EQ(text(tea.conversion_factor), "2");
  EXPECT_EQ(text(tea.discount_percentage), "10");
  EXPECT_EQ(text(tea.amount), "9");
  // Net, tax and rate come from the computed taxes and not from the payload, whose amount of 9
  // stays in its own field.
  EXPECT_EQ(text(tea.net_amount), "1");
  EXPECT_EQ(text(tea.tax_amount), "0.15");
  EXPECT_EQ(text(tea.tax_rate), "15");
  EXPECT_EQ(tea.against_line_no, 3);
  EXPECT_EQ(tea.pricing_rules, (std::vector<std::string>{"R1", "R2"}));
  EXPECT_TRUE(tea.is_free_item);
  EXPECT_EQ(tea.batch_no, "B-1");
  EXPECT_EQ(tea.batch_expiry, "2027-05-01");
  EXPECT_TRUE(tea.bill_discount.is_zero());

  const NewInvoiceItem& gone = built[1];
  // A negative integer becomes 0 and not the position; the same goes for against_line_no below.
  EXPECT_EQ(gone.line_no, 0);
  EXPECT_EQ(gone.item_name, "GONE");
  EXPECT_EQ(gone.item_name_ar, std::nullopt);
  EXPECT_EQ(gone.tax_code, std::nullopt);
  EXPECT_EQ(text(gone.conversion_factor), "1");  // " 2 " is not trimmed
  EXPECT_EQ(gone.against_line_no, 0);
  // One entry that isn't text empties the whole list, so R1 is not kept alone.
  EXPECT_TRUE(gone.pricing_rules.empty());

  const NewInvoiceItem& named = built[2];
  EXPECT_EQ(named.line_no, 3);
  EXPECT_EQ(named.item_code, "");
  EXPECT_EQ(named.item_name, "Named");
  EXPECT_EQ(text(named.conversion_factor), "2");
  // The text "3" is not read as a line number, and the line then refers to no line at all.
  EXPECT_EQ(named.against_line_no, std::nullopt);
  EXPECT_FALSE(named.is_free_item);
  // A batch the table doesn't hold keeps its number and just has no expiry date.
  EXPECT_EQ(named.batch_no, "B-9");
  EXPECT_EQ(named.batch_expiry, std::nullopt);

  EXPECT_EQ(built[3].line_no, 4);
  EXPECT_FALSE(built[3].is_free_item);
  const NewInvoiceItem& number = built[4];
  EXPECT_EQ(number.line_no, 5);
  EXPECT_EQ(number.item_code, "");
  EXPECT_EQ(number.item_name, "");
  EXPECT_EQ(number.uom, "");
  EXPECT_TRUE(number.qty.is_zero());
  EXPECT_EQ(text(number.conversion_factor), "1");
}

// Two items with one tax entry give one line, and with no tax entries none, so neither list is
// read past its end.
TEST_F(BranchPayloadTest, TheShorterListSetsTheLineCount) {
  const JsonValue payload = json(R"({"items":[{"item_code":"A"},{"item_code":"B"}]})");
  const LineTaxes one[] = {taxes("1", "0", "0")};
  EXPECT_EQ(payload_invoice_lines(payload_items(payload), one, db).size(), 1u);
  EXPECT_TRUE(payload_invoice_lines(payload_items(payload), {}, db).empty());
}

TEST_F(BranchPayloadTest, LoyaltyCountsOnlyWithAnAmount) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"amount":0})", false},
      {R"({"amount":"0.00"})", false},
      {R"({"amount":"abc"})", false},
      {R"({"points":10})", false},
      {R"("5")", false},
      {R"({"amount":"5"})", true},
  };
  for (const auto& [loyalty, counts] : cases) {
    const JsonValue value = json(loyalty);
    // Compares addresses: the result must be the very value passed in, not an equal copy, and must
    // differ from it when the amount is zero, unreadable or absent.
    EXPECT_EQ(loyalty_if_nonzero(&value) == &value, counts) << loyalty;
  }
  EXPECT_EQ(loyalty_if_nonzero(nullptr), nullptr);
}

}  // namespace
}  // namespace pos
