/*
 * Converts the small nested objects of an outlet profile into their structs, one reader per record
 * type. Each reader fills a local struct through read_record and passes any error up through TRY.
 * Most readers stand alone, but the approvals reader calls the label reader for its list entries.
 * The order of the entries in each read_record call matters, since the positional array form has
 * no keys to match by.
 */
#include "pos-core/src/records/bootstrap/outlet_device.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {

JsonResult<BootstrapDevice> read_bootstrap_device(const JsonValue& value) {
  BootstrapDevice out;
  TRY(read_record(value, {.expecting = "struct BootstrapDevice"},
                  defaulted("device_id", out.device_id, lenient_text_or_empty),
                  defaulted("device_short", out.device_short, lenient_text_or_empty),
                  defaulted("pos_profile", out.pos_profile, lenient_text_or_empty)));
  return out;
}

JsonResult<BootstrapSettings> read_bootstrap_settings(const JsonValue& value) {
  BootstrapSettings out;
  // Both precisions stay optional, so a caller can tell a precision that was not given from one
  // explicitly set to 0.
  TRY(read_record(value, {.expecting = "struct BootstrapSettings"},
                  field("qty_precision", out.qty_precision, lenient_integer),
                  field("rate_precision", out.rate_precision, lenient_integer)));
  return out;
}

JsonResult<ApprovalLabel> read_approval_label(const JsonValue& value) {
  ApprovalLabel out;
  TRY(read_record(value, {.expecting = "struct ApprovalLabel"}, field("action", out.action, lenient_text_or_empty),
                  defaulted("label", out.label, lenient_text_or_empty),
                  defaulted("label_ar", out.label_ar, lenient_text_or_empty)));
  return out;
}

JsonResult<BootstrapApprovals> read_bootstrap_approvals(const JsonValue& value) {
  BootstrapApprovals out;
  // The discount limit uses decimal_or_none because no limit given and a limit of 0 percent are
  // different rules; reading the first as zero would merge them.
  TRY(read_record(
      value, {.expecting = "struct BootstrapApprovals"},
      defaulted("approver_roles", out.approver_roles, lenient_text_list),
      field("max_discount_percent", out.max_discount_percent, decimal_or_none),
      defaulted("required", out.required, lenient_text_list),
      defaulted("labels", out.labels, [](const JsonValue& v) { return lenient_list(v, read_approval_label); })));
  return out;
}

JsonResult<BootstrapDenomination> read_bootstrap_denomination(const JsonValue& value) {
  BootstrapDenomination out;
  // The value key must be present even though null is accepted for it, while label and kind may be
  // left out and then stay empty.
  TRY(read_record(value, {.expecting = "struct BootstrapDenomination"}, field("value", out.value, decimal_or_zero),
                  defaulted("label", out.label, lenient_text_or_empty),
                  defaulted("kind", out.kind, lenient_text_or_empty)));
  return out;
}

JsonResult<BootstrapPhoneCode> read_bootstrap_phone_code(const JsonValue& value) {
  BootstrapPhoneCode out;
  // Only code is required here, so an entry with a dialling code but no iso or name still reads,
  // with those two empty.
  TRY(read_record(value, {.expecting = "struct BootstrapPhoneCode"}, defaulted("iso", out.iso, lenient_text_or_empty),
                  defaulted("name", out.name, lenient_text_or_empty), field("code", out.code, lenient_text_or_empty)));
  return out;
}

JsonResult<BootstrapCurrency> read_bootstrap_currency(const JsonValue& value) {
  BootstrapCurrency out;
  // Missing display data stays distinguishable from given data, except for code and
  // symbol_on_right, which fall back to an empty text and false.
  TRY(read_record(
      value, {.expecting = "struct BootstrapCurrency"}, defaulted("code", out.code, lenient_text_or_empty),
      field("symbol", out.symbol, lenient_text), defaulted("symbol_on_right", out.symbol_on_right, lenient_flag),
      field("fraction", out.fraction, lenient_text), field("fraction_units", out.fraction_units, lenient_integer),
      field("number_format", out.number_format, lenient_text), field("precision", out.precision, lenient_integer),
      field("smallest_currency_fraction_value", out.smallest_currency_fraction_value, decimal_or_none)));
  return out;
}

}  // namespace pos
