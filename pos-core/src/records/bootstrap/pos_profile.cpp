/*
 * Reads the POS profile and its scale barcode rules from JSON. The profile reader is the outer
 * one: it hands each scale rule to read_bootstrap_scale_rule and each tax template to the reader
 * from the tax records, and an error it receives ends the whole read through TRY. Its lists are
 * bounded by kMaxProfileListEntries, which limits how much one profile can make the device hold.
 */
#include "pos-core/src/records/bootstrap/pos_profile.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace pos {

JsonResult<BootstrapScaleRule> read_bootstrap_scale_rule(const JsonValue& value) {
  BootstrapScaleRule out;
  // A missing plu_length becomes 0, but a missing value_decimals stays empty, so code using the
  // rule can tell "not stated" from "no decimals".
  TRY(read_record(value, {.expecting = "struct BootstrapScaleRule"},
                  defaulted("prefix", out.prefix, lenient_text_or_empty),
                  defaulted("plu_length", out.plu_length, lenient_integer_or_zero),
                  defaulted("value_type", out.value_type, lenient_text_or_empty),
                  field("value_decimals", out.value_decimals, lenient_integer)));
  return out;
}

JsonResult<BootstrapProfile> read_bootstrap_profile(const JsonValue& value) {
  BootstrapProfile out;
  // Name, company and currency must be present; the other members have a default or are optional.
  // The choice of reader decides what a caller can still see: currency_precision and
  // smallest_currency_fraction_value turn into 0 when missing, whereas write_off_limit stays
  // empty, so a limit of 0 is not confused with no limit. Switches that are left out are off,
  // which means stock updates, rate changes and discount changes need an explicit yes.
  TRY(read_record(
      value, {.expecting = "struct BootstrapProfile"}, field("name", out.name, lenient_text_or_empty),
      field("company", out.company, lenient_text_or_empty),
      defaulted("warehouse", out.warehouse, lenient_text_or_empty),
      defaulted("selling_price_list", out.selling_price_list, lenient_text_or_empty),
      field("currency", out.currency, lenient_text_or_empty),
      defaulted("currency_precision", out.currency_precision, lenient_integer_or_zero),
      defaulted("smallest_currency_fraction_value", out.smallest_currency_fraction_value, decimal_or_zero),
      field("customer", out.customer, lenient_text), defaulted("update_stock", out.update_stock, lenient_flag),
      defaulted("ignore_pricing_rule", out.ignore_pricing_rule, lenient_flag),
      defaulted("allow_rate_change", out.allow_rate_change, lenient_flag),
      defaulted("allow_discount_change", out.allow_discount_change, lenient_flag),
      defaulted("disable_rounded_total", out.disable_rounded_total, lenient_flag),
      field("taxes_and_charges", out.taxes_and_charges, lenient_text),
      defaulted("item_groups", out.item_groups,
                bounded_or_empty_list(kMaxProfileListEntries, "item groups", read_as<JsonValue>)),
      defaulted("customer_groups", out.customer_groups,
                bounded_or_empty_list(kMaxProfileListEntries, "customer groups", read_as<JsonValue>)),
      field("write_off_limit", out.write_off_limit, decimal_or_none),
      field("print_format", out.print_format, lenient_text),
      defaulted("allow_negative_stock", out.allow_negative_stock, lenient_flag),
      defaulted("tax_templates", out.tax_templates,
                bounded_or_empty_list(kMaxProfileListEntries, "tax templates", read_bootstrap_tax_template)),
      defaulted("loyalty_enabled", out.loyalty_enabled, lenient_flag),
      defaulted("allow_return_without_invoice", out.allow_return_without_invoice, lenient_flag),
      defaulted("scale_barcode_rules", out.scale_barcode_rules,
                bounded_lenient_list(kMaxProfileListEntries, "scale barcode rules", read_bootstrap_scale_rule))));
  return out;
}

}  // namespace pos
