/*
 * Turns the outlet profile's company block into the texts a printed document shows. Most optional
 * texts go through trimmed_or_none, and the missing first-language ones then take a fixed English
 * default or a value worked out earlier in the same pass. That makes the order of assignments in
 * from_bootstrap matter: the receipt titles fall back to the invoice and credit note titles
 * already settled in the result.
 */
#include "pos-core/src/receipt/print_company.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/pricing/domain.hpp"

namespace pos {

namespace {

std::string trimmed_or(const std::optional<std::string>& text, std::string fallback) {
  return trimmed_or_none(text).value_or(std::move(fallback));
}

// The first tax row, in ascending idx (ties keep their order), whose
// description or account head names a tax before its rate or suffix.
std::string tax_name_from_rows(const std::vector<BootstrapTax>& taxes) {
  // Pointers are sorted rather than rows, so the profile's own list stays in its order and no row
  // is copied.
  std::vector<const BootstrapTax*> rows;
  rows.reserve(taxes.size());
  for (const BootstrapTax& row : taxes) rows.push_back(&row);
  std::ranges::stable_sort(rows, {}, [](const BootstrapTax* row) { return row->idx; });
  std::string name = tax_label_base(rows, [](const BootstrapTax* row) -> const BootstrapTax& { return *row; });
  return name.empty() ? "Tax" : name;
}

}  // namespace

PrintCompany PrintCompany::from_bootstrap(const Bootstrap& bootstrap) {
  const BootstrapCompany& company = bootstrap.company;
  PrintCompany out;
  out.name = company.name;
  // Only an empty company_name gives way to the name; this text is not trimmed here, so readers
  // that need it trimmed do that themselves.
  out.company_name = company.company_name.empty() ? company.name : company.company_name;
  out.address_lines = company.address_lines;
  out.company_name_ar = company.company_name_ar;
  out.tax_id = company.tax_id;
  out.cr_number = company.cr_number;
  out.phone = company.phone;
  out.email = company.email;
  out.country = trimmed_or_none(company.country);
  out.tax_name_ar = trimmed_or_none(company.tax_name_ar);
  out.tax_id_label_ar = trimmed_or_none(company.tax_id_label_ar);
  out.invoice_title_ar = trimmed_or_none(company.invoice_title_ar);
  out.credit_note_title_ar = trimmed_or_none(company.credit_note_title_ar);
  out.tax_code_label = trimmed_or_none(company.tax_code_label);

  // A tax name set on the company wins; the tax rows are searched only without one.
  if (auto tax_name = trimmed_or_none(company.tax_name)) {
    out.tax_name = std::move(*tax_name);
  } else {
    out.tax_name = tax_name_from_rows(bootstrap.taxes);
  }
  out.tax_id_label = trimmed_or(company.tax_id_label, "Tax ID");
  out.invoice_title = trimmed_or(company.invoice_title, "Tax Invoice");
  out.credit_note_title = trimmed_or(company.credit_note_title, "Credit Note");
  // Reads out.invoice_title, so it must stay below that assignment. With invoice_title "Invoice"
  // and no receipt_title both print "Invoice"; with neither, both print "Tax Invoice".
  out.receipt_title = trimmed_or(company.receipt_title, out.invoice_title);
  out.receipt_title_ar = trimmed_or_none(company.receipt_title_ar);
  // The second-language titles have no fixed default: when the invoice title is missing too, this
  // stays none.
  if (!out.receipt_title_ar) out.receipt_title_ar = out.invoice_title_ar;
  out.receipt_credit_note_title = trimmed_or(company.receipt_credit_note_title, out.credit_note_title);
  out.receipt_credit_note_title_ar = trimmed_or_none(company.receipt_credit_note_title_ar);
  if (!out.receipt_credit_note_title_ar) out.receipt_credit_note_title_ar = out.credit_note_title_ar;

  const std::optional<std::string> qr = trimmed_or_none(company.receipt_qr);
  // The match is exact and an absent value equals neither text, so anything else, "NONE" for
  // example, leaves the choice at Default.
  if (qr == "zatca_tlv") {
    out.receipt_qr = ReceiptQrChoice::Zatca;
  } else if (qr == "none") {
    out.receipt_qr = ReceiptQrChoice::None;
  }
  return out;
}

bool PrintCompany::has_arabic_text() const {
  // The blank check matters for company_name_ar, which from_bootstrap copies untrimmed. The list
  // holds pointers so that no text is copied.
  return std::ranges::any_of(
      std::initializer_list<const std::optional<std::string>*>{&company_name_ar, &tax_name_ar, &invoice_title_ar,
                                                               &receipt_title_ar},
      [](const std::optional<std::string>* text) { return text->has_value() && !is_blank(**text); });
}

}  // namespace pos
