/*
 * Checks the readers that turn command JSON into typed inputs. Objects and positional arrays are
 * both covered, and optional members may be absent or null. Prices and commissions in the admin
 * inputs are read leniently, from text or numbers, and fall back to nothing, while receipt amounts
 * must be strings. The last test lists the messages for input that is refused.
 */
#include "restaurant-core/src/records/inputs/command_inputs.hpp"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

TEST(CommandInputs, ReadsATableForANewTable) {
  const auto table = read_admin_table_input(json(R"({"tableLabel":"T1","floor":"Ground","seats":4})"));
  ASSERT_TRUE(table) << table.error().message;
  // Only label, floor and seats were given; the other four members must come out empty rather than
  // zero or false.
  EXPECT_EQ(*table, (AdminTableInput{std::nullopt, "T1", std::nullopt, "Ground", std::nullopt, 4, std::nullopt}));
  // The array follows the order of the struct's members, with null holding the place of one that
  // is not given.
  const auto positional = read_admin_table_input(json(R"(["T-1","T1",7,"Ground",null,4,true])"));
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ(*positional, (AdminTableInput{"T-1", "T1", 7, "Ground", std::nullopt, 4, true}));
}

TEST(CommandInputs, ReadsAmountsAsTheirText) {
  // A number and a string end up as the same text: 12.5 and "12.5 " both give "12.5", the string
  // with its trailing space trimmed. A null flag reads as not given.
  const auto provider = read_admin_provider_input(
      json(R"({"providerName":"CarrierA","commissionPercent":12.5,"commissionAmount":"12.5 ","enabled":null})"));
  ASSERT_TRUE(provider) << provider.error().message;
  EXPECT_EQ(provider->commission_percent, "12.5");
  EXPECT_EQ(provider->commission_amount, "12.5");
  EXPECT_EQ(provider->enabled, std::nullopt);
  // Blank text and values that are neither string nor number leave the commission empty; the read
  // as a whole must still succeed.
  for (const char* amount : {R"("")", R"("  ")", "null", "true", "[1]"}) {
    const auto read =
        read_admin_provider_input(json(std::string(R"({"providerName":"P","commissionPercent":)") + amount + "}"));
    ASSERT_TRUE(read) << amount;
    EXPECT_EQ(read->commission_percent, std::nullopt) << amount;
  }
  // A number keeps its literal, exponent and trailing zeros included.
  EXPECT_EQ(json_to_text(json("1.50e2")), "150.0");
}

TEST(CommandInputs, ReadsItemPricesLeniently) {
  // The channel key is unknown and ignored. CarrierC has a null price and stays in the map with no
  // value, so a listed provider without a price remains distinct from one that is not listed.
  const auto prices =
      read_admin_item_prices(json(R"({"providers":{"CarrierB":10,"CarrierA":"9.50","CarrierC":null},"channel":"x"})"));
  ASSERT_TRUE(prices) << prices.error().message;
  EXPECT_EQ(*prices,
            (AdminItemPrices{.default_price = std::nullopt,
                             .dine_in = std::nullopt,
                             .takeaway = std::nullopt,
                             .delivery = std::nullopt,
                             .providers = {{"CarrierA", "9.50"}, {"CarrierB", "10"}, {"CarrierC", std::nullopt}}}));
  // A providers value that is not an object gives an empty map and does not fail the read.
  EXPECT_TRUE(read_admin_item_prices(json(R"({"default":"5","providers":["CarrierA"]})"))->providers.empty());
  // By position the second value is the dine-in price, and the number 6 becomes the text "6".
  EXPECT_EQ(read_admin_item_prices(json(R"(["5",6])"))->dine_in, "6");
  // The order type's own name reads as the same member.
  const auto by_type = read_admin_item_prices(json(R"({"dine_in":" 4.50 ","takeaway":4})"));
  ASSERT_TRUE(by_type) << by_type.error().message;
  EXPECT_EQ(by_type->dine_in, "4.50");
  EXPECT_EQ(by_type->takeaway, "4");

  // The prices inside an item follow the same lenient rules, so the number 2 becomes "2".
  const auto item = read_admin_item_input(
      json(R"({"itemName":"Tea","itemGroup":"Drinks","uom":"Nos","prices":{"default":2},"sizes":[{"name":"L"}]})"));
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(item->prices.default_price, "2");
  ASSERT_TRUE(item->sizes);
  EXPECT_EQ(item->sizes->front().name, "L");
  // Null sizes leave the list unset, and an empty prices object is enough to satisfy that member.
  EXPECT_EQ(
      read_admin_item_input(json(R"({"itemName":"Tea","itemGroup":"D","uom":"Nos","prices":{},"sizes":null})"))->sizes,
      std::nullopt);
}

TEST(CommandInputs, ProviderPricesReadAnyValue) {
  using Prices = std::map<std::string, std::optional<std::string>>;
  // Reading provider prices cannot fail, so the rows hold only the expected map and no message.
  const struct {
    std::string providers;
    Prices read;
  } cases[] = {
      {R"({"B":12.5,"A":" 10 ","C":"","D":null,"E":true})",
       {{"A", "10"}, {"B", "12.5"}, {"C", std::nullopt}, {"D", std::nullopt}, {"E", std::nullopt}}},
      {R"({"N":{"x":1},"L":[1],"W":12,"F":12.0})",
       {{"F", "12.0"}, {"L", std::nullopt}, {"N", std::nullopt}, {"W", "12"}}},
      {R"({"b":"1","B":"2"," a ":"3","a":"4"})", {{" a ", "3"}, {"B", "2"}, {"a", "4"}, {"b", "1"}}},
      {"null", {}},
      {"[1,2]", {}},
      {"5", {}},
      {R"("P")", {}},
  };
  // Values are trimmed but names are not: " 10 " becomes "10", while " a " and "a" stay two
  // providers, as do "b" and "B". A number keeps its fraction, so 12.0 gives "12.0" and 12 gives
  // "12". A boolean, list or object as a price keeps the name without a value, and anything but an
  // object in place of the whole map gives an empty one.
  for (const auto& c : cases) EXPECT_EQ(read_provider_prices(json(c.providers)), c.read) << c.providers;
  EXPECT_TRUE(read_admin_item_prices(json(R"({"default":"1"})"))->providers.empty());
}

TEST(CommandInputs, ReadsTheOtherInputs) {
  const auto receipt = read_receipt_input(json(
      R"({"customerKey":"C1","modeOfPayment":"Cash","amount":"10","invoices":["S1","S2"],"advanceConfirmed":true})"));
  ASSERT_TRUE(receipt) << receipt.error().message;
  EXPECT_EQ(receipt->invoices, (std::vector<std::string>{"S1", "S2"}));
  EXPECT_TRUE(receipt->advance_confirmed);
  EXPECT_EQ(receipt->reference, std::nullopt);

  // With only the three required members given, the settled flag is false and the approvals are
  // empty.
  const auto cancel = read_cancel_input(json(R"({"billKey":"B1","reason":"Wrong","clientRef":"r1"})"));
  ASSERT_TRUE(cancel) << cancel.error().message;
  EXPECT_FALSE(cancel->refund_settled);
  EXPECT_TRUE(cancel->approvals.empty());

  const auto expense = read_expense_input(
      json(R"({"modeOfPayment":"Cash","lines":[{"category":"Gas","amount":"3"}],"withVat":true,"tax":"0.45"})"));
  ASSERT_TRUE(expense) << expense.error().message;
  // Checked with an assertion that ends the test, because the next line indexes the first element.
  ASSERT_EQ(expense->lines.size(), 1U);
  EXPECT_EQ(expense->lines[0].category, "Gas");
  EXPECT_TRUE(expense->with_vat);

  const auto report = read_sales_report_input(json(R"({"dateFrom":"2026-01-01","print":"items"})"));
  ASSERT_TRUE(report) << report.error().message;
  // The text "items" is turned into the enum value; a null print, tried below, leaves the choice
  // unset.
  EXPECT_EQ(report->print, SalesReportKind::items);
  EXPECT_EQ(report->date_to, std::nullopt);
  EXPECT_EQ(read_sales_report_input(json(R"({"print":null})"))->print, std::nullopt);

  // One element is enough for the array form, since the two after it are optional.
  EXPECT_EQ(read_item_image_input(json(R"(["I1"])")), (ItemImageInput{"I1", std::nullopt, std::nullopt}));
}

TEST(CommandInputs, RefusesMalformedInputs) {
  // The rows call several different readers, so each stores the message it got while the table is
  // built, and the loop only compares text.
  const struct {
    std::string found;
    std::string message;
  } cases[] = {
      {failure_message(read_admin_table_input(json(R"({"tableLabel":"T1","floor":"G"})"))), "missing field `seats`"},
      {failure_message(read_admin_table_input(json(R"({"tableLabel":"T1","floor":"G","seats":"4"})"))),
       R"(invalid type: string "4", expected i64)"},
      {failure_message(read_admin_table_input(json(R"({"tableLabel":"T1","floor":"G","seats":4,"tableNumber":1.5})"))),
       "invalid type: floating point `1.5`, expected i64"},
      {failure_message(read_admin_item_prices(json(R"({"default":"1","default":"2"})"))), "duplicate field `default`"},
      {failure_message(read_admin_item_prices(json(R"({"dine_in":"1","dineIn":"2"})"))), "duplicate field `dineIn`"},
      {failure_message(read_admin_item_prices(json(R"([1,2,3,4,{},5])"))),
       "invalid length 6, expected fewer elements in array"},
      {failure_message(read_admin_item_prices(json(R"("5")"))),
       R"(invalid type: string "5", expected struct AdminItemPrices)"},
      {failure_message(read_receipt_input(json(R"({"customerKey":"C1","modeOfPayment":"Cash","amount":10})"))),
       "invalid type: integer `10`, expected a string"},
      {failure_message(
           read_receipt_input(json(R"({"customerKey":"C1","modeOfPayment":"Cash","amount":"1","invoices":["A",1]})"))),
       "invalid type: integer `1`, expected a string"},
      {failure_message(read_cancel_input(json(R"({"billKey":"B1","reason":"R"})"))), "missing field `clientRef`"},
      {failure_message(read_expense_input(json(R"({"lines":[]})"))), "missing field `modeOfPayment`"},
      {failure_message(read_item_image_input(json("[]"))),
       "invalid length 0, expected struct ItemImageInput with 3 elements"},
  };
  // The two spellings dine_in and dineIn name one member, so giving both counts as a duplicate and
  // is reported as dineIn. Leniency ends at the prices: a seat count of "4" is refused as text,
  // and a receipt amount of 10 is refused as a number. A price array may hold five values at most,
  // which is why the one with six fails.
  for (const auto& c : cases) EXPECT_EQ(c.found, c.message);
}

}  // namespace
}  // namespace restaurant
