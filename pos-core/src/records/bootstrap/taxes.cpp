/*
 * Reads and writes two families of tax records. The back-office rows and templates are read
 * leniently, with defaults for many missing keys and capped nested lists. The totals stored with a
 * sale are read strictly and can also be written back to JSON, where the writers use the same keys
 * the readers demand. A template is read from the outside in, each nested row going through its
 * own row reader.
 */
#include "pos-core/src/records/bootstrap/taxes.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace pos {

// A row must name its charge type and account head. A missing rate becomes 0 and a missing
// included_in_print_rate becomes false, meaning the tax is not taken as part of the printed price.
JsonResult<BootstrapTax> read_bootstrap_tax(const JsonValue& value) {
  BootstrapTax out;
  TRY(read_record(value, {.expecting = "struct BootstrapTax"}, defaulted("idx", out.idx, lenient_integer_or_zero),
                  field("charge_type", out.charge_type, lenient_text_or_empty),
                  field("account_head", out.account_head, lenient_text_or_empty),
                  defaulted("description", out.description, lenient_text_or_empty),
                  defaulted("rate", out.rate, decimal_or_zero),
                  defaulted("included_in_print_rate", out.included_in_print_rate, lenient_flag)));
  return out;
}

// Looser than read_bootstrap_tax: charge_type may be absent and stays empty as an optional, and
// account_head falls back to an empty string. Code handling both row types cannot assume either is
// filled in here.
JsonResult<BootstrapTemplateTax> read_bootstrap_template_tax(const JsonValue& value) {
  BootstrapTemplateTax out;
  TRY(read_record(
      value, {.expecting = "struct BootstrapTemplateTax"}, field("charge_type", out.charge_type, lenient_text),
      defaulted("account_head", out.account_head, lenient_text_or_empty),
      defaulted("description", out.description, lenient_text_or_empty), defaulted("rate", out.rate, decimal_or_zero),
      defaulted("included_in_print_rate", out.included_in_print_rate, lenient_flag)));
  return out;
}

JsonResult<BootstrapTaxTemplate> read_bootstrap_tax_template(const JsonValue& value) {
  BootstrapTaxTemplate out;
  TRY(read_record(
      value, {.expecting = "struct BootstrapTaxTemplate"}, defaulted("name", out.name, lenient_text_or_empty),
      defaulted("title", out.title, lenient_text_or_empty), defaulted("is_default", out.is_default, lenient_flag),
      defaulted("taxes", out.taxes,
                bounded_or_empty_list(kMaxProfileListEntries, "tax template rows", read_bootstrap_template_tax))));
  return out;
}

// A row without a rate is kept and reads as 0, but a row without a tax_type is an error.
JsonResult<ItemTaxTemplateRow> read_item_tax_template_row(const JsonValue& value) {
  ItemTaxTemplateRow out;
  TRY(read_record(value, {.expecting = "struct ItemTaxTemplateRow"},
                  field("tax_type", out.tax_type, lenient_text_or_empty),
                  defaulted("tax_rate", out.tax_rate, decimal_or_zero)));
  return out;
}

JsonResult<ItemTaxTemplate> read_item_tax_template(const JsonValue& value) {
  ItemTaxTemplate out;
  TRY(read_record(
      value, {.expecting = "struct ItemTaxTemplate"}, field("name", out.name, lenient_text_or_empty),
      defaulted("taxes", out.taxes,
                bounded_or_empty_list(kMaxProfileListEntries, "item tax template rows", read_item_tax_template_row))));
  return out;
}

JsonResult<TaxRowTotal> read_tax_row_total(const JsonValue& value) {
  TaxRowTotal out;
  // No lenient reader is given, so a number in place of a text is refused. Amounts thus keep their
  // stored spelling: "5.00" stays "5.00" and does not turn into 5.
  TRY(read_record(value, {.expecting = "struct TaxRowTotal"}, field("label", out.label),
                  field("accountHead", out.account_head), field("rate", out.rate), field("taxable", out.taxable),
                  field("tax", out.tax)));
  return out;
}

JsonResult<TaxBreakdownRow> read_tax_breakdown_row(const JsonValue& value) {
  TaxBreakdownRow out;
  TRY(read_record(value, {.expecting = "struct TaxBreakdownRow"}, field("label", out.label), field("rate", out.rate),
                  field("taxable", out.taxable), field("tax", out.tax)));
  return out;
}

// One bad row fails the whole list, so a stored sale is never shown with part of its tax missing.
// An empty array gives an empty vector.
JsonResult<std::vector<TaxRowTotal>> read_tax_row_totals(const JsonValue& value) {
  return read_list(value, read_tax_row_total);
}

JsonResult<std::vector<TaxBreakdownRow>> read_tax_breakdown(const JsonValue& value) {
  return read_list(value, read_tax_breakdown_row);
}

// These keys must stay in step with read_tax_row_total, including the spelling "accountHead", or
// totals written here could not be read back.
JsonValue tax_row_totals_json(std::span<const TaxRowTotal> rows) {
  JsonValue list = JsonValue::array();
  for (const TaxRowTotal& row : rows) {
    JsonValue item = JsonValue::object();
    item.set("label", row.label);
    item.set("accountHead", row.account_head);
    item.set("rate", row.rate);
    item.set("taxable", row.taxable);
    item.set("tax", row.tax);
    // The item is finished at this point, so moving it into the list avoids copying its members.
    list.push_back(std::move(item));
  }
  return list;
}

// Carries no account head, matching what read_tax_breakdown_row expects. No rows give an empty
// array rather than null, which read_tax_breakdown can read back.
JsonValue tax_breakdown_json(std::span<const TaxBreakdownRow> rows) {
  JsonValue list = JsonValue::array();
  for (const TaxBreakdownRow& row : rows) {
    JsonValue item = JsonValue::object();
    item.set("label", row.label);
    item.set("rate", row.rate);
    item.set("taxable", row.taxable);
    item.set("tax", row.tax);
    list.push_back(std::move(item));
  }
  return list;
}

std::string write_tax_row_totals(std::span<const TaxRowTotal> rows) { return write_json(tax_row_totals_json(rows)); }

std::string write_tax_breakdown(std::span<const TaxBreakdownRow> rows) { return write_json(tax_breakdown_json(rows)); }

}  // namespace pos
