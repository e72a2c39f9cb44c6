/*
 * Checks how PrintCompany::from_bootstrap turns a profile's company texts and tax rows into the
 * names, titles and QR choice that go on paper. The tests fill a BootstrapCompany through
 * company_with, wrap it in a Bootstrap with with_company, convert it and compare the result.
 * Together they pin down which texts are trimmed, which blank ones fall back to another text, and
 * what makes the print bilingual.
 */
#include "pos-core/src/receipt/print_company.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

// A company named TC-01 with the texts `fill` sets.
template <class Fill>
BootstrapCompany company_with(Fill fill) {
  BootstrapCompany company;
  // Set before fill runs, so a test may overwrite it, and a test that sets nothing still has the
  // name that company_name falls back to.
  company.name = "TC-01";
  fill(company);
  return company;
}

Bootstrap with_company(BootstrapCompany company, std::vector<BootstrapTax> taxes = {}) {
  Bootstrap bootstrap;
  bootstrap.company = std::move(company);
  bootstrap.taxes = std::move(taxes);
  return bootstrap;
}

TEST(PrintCompany, DefaultsOfACompanyWithOnlyItsName) {
  const PrintCompany company = PrintCompany::from_bootstrap(with_company(company_with([](auto&) {})));
  PrintCompany expected;
  expected.name = "TC-01";
  expected.company_name = "TC-01";
  expected.tax_name = "Tax";
  expected.tax_id_label = "Tax ID";
  expected.invoice_title = "Tax Invoice";
  expected.credit_note_title = "Credit Note";
  // No receipt title is given, so the receipt takes the invoice title; the credit note pair below
  // works the same way.
  expected.receipt_title = "Tax Invoice";
  expected.receipt_credit_note_title = "Credit Note";
  EXPECT_EQ(company, expected);
  EXPECT_FALSE(company.has_arabic_text());
}

TEST(PrintCompany, TextsTrimmedWhereTheyFallBackAndKeptWhereTheyPrintAsStored) {
  const PrintCompany company = PrintCompany::from_bootstrap(with_company(company_with([](BootstrapCompany& c) {
    // A company name of blanks is kept as it is. Only an absent one is replaced by the name, as
    // the test above shows with "TC-01".
    c.company_name = "  ";
    c.company_name_ar = " توفيرا ";
    c.tax_id = " 300 ";
    c.address_lines = {" 1 Main St "};
    c.phone = " 06 ";
    c.country = " Jordan ";
    c.tax_name = " GST ";
    c.tax_id_label = " TRN ";
    c.invoice_title = " Bill ";
    c.invoice_title_ar = " فاتورة ";
    c.credit_note_title = " Refund ";
    c.credit_note_title_ar = " إشعار ";
    // Whitespace alone counts as not given, so receipt_title becomes the trimmed invoice title,
    // "Bill". The Arabic receipt title is not set at all and takes the Arabic invoice title in the
    // same way.
    c.receipt_title = " \t ";
    // A text of its own wins over the Arabic credit note title set above.
    c.receipt_credit_note_title_ar = " مرتجع ";
    c.tax_code_label = " Code ";
  })));
  EXPECT_EQ(company.company_name, "  ");
  EXPECT_EQ(company.company_name_ar, " توفيرا ");
  EXPECT_EQ(company.tax_id, " 300 ");
  EXPECT_EQ(company.address_lines, std::vector<std::string>{" 1 Main St "});
  EXPECT_EQ(company.phone, " 06 ");
  EXPECT_EQ(company.country, "Jordan");
  EXPECT_EQ(company.tax_name, "GST");
  EXPECT_EQ(company.tax_id_label, "TRN");
  EXPECT_EQ(company.invoice_title, "Bill");
  EXPECT_EQ(company.receipt_title, "Bill");
  EXPECT_EQ(company.receipt_title_ar, "فاتورة");
  EXPECT_EQ(company.receipt_credit_note_title, "Refund");
  EXPECT_EQ(company.receipt_credit_note_title_ar, "مرتجع");
  EXPECT_EQ(company.tax_code_label, "Code");
}

TEST(PrintCompany, ReceiptQrChoice) {
  // The text is trimmed but compared with its case: " none\t" is recognised, while "ZATCA_TLV" and
  // the unknown "link" give Default, just like an absent value.
  const std::vector<std::pair<std::optional<std::string>, ReceiptQrChoice>> cases = {
      {" zatca_tlv ", ReceiptQrChoice::Zatca}, {"none", ReceiptQrChoice::None},
      {" none\t", ReceiptQrChoice::None},      {"ZATCA_TLV", ReceiptQrChoice::Default},
      {"link", ReceiptQrChoice::Default},      {std::nullopt, ReceiptQrChoice::Default},
  };
  for (const auto& [text, choice] : cases) {
    EXPECT_EQ(PrintCompany::from_bootstrap(with_company(company_with([&](BootstrapCompany& c) {
                c.receipt_qr = text;
              }))).receipt_qr,
              choice)
        << text.value_or("absent");
  }
}

TEST(PrintCompany, BlankTaxNameComesFromTheTaxRows) {
  const auto tax = [](std::int64_t idx, std::string description, std::string account_head) {
    BootstrapTax row;
    row.idx = idx;
    row.charge_type = "On Net Total";
    row.account_head = std::move(account_head);
    row.description = std::move(description);
    return row;
  };
  struct Case {
    std::string_view name;
    std::vector<BootstrapTax> taxes;
    std::string tax_name;
  };
  // A trailing rate is cut from the description, so "VAT 15%" gives "VAT". "15% VAT" gives
  // nothing, and the account head is used without its " - C1" ending. Rows are tried by idx, not
  // list position, until one gives a name; "Tax" is the last resort.
  const std::vector<Case> cases = {
      {"description", {tax(1, "VAT 15%", "Output VAT - C1")}, "VAT"},
      {"account head", {tax(1, "15% VAT", "Output VAT - C1")}, "Output VAT"},
      {"neither", {tax(1, "15%", "5 - C1")}, "Tax"},
      {"no rows", {}, "Tax"},
      {"lowest idx first", {tax(2, "Service 10%", ""), tax(1, "VAT 15%", "")}, "VAT"},
      {"equal idx in list order", {tax(1, "Service 10%", ""), tax(1, "VAT 15%", "")}, "Service"},
      {"a row giving nothing is passed", {tax(1, "10%", "- x"), tax(2, "", "Sales Tax @ 5")}, "Sales Tax"},
  };
  for (const Case& c : cases) {
    // The blank tax_name is what sends the conversion to the tax rows. Inside the lambda, c is the
    // company and hides the loop's case.
    EXPECT_EQ(PrintCompany::from_bootstrap(
                  with_company(company_with([](BootstrapCompany& c) { c.tax_name = "  "; }), c.taxes))
                  .tax_name,
              c.tax_name)
        << c.name;
  }
}

TEST(PrintCompany, BothLanguagesWhenAnArabicNameTaxNameOrTitleIsGiven) {
  struct Case {
    std::string_view name;
    BootstrapCompany company;
    bool arabic;
  };
  // Only some Arabic texts switch the second language on. A lone tax ID label or credit note title
  // does not, even though it is filled in.
  const std::vector<Case> cases = {
      {"company name", company_with([](BootstrapCompany& c) { c.company_name_ar = "توفيرا"; }), true},
      {"tax name", company_with([](BootstrapCompany& c) { c.tax_name_ar = "ضريبة"; }), true},
      {"invoice title", company_with([](BootstrapCompany& c) { c.invoice_title_ar = "فاتورة"; }), true},
      {"receipt title", company_with([](BootstrapCompany& c) { c.receipt_title_ar = "إيصال"; }), true},
      {"tax id label alone", company_with([](BootstrapCompany& c) { c.tax_id_label_ar = "الرقم"; }), false},
      {"credit note title alone", company_with([](BootstrapCompany& c) { c.credit_note_title_ar = "إشعار"; }), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintCompany::from_bootstrap(with_company(c.company)).has_arabic_text(), c.arabic) << c.name;
  }
}

}  // namespace
}  // namespace pos
