/*
 * Checks the readers for items and item prices on JSON text, comparing fields on success and exact
 * messages on refusal. An item carries two nested lists, barcodes and units, and a bad row in
 * either one refuses the whole item. Flags accept a few fixed spellings, decimals must be well
 * formed, and the barcode list has an upper limit. Both readers pass over a null or absent
 * optional value but insist on their key members.
 */
#include "pos-core/src/records/masters/item_record.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"

namespace pos {
namespace {

// Gives back an error in both cases, so a caller can read its message without checking first. A
// successful read yields a phrase that no expected message equals.
template <class T>
JsonError failure(const JsonResult<T>& result) {
  return result ? JsonError{"(read without failure)"} : result.error();
}

// A failed read is reported here and replaced by an empty record, so the caller has something to
// inspect. Callers that index into a list should check its size first.
ItemRecord item(std::string_view text) {
  auto read = read_json_text(text, read_item_record);
  EXPECT_TRUE(read) << text << ": " << failure(read).text();
  return read ? *read : ItemRecord{};
}

TEST(ItemRecordReader, ReadsEveryFieldAndItsDefaults) {
  // The four flags are sent as 1, "yes", true and "True", and all must read as on. The second
  // barcode row is an array with one element, which leaves its unit unset. Barcode and brand keep
  // their spaces, and the factor keeps its scale as "12.000".
  const auto full = item(
      R"({"item_code":"ESP","item_name":"Espresso","item_name_ar":"إسبريسو","item_group":"Coffee",)"
      R"("stock_uom":"Cup","is_stock_item":1,"disabled":"yes","item_tax_template":"VAT 16","brand":" Lavo ",)"
      R"("barcodes":[{"barcode":" 123 ","uom":"Box"},["456"]],"uoms":[{"uom":"Box","conversion_factor":"12.000"}],)"
      R"("modified":"2026-12-01 10:00:00.123","has_batch_no":true,"has_expiry_date":"True","tax_code":"0901",)"
      R"("extra":{"ignored":true}})");
  EXPECT_EQ(full.item_code, "ESP");
  EXPECT_EQ(full.item_name_ar, "إسبريسو");
  EXPECT_TRUE(full.is_stock_item && full.disabled && full.has_batch_no && full.has_expiry_date);
  EXPECT_EQ(full.brand, " Lavo ");
  ASSERT_EQ(full.barcodes.size(), 2u);
  EXPECT_EQ(full.barcodes[0].barcode, " 123 ");
  EXPECT_EQ(full.barcodes[0].uom, "Box");
  EXPECT_EQ(full.barcodes[1].uom, std::nullopt);
  ASSERT_EQ(full.uoms.size(), 1u);
  EXPECT_EQ(full.uoms[0].conversion_factor.to_string(), "12.000");
  EXPECT_EQ(full.modified, "2026-12-01 10:00:00.123");

  // Null is accepted for the code and for the list: the code becomes empty text and the list has
  // no rows.
  const auto bare = item(R"({"item_code":null,"barcodes":null})");
  EXPECT_EQ(bare.item_code, "");
  EXPECT_EQ(bare.item_name, "");
  EXPECT_EQ(bare.stock_uom, "");
  EXPECT_FALSE(bare.is_stock_item || bare.disabled || bare.has_batch_no || bare.has_expiry_date);
  EXPECT_TRUE(bare.barcodes.empty() && bare.uoms.empty());
  EXPECT_EQ(bare.brand, std::nullopt);
  // A unit row without a factor gets 0, not 1, so code that multiplies or divides by it must allow
  // for zero.
  EXPECT_EQ(item(R"({"item_code":"A","uoms":[{"uom":"Box"}]})").uoms[0].conversion_factor.to_string(), "0");
}

// Spelling is matched by exact letter case: "yes" and "True" are on, while "Yes" and "TRUE" read
// as off without an error.
TEST(ItemRecordReader, Flags) {
  const struct {
    std::string_view value;
    bool stock;
  } cases[] = {{R"("yes")", true}, {R"("Yes")", false}, {"1", true},          {"0", false},
               {"null", false},    {R"("True")", true}, {R"("TRUE")", false}, {R"("no")", false}};
  for (const auto& c : cases) {
    // In a format string {{ and }} stand for single braces, so only the inner {} is replaced by
    // the value.
    EXPECT_EQ(item(fmt::format(R"({{"item_code":"A","is_stock_item":{}}})", c.value)).is_stock_item, c.stock)
        << c.value;
  }
}

TEST(ItemRecordReader, Refusals) {
  std::string many = R"({"item_code":"A","barcodes":[)";
  // The loop includes kMaxItemRows itself, so it writes one row more than allowed: 1001 against a
  // limit of 1000. The first row goes without a leading comma to keep the JSON valid.
  for (std::size_t i = 0; i <= kMaxItemRows; ++i) many += i == 0 ? R"({"barcode":"1"})" : R"(,{"barcode":"1"})";
  many += "]}";
  // The cases hold views, and the last one points into `many`, which must therefore stay alive and
  // unchanged until the loop is done.
  const struct {
    std::string_view text, message;
  } cases[] = {
      {R"({"item_name":"Tea"})", "missing field `item_code`"},
      {R"("TEA")", "invalid type: string \"TEA\", expected struct ItemRecord"},
      {R"({"item_code":"A","barcodes":"123"})", "invalid type: string \"123\", expected a sequence"},
      {R"({"item_code":"A","uoms":{}})", "invalid type: map, expected a sequence"},
      {R"({"item_code":"A","barcodes":[{"uom":"Box"}]})", "missing field `barcode`"},
      {R"({"item_code":"A","barcodes":[5]})", "invalid type: integer `5`, expected struct BarcodeRow"},
      {R"({"item_code":"A","uoms":[true]})", "invalid type: boolean `true`, expected struct UomRow"},
      {R"({"item_code":"A","uoms":[{"conversion_factor":2}]})", "missing field `uom`"},
      {R"({"item_code":"A","uoms":[{"uom":"Box","conversion_factor":"12,5"}]})", "invalid decimal: \"12,5\""},
      {R"({"item_code":"A","item_code":"B"})", "duplicate field `item_code`"},
      {many, "invalid length 1001, expected at most 1000 barcodes"},
  };
  for (const auto& c : cases) {
    // Only the first 80 characters are printed, since the oversized barcode case would flood the
    // output.
    EXPECT_EQ(failure(read_json_text(c.text, read_item_record)).message, c.message) << c.text.substr(0, 80);
  }
}

TEST(ItemPriceRecordReader, ReadsTheRateAndRefuses) {
  const struct {
    std::string_view rate, read;
  } rates[] = {{R"("12.50")", "12.50"}, {"null", "0"}, {"12.345", "12.345"}, {R"("1e2")", "100"}};
  // Both sides are normalised before comparing, because "1e2" and "100" are the same rate written
  // differently. The expected text is parsed without a check, so it must be a valid decimal.
  for (const auto& c : rates) {
    const auto price = read_json_text(fmt::format(R"({{"name":"P1","item_code":"A","price_list_rate":{}}})", c.rate),
                                      read_item_price_record);
    ASSERT_TRUE(price) << c.rate;
    EXPECT_EQ(price->price_list_rate.to_normalized_string(), Decimal::parse(c.read)->to_normalized_string());
  }

  const struct {
    std::string_view text, message;
  } refusals[] = {
      {R"({"item_code":"A"})", "missing field `name`"},
      {R"({"name":"P","item_code":"A","price_list_rate":"12,5"})", "invalid decimal: \"12,5\""},
      {"7", "invalid type: integer `7`, expected struct ItemPriceRecord"},
  };
  // A rate with a decimal comma, such as "12,5", is an error and is neither cut to 12 nor read as
  // 0.
  for (const auto& c : refusals) EXPECT_EQ(failure(read_json_text(c.text, read_item_price_record)).message, c.message);
}

}  // namespace
}  // namespace pos
