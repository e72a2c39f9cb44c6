/*
 * Checks reading open invoice rows and turning them into the form that is stored, with a key and
 * amounts in minor units. A row is read first and then passed to `open_invoice_to_store` with the
 * number of decimals. That gives an error for an amount that does not fit, or an empty optional
 * for a row that has nothing to be keyed by.
 */
#include "pos-core/src/records/erp/open_invoice.hpp"

#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {
namespace {

JsonValue json(std::string_view text) { return parse_json(text).value(); }

TEST(OpenInvoiceRow, EmptyObjectReadsDefaultsAndHasNoKey) {
  const auto row = read_open_invoice_row(json("{}"));
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, OpenInvoiceRow{});
  // With neither a name nor a local id there is no key, which is a success holding nothing rather
  // than an error.
  EXPECT_EQ(open_invoice_to_store(*row, 2).value(), std::nullopt);
}

TEST(OpenInvoiceRow, Pending) {
  const struct {
    std::string_view member;
    bool pending;
  } cases[] = {{R"("yes")", true}, {R"("Y")", false}, {"1", true}, {"null", false}};
  for (const auto& c : cases) {
    const auto row = read_json_text(std::string(R"({"pending":)") + std::string(c.member) + "}", read_open_invoice_row);
    ASSERT_TRUE(row) << c.member;
    EXPECT_EQ(row->pending, c.pending) << c.member;
  }
}

TEST(OpenInvoiceRow, StoredKeyNameAndMinorUnits) {
  // The name is preferred as key, with "local:" plus the local id as the fallback. A pending row
  // uses its name as key but stores no name. Halves round to the even neighbour: 12.345 is 1234.5
  // minor units and gives 1234, while 12.355 is 1235.5 and gives 1236.
  const struct {
    std::string_view text;
    std::string key;
    std::optional<std::string> name;
    std::int64_t outstanding;
  } cases[] = {
      {R"({"name":"SINV-1","pending":true,"outstanding":"12.345"})", "SINV-1", std::nullopt, 1234},
      {R"({"local_id":"abc","outstanding":"12.355"})", "local:abc", std::nullopt, 1236},
      {R"({"name":"SINV-2","local_id":"abc","outstanding":5})", "SINV-2", "SINV-2", 500},
  };
  for (const auto& c : cases) {
    const auto row = read_open_invoice_row(json(c.text));
    ASSERT_TRUE(row) << c.text;
    const auto stored = open_invoice_to_store(*row, 2);
    // Two layers are checked: that the conversion succeeded, and that it produced a row.
    ASSERT_TRUE(stored && *stored) << c.text;
    EXPECT_EQ((*stored)->key, c.key) << c.text;
    EXPECT_EQ((*stored)->name, c.name) << c.text;
    EXPECT_EQ((*stored)->outstanding_minor, c.outstanding) << c.text;
  }
  // 1e20 with two decimals is 1e22 minor units, far beyond a 64-bit integer, so the conversion has
  // to refuse it.
  const auto huge = read_open_invoice_row(json(R"({"name":"S","grand_total":"1e20"})"));
  EXPECT_EQ(open_invoice_to_store(*huge, 2).error(), CoreError::validation("amount out of range"));
}

TEST(OpenInvoiceRow, ListRefusals) {
  // One bad row refuses the entire list, and unlike the facade's call at the end, this reader does
  // not accept null as a list.
  const struct {
    std::string_view text, error;
  } cases[] = {
      {R"([{"name":"A"},{"outstanding":"abc"}])", R"(invalid decimal: "abc")"},
      {R"({"name":"A"})", "invalid type: map, expected a sequence"},
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"(["A"])", R"(invalid type: string "A", expected struct OpenInvoiceRow)"},
  };
  for (const auto& c : cases) {
    const auto rows = read_open_invoice_rows(json(c.text));
    ASSERT_FALSE(rows) << c.text;
    EXPECT_EQ(rows.error().message, c.error) << c.text;
  }
  std::string many = "[";
  // The `<=` makes one row more than the limit, 1001 in all.
  for (std::size_t i = 0; i <= kMaxOpenInvoiceRows; ++i) many += i == 0 ? "{}" : ",{}";
  many += "]";
  EXPECT_EQ(read_open_invoice_rows(json(many)).error().message, "invalid length 1001, expected at most 1000 elements");
  // The facade takes a null list as no bills.
  EXPECT_EQ(null_as_empty_list(json("null"), read_open_invoice_row).value(), std::vector<OpenInvoiceRow>{});
}

}  // namespace
}  // namespace pos
