/*
 * Checks the texts that bills and receipts are built from: the company's labels in two languages,
 * the header blocks, amounts kept as text, order type names and the tax note. The labels come
 * first, since company_print_labels turns the company's settings into the PrintLabels that the
 * header and the tax note then take as input. Most expectations concern what happens to blank,
 * padded or missing text.
 */
#include "restaurant-core/src/printing/print_labels.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

using pos::LayoutBlock;
using pos::LayoutCentered;
using pos::LayoutHeading;

LayoutCentered centered(std::string text, std::optional<std::string> second = std::nullopt) {
  return {.text = std::move(text), .second_text = std::move(second)};
}

// The company name is expected as a large, bold heading, unlike the plain centered lines below it.
LayoutHeading company_heading(std::string text, std::optional<std::string> second = std::nullopt) {
  return {.text = std::move(text), .second_text = std::move(second), .large = true, .bold = true};
}

TEST(CompanyPrintLabels, TheCompanysTrimmedTextsElseTheDefaultsInBothLanguages) {
  pos::PrintCompany plain;
  // A blank text counts as not given, so the default "Tax" is expected and not a space.
  plain.tax_name = " ";
  plain.invoice_title = "Tax Invoice";
  EXPECT_EQ(company_print_labels(plain), (PrintLabels{.tax = {"Tax", "الضريبة"},
                                                      .tax_id = {"Tax ID", "الرقم الضريبي"},
                                                      .invoice_title = {"Tax Invoice", "فاتورة"},
                                                      .receipt_title = {"Tax Invoice", "فاتورة"}}));

  // Each language falls back by itself: tax_id_label is the company's own, while its blank Arabic
  // partner becomes the default. No Arabic receipt title is set, and the Arabic invoice title is
  // expected in its place.
  pos::PrintCompany own;
  own.tax_name = " VAT ";
  own.tax_name_ar = " ضريبة القيمة المضافة ";
  own.tax_id_label = "VAT No.";
  own.tax_id_label_ar = "  ";
  own.invoice_title = "Invoice";
  own.invoice_title_ar = "فاتورة ضريبية";
  own.receipt_title = "Receipt";
  EXPECT_EQ(company_print_labels(own), (PrintLabels{.tax = {"VAT", "ضريبة القيمة المضافة"},
                                                    .tax_id = {"VAT No.", "الرقم الضريبي"},
                                                    .invoice_title = {"Invoice", "فاتورة ضريبية"},
                                                    .receipt_title = {"Receipt", "فاتورة ضريبية"}}));
}

TEST(BillHeaderBlocks, NameAddressPhoneTaxNumberAndRegistrationEachOnlyWhenGiven) {
  pos::PrintCompany company;
  company.company_name = "Olive Grill LLC";
  company.company_name_ar = " زيتون ";
  company.address_lines = {"12 Harbour St", " Amman "};
  company.phone = "  +962 6 555 0101 ";
  company.tax_id = " 300123 ";
  company.cr_number = "CR-77";
  company.tax_id_label = "VAT No.";
  PrintLabels labels = company_print_labels(company);

  // Starts with a block already in the list, to show that the header is added after it and
  // replaces nothing.
  std::vector<LayoutBlock> blocks = {pos::LayoutRule{}};
  bill_header_blocks(blocks, company, labels);
  // Phone, tax number and Arabic name are trimmed, but address lines go out as they are, so "
  // Amman " keeps its spaces. The tax number line uses the label from labels, once per language.
  EXPECT_EQ(blocks, (std::vector<LayoutBlock>{
                        pos::LayoutRule{},
                        company_heading("Olive Grill LLC", "زيتون"),
                        centered("12 Harbour St"),
                        centered(" Amman "),
                        centered("+962 6 555 0101"),
                        centered("VAT No.: 300123", "الرقم الضريبي: 300123"),
                        centered("CR No.: CR-77", "السجل التجاري: CR-77"),
                    }));

  pos::PrintCompany bare;
  bare.company_name = "Olive";
  bare.company_name_ar = " ";
  bare.phone = " ";
  bare.tax_id = "";
  // Needed because bill_header_blocks appends: the first company's blocks would otherwise still be
  // in the list.
  blocks.clear();
  bill_header_blocks(blocks, bare, company_print_labels(bare));
  // The blank phone, the empty tax number and the unset fields add no line, and the blank Arabic
  // name leaves the heading without a second text.
  EXPECT_EQ(blocks, (std::vector<LayoutBlock>{company_heading("Olive")}));
}

TEST(AmountTexts, ZeroNegatedPaddedAndQuantityForms) {
  // Amounts are handled as text, so decimals survive: "1.555" padded to 2 stays "1.555", as
  // padding adds digits but cuts none. Negating leaves zero, text that is no number and amounts
  // already negative as they stand, which is why " -3 " even keeps its spaces, while "+5" becomes
  // "-5". Padding drops the sign of "-0.000", and the quantity form drops trailing zeros, so
  // "2.000" gives "2". Text that is no number counts as zero.
  const struct {
    std::string text;
    bool zero;
    std::string negated;
    std::string padded;  // to 2 decimals
    std::string quantity;
  } cases[] = {
      {"12.50", false, "-12.50", "12.50", "12.5"},
      {"-3", false, "-3", "-3.00", "-3"},
      {"0.00", true, "0.00", "0.00", "0"},
      {"-0.000", true, "-0.000", "0.000", "0"},
      {" 12.50 ", false, "-12.50", "12.50", "12.5"},
      {"+5", false, "-5", "5.00", "5"},
      {" -3 ", false, " -3 ", "-3.00", "-3"},
      {"1.5", false, "-1.5", "1.50", "1.5"},
      {"1.555", false, "-1.555", "1.555", "1.555"},
      {"2.000", false, "-2.000", "2.000", "2"},
      {"abc", true, "abc", "abc", "abc"},
      {"", true, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(amount_text_is_zero(c.text), c.zero);
    EXPECT_EQ(negated_amount_text(c.text), c.negated);
    EXPECT_EQ(pad_decimals(c.text, 2), c.padded);
    EXPECT_EQ(quantity_text(c.text), c.quantity);
  }
  // With no decimals wanted, no decimal point is added either.
  EXPECT_EQ(pad_decimals("7", 0), "7");
  EXPECT_EQ(pad_decimals("7", 3), "7.000");
}

TEST(OrderTypeLabel, ADisplayLabelWinsElseTheTypesOwnLabel) {
  // A display label is trimmed and replaces the type's label in both languages: "QR" has an Arabic
  // form, "Terrace" has none and must not borrow that of dine_in. A blank one is ignored. An
  // unknown type such as catering becomes "Other" and its raw name is not shown.
  const struct {
    std::string type;
    std::optional<std::string> display;
    BilingualText expected;
  } cases[] = {
      {"delivery", "QR", {"QR", "طلبات QR"}},
      {"delivery", " QR ", {"QR", "طلبات QR"}},
      {"dine_in", " Terrace ", {"Terrace", std::nullopt}},
      {"delivery", "  ", {"Delivery", "توصيل"}},
      {"dine_in", std::nullopt, {"Dine-in", "محلي"}},
      {"takeaway", std::nullopt, {"Takeaway", "سفري"}},
      {"quick_sale", std::nullopt, {"Quick sale", "بيع سريع"}},
      {"catering", std::nullopt, {"Other", "أخرى"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + "/" + c.display.value_or("-"));
    EXPECT_EQ(order_type_label(c.type, c.display), c.expected);
  }
}

TEST(PricesTaxNote, NamesTheTaxLabelInEachLanguage) {
  pos::PrintCompany company;
  // Only the English tax name is set, so the Arabic notes must contain the default Arabic word for
  // tax.
  company.tax_name = "VAT";
  const PrintLabels labels = company_print_labels(company);
  EXPECT_EQ(prices_tax_note(labels, true), (BilingualText{"Prices include VAT", "الأسعار شاملة الضريبة"}));
  EXPECT_EQ(prices_tax_note(labels, false), (BilingualText{"Prices exclude VAT", "الأسعار غير شاملة الضريبة"}));
}

}  // namespace
}  // namespace restaurant
