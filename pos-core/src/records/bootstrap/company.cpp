/*
 * Converts the JSON company record of an outlet profile into a BootstrapCompany. One read_record
 * call pairs each key with the struct member it fills and the reader that converts it, and the
 * struct is returned only once that call has succeeded, so callers never receive a half-filled
 * company.
 */
#include "pos-core/src/records/bootstrap/company.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace pos {

JsonResult<BootstrapCompany> read_bootstrap_company(const JsonValue& value) {
  BootstrapCompany out;
  // Only name is required: it goes through field into a plain string. The keys read with
  // defaulted, company_name and address_lines, may be missing and then stay empty. Address lines
  // are also capped at kMaxProfileListEntries. A new key needs the same choice between field and
  // defaulted, matching whether its member is optional.
  TRY(read_record(
      value, {.expecting = "struct BootstrapCompany"}, field("name", out.name, lenient_text_or_empty),
      defaulted("company_name", out.company_name, lenient_text_or_empty),
      field("company_name_ar", out.company_name_ar, lenient_text), field("tax_id", out.tax_id, lenient_text),
      field("cr_number", out.cr_number, lenient_text),
      defaulted("address_lines", out.address_lines,
                bounded_or_empty_list(kMaxProfileListEntries, "address lines", read_string)),
      field("phone", out.phone, lenient_text), field("email", out.email, lenient_text),
      field("phone_country_code", out.phone_country_code, lenient_text), field("country", out.country, lenient_text),
      field("tax_name", out.tax_name, lenient_text), field("tax_name_ar", out.tax_name_ar, lenient_text),
      field("tax_id_label", out.tax_id_label, lenient_text),
      field("tax_id_label_ar", out.tax_id_label_ar, lenient_text),
      field("invoice_title", out.invoice_title, lenient_text),
      field("invoice_title_ar", out.invoice_title_ar, lenient_text),
      field("credit_note_title", out.credit_note_title, lenient_text),
      field("credit_note_title_ar", out.credit_note_title_ar, lenient_text),
      field("receipt_title", out.receipt_title, lenient_text),
      field("receipt_title_ar", out.receipt_title_ar, lenient_text),
      field("receipt_credit_note_title", out.receipt_credit_note_title, lenient_text),
      field("receipt_credit_note_title_ar", out.receipt_credit_note_title_ar, lenient_text),
      field("receipt_qr", out.receipt_qr, lenient_text), field("tax_code_label", out.tax_code_label, lenient_text)));
  return out;
}

}  // namespace pos
