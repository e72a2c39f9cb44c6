/*
 * Pins how a company record is read from JSON: a missing name key fails it, odd text values are
 * converted or blanked, and address lines are held to their type. The inputs go through read_both
 * with read_bootstrap_company; the local read_ok unwraps a success, and failure supplies the
 * message of an expected error.
 */
#include "pos-core/src/records/bootstrap/company.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/records/bootstrap/read_both.hpp"

namespace pos {
namespace {

using testing::failure;
using testing::read_both;
using testing::read_ok;

// On a failed read the test is marked failed but goes on with a default company, so later checks
// in the same test still run.
BootstrapCompany read_ok(std::string_view text) {
  auto read = read_both(text, read_bootstrap_company);
  EXPECT_TRUE(read) << read.error().text() << "\n" << text;
  return read.value_or(BootstrapCompany{});
}

// The name key must be present, but its value may be null.
TEST(Company, OnlyTheNameIsRequired) {
  BootstrapCompany only_name;
  only_name.name = "Tovira Foods";
  EXPECT_EQ(read_ok(R"({"name":"Tovira Foods"})"), only_name);
  EXPECT_EQ(read_ok(R"({"name":null,"logo":"/files/logo.png"})"), BootstrapCompany{});
  EXPECT_EQ(failure(read_both("{}", read_bootstrap_company)).message, "missing field `name`");
}

TEST(Company, TextsReadLeniently) {
  const BootstrapCompany c = read_ok(R"({
    "name": "Tovira Foods", "company_name": " ", "tax_id": 300123456700003, "phone": true,
    "country": {"name": "Jordan"}, "email": ["a@b.example"], "cr_number": 1.50,
    "invoice_title": "   ", "receipt_title": "  Receipt  ", "company_name_ar": "\u00a0"})");
  // A blank text becomes empty here, while the blank invoice_title below becomes nullopt.
  EXPECT_EQ(c.company_name, "");
  EXPECT_EQ(c.tax_id, "300123456700003");
  EXPECT_EQ(c.phone, "true");
  EXPECT_EQ(c.country, std::nullopt);
  EXPECT_EQ(c.email, std::nullopt);
  // The number is written out from its value, so 1.50 loses its trailing zero.
  EXPECT_EQ(c.cr_number, "1.5");
  EXPECT_EQ(c.invoice_title, std::nullopt);
  EXPECT_EQ(c.receipt_title, "  Receipt  ");
  EXPECT_EQ(c.company_name_ar, std::nullopt);  // a no-break space is blank too
}

// Null stands for no lines, and kept lines are neither trimmed nor dropped when empty. One item of
// the wrong type fails the whole company.
TEST(Company, AddressLinesAreStrict) {
  EXPECT_EQ(read_ok(R"({"name":"C","address_lines":null})").address_lines, std::vector<std::string>{});
  EXPECT_EQ(read_ok(R"({"name":"C","address_lines":[" 12 Rainbow St ",""]})").address_lines,
            (std::vector<std::string>{" 12 Rainbow St ", ""}));

  const struct {
    std::string_view text, error;
  } cases[] = {
      {R"({"name":"C","address_lines":"12 Rainbow St"})",
       R"(invalid type: string "12 Rainbow St", expected a sequence)"},
      {R"({"name":"C","address_lines":["12 Rainbow St",11183]})", "invalid type: integer `11183`, expected a string"},
      {R"({"name":"C","name":"D"})", "duplicate field `name`"},
      {"null", "invalid type: null, expected struct BootstrapCompany"},
      {R"("Tovira Foods")", R"(invalid type: string "Tovira Foods", expected struct BootstrapCompany)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(read_both(c.text, read_bootstrap_company)).message, c.error) << c.text;
}

}  // namespace
}  // namespace pos
