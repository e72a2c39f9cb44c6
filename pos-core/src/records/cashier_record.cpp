/*
 * Reads a cashier's JSON into a typed record, and separately prepares a JSON copy whose "pin_hash"
 * holds nothing but a sealed hash. The two functions are independent: reading does not filter the
 * hash, so a caller that needs the filtering has to call cashier_pin_from_record.
 */
#include "pos-core/src/records/cashier_record.hpp"

#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/pin_hash.hpp"
#include "pos-core/src/text.hpp"
#include "pos-core/src/try.hpp"

namespace pos {

JsonResult<CashierRecord> read_cashier_record(const JsonValue& value) {
  CashierRecord r;
  TRY(read_record(value, {.expecting = "struct CashierRecord"}, field("name", r.name, lenient_text_or_empty),
                  defaulted("full_name", r.full_name, lenient_text_or_empty),
                  defaulted("enabled", r.enabled, lenient_flag), field("pin_hash", r.pin_hash, lenient_text),
                  field("modified", r.modified, lenient_text), defaulted("roles", r.roles, lenient_text_list)));
  return r;
}

JsonValue cashier_pin_from_record(const JsonValue& record) {
  JsonValue copy = record;
  if (!copy.is_object()) return copy;
  JsonValue pin;
  if (const JsonValue* sent = record.find("pin_hash"); sent != nullptr && sent->is_string()) {
    // `hash` views the text inside `record`, not `copy`, so setting the member below cannot
    // disturb it; the trimmed text is what gets kept.
    const std::string_view hash = trim(sent->as_string());
    // A usable hash is either form; only the sealed one is kept without a key.
    if (pin_hash_is_usable(hash) && hash.starts_with("tovira_pin1$")) pin = JsonValue(hash);
  }
  // Set even when no hash qualified, so that a rejected one is overwritten by the default value
  // instead of staying in the copy.
  copy.set("pin_hash", std::move(pin));
  return copy;
}

}  // namespace pos
