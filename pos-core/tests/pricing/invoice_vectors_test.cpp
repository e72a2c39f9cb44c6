// Generated carts checked against make_invoice_vectors.py beside this file,
// which works the same rules out with Python's decimal module.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <test_paths.hpp>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/decimal_print.hpp"

namespace pos {
namespace {

using testing::dec;

// A missing key is recorded as a failure without ending the test. The caller then gets a reference
// to one static null value, so reading goes on without following a null pointer, and the reference
// stays valid after the call.
const JsonValue& at(const JsonValue& value, std::string_view key) {
  static const JsonValue kNull;
  const JsonValue* found = value.find(key);
  EXPECT_TRUE(found) << "missing " << key;
  return found ? *found : kNull;
}

// Decimals are stored in the vectors as JSON strings, so 0.1 reaches dec as text and is not
// rounded through a binary double on the way.
Decimal number(const JsonValue& value) { return dec(value.as_string()); }

std::vector<Decimal> numbers(const JsonValue& value) {
  std::vector<Decimal> out;
  for (const JsonValue& item : value.items()) out.push_back(number(item));
  return out;
}

TaxContext read_context(const JsonValue& value) {
  TaxContext context;
  for (const JsonValue& row : at(value, "taxes").items()) {
    context.taxes.push_back({at(row, "account_head").as_string(), at(row, "description").as_string(),
                             number(at(row, "rate")), at(row, "included_in_print_rate").as_bool()});
  }
  // Rates are nested two deep: an outer name, then an account head, then the rate as text.
  for (const auto& [name, rates] : at(value, "item_rates").members()) {
    for (const auto& [head, rate] : rates.members()) context.item_rates[name][head] = number(rate);
  }
  context.rounding_unit = number(at(value, "rounding_unit"));
  // Precision is a JSON number, unlike the amounts; a value that is not a 64-bit integer is read
  // as 0.
  context.precision = static_cast<std::uint32_t>(at(value, "precision").as_int64().value_or(0));
  context.disable_rounded_total = at(value, "disable_rounded_total").as_bool();
  return context;
}

// [item_tax_template, qty, price_list_rate, discount_percentage, rate]
TaxedLine read_line(const JsonValue& value) {
  // Fields 0 and 4 may be JSON null, which leaves the optional empty. That differs from a rate of
  // "0", which sets a rate of zero. The other three must hold decimal texts.
  const auto& f = value.items();
  TaxedLine line{std::nullopt, number(f[1]), number(f[2]), number(f[3]), std::nullopt};
  if (!f[0].is_null()) line.item_tax_template = f[0].as_string();
  if (!f[4].is_null()) line.rate = number(f[4]);
  return line;
}

// [rate, amount, net_amount, tax_amount, tax_rate, row_taxes]
void expect_line(const LineTaxes& actual, const JsonValue& expected) {
  // EXPECT is used throughout, so one run reports each field that differs. The same check serves
  // whole lines and the parts of a split line.
  const auto& f = expected.items();
  EXPECT_EQ(actual.rate, number(f[0]));
  EXPECT_EQ(actual.amount, number(f[1]));
  EXPECT_EQ(actual.net_amount, number(f[2]));
  EXPECT_EQ(actual.tax_amount, number(f[3]));
  EXPECT_EQ(actual.tax_rate, number(f[4]));
  EXPECT_EQ(actual.row_taxes, numbers(f[5]));
}

void expect_invoice(const InvoiceTaxes& actual, const JsonValue& expected) {
  const auto& lines = at(expected, "lines").items();
  // The sizes must match before the loop indexes both lists. A failed ASSERT leaves just this
  // helper, not the calling test, so the totals below are then skipped while the caller carries
  // on.
  ASSERT_EQ(actual.lines.size(), lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "line " << k);
    expect_line(actual.lines[k], lines[k]);
  }
  EXPECT_EQ(actual.row_totals, numbers(at(expected, "row_totals")));
  EXPECT_EQ(actual.total_qty, number(at(expected, "total_qty")));
  EXPECT_EQ(actual.total, number(at(expected, "total")));
  EXPECT_EQ(actual.net_total, number(at(expected, "net_total")));
  EXPECT_EQ(actual.total_taxes, number(at(expected, "total_taxes")));
  EXPECT_EQ(actual.grand_total, number(at(expected, "grand_total")));
  EXPECT_EQ(actual.rounding_adjustment, number(at(expected, "rounding_adjustment")));
  EXPECT_EQ(actual.rounded_total, number(at(expected, "rounded_total")));

  // [label, rate, taxable, tax]; rates compared as normalised texts.
  const auto& breakdown = at(expected, "breakdown").items();
  ASSERT_EQ(actual.breakdown.size(), breakdown.size());
  for (std::size_t i = 0; i < breakdown.size(); ++i) {
    const auto& f = breakdown[i].items();
    EXPECT_EQ(actual.breakdown[i].label, f[0].as_string());
    // Comparing text also pins how many decimals the rate is written with.
    EXPECT_EQ(actual.breakdown[i].rate.to_string(), f[1].as_string());
    EXPECT_EQ(actual.breakdown[i].taxable, number(f[2]));
    EXPECT_EQ(actual.breakdown[i].tax, number(f[3]));
  }
  // [label, account_head, row, rate, taxable, tax]
  const auto& shares = at(expected, "tax_rows").items();
  ASSERT_EQ(actual.tax_rows.size(), shares.size());
  for (std::size_t i = 0; i < shares.size(); ++i) {
    const auto& f = shares[i].items();
    EXPECT_EQ(actual.tax_rows[i].label, f[0].as_string());
    EXPECT_EQ(actual.tax_rows[i].account_head, f[1].as_string());
    EXPECT_EQ(actual.tax_rows[i].row, f[2].as_uint64().value_or(0));
    EXPECT_EQ(actual.tax_rows[i].rate.to_string(), f[3].as_string());
    EXPECT_EQ(actual.tax_rows[i].taxable, number(f[4]));
    EXPECT_EQ(actual.tax_rows[i].tax, number(f[5]));
  }
}

// The expected object holds either "rates" or "error". The first is looked up with find, because
// its absence is a normal case that at would record as a failure.
void expect_discount(const std::expected<std::vector<Decimal>, BillDiscountError>& actual, const JsonValue& expected) {
  if (const JsonValue* rates = expected.find("rates")) {
    ASSERT_TRUE(actual) << "error " << static_cast<int>(actual.error().kind);
    EXPECT_EQ(*actual, numbers(*rates));
    return;
  }
  ASSERT_FALSE(actual);
  const std::string& error = at(expected, "error").as_string();
  if (error == "line_too_small") {
    EXPECT_EQ(actual.error(), (BillDiscountError{BillDiscountError::Kind::line_too_small,
                                                 at(expected, "line").as_uint64().value_or(0)}));
  } else {
    // Any name other than line_too_small has to be discount_too_large, so an unknown error name in
    // the vectors fails here. For this kind the line number is not compared.
    EXPECT_EQ(error, "discount_too_large");
    EXPECT_EQ(actual.error().kind, BillDiscountError::Kind::discount_too_large);
  }
}

TEST(InvoiceVectors, MatchAnIndependentComputation) {
  const auto path = std::filesystem::path(TOVIRA_TESTS_DIR) / "pricing" / "invoice_vectors.json";
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  std::stringstream text;
  text << file.rdbuf();
  const auto vectors = parse_json(text.str());
  ASSERT_TRUE(vectors) << vectors.error().text();

  const auto& cases = at(*vectors, "cases").items();
  // The lower bound keeps a truncated or nearly empty vectors file from passing.
  ASSERT_GE(cases.size(), 1000u);
  std::size_t split_cases = 0;
  // HasFailure ends the loop after the first failing case, so the output holds the mismatches of
  // one cart. It is also what notices an ASSERT that failed inside a helper, since that does not
  // end this test by itself.
  for (std::size_t n = 0; n < cases.size() && !HasFailure(); ++n) {
    SCOPED_TRACE(::testing::Message() << "case " << n);
    const JsonValue& c = cases[n];
    const TaxContext context = read_context(at(c, "context"));
    std::vector<TaxedLine> lines;
    for (const JsonValue& line : at(c, "lines").items()) lines.push_back(read_line(line));
    std::vector<std::vector<Decimal>> batches;
    for (const JsonValue& quantities : at(c, "batches").items()) batches.push_back(numbers(quantities));
    const JsonValue& expected = at(c, "expected");

    // Without batches the plain calculation is checked; with them, the split one.
    if (batches.empty()) {
      const auto invoice = compute_invoice_taxes(context, lines);
      ASSERT_TRUE(invoice) << invoice.error().message;
      expect_invoice(*invoice, expected);
    } else {
      ++split_cases;
      const auto split = compute_split_invoice_taxes(context, lines, batches);
      ASSERT_TRUE(split) << split.error().message;
      // The split result goes through the same checks as a plain invoice, so splitting is held to
      // the totals in the vectors before its parts are compared one by one.
      expect_invoice(*split, expected);
      const auto& parts = at(expected, "parts").items();
      ASSERT_EQ(split->parts.size(), parts.size());
      for (std::size_t k = 0; k < parts.size(); ++k) {
        ASSERT_EQ(split->parts[k].size(), parts[k].items().size());
        for (std::size_t j = 0; j < parts[k].items().size(); ++j) expect_line(split->parts[k][j], parts[k].items()[j]);
      }
    }
    // Runs for plain and split cases alike, with an empty batches list for the plain ones, so each
    // case needs a "bill_discount" entry.
    expect_discount(distribute_bill_discount(context, lines, batches, number(at(c, "discount"))),
                    at(expected, "bill_discount"));
  }
  // Makes sure the vectors really exercise batches. After an early stop the count may be low and
  // this fails as well; the case named in the earlier trace is the one to look at.
  EXPECT_GT(split_cases, 100u);
}

}  // namespace
}  // namespace pos
