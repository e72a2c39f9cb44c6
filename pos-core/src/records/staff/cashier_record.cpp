/*
 * Turns a cashier from a pulled page into a typed record, and separately rewrites the raw JSON so
 * that its PIN hash is in the till's sealed form. The two functions do not call each other.
 */
#include "pos-core/src/records/staff/cashier_record.hpp"

#include <utility>
#include <variant>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {

JsonResult<CashierRecord> read_cashier_record(const JsonValue& value) {
  CashierRecord r;
  TRY(read_record(value, {.expecting = "struct CashierRecord"}, field("name", r.name, lenient_text_or_empty),
                  defaulted("full_name", r.full_name, lenient_text_or_empty),
                  defaulted("enabled", r.enabled, lenient_flag), field("pin_hash", r.pin_hash, lenient_text),
                  field("modified", r.modified, lenient_text), defaulted("roles", r.roles, lenient_text_list)));
  return r;
}

JsonValue cashier_pin_from_record(const JsonValue& record, const PinKey* key) {
  JsonValue copy = record;
  if (!copy.is_object()) return copy;
  // Stays null unless one of the branches below fills it, so an unreadable hash is overwritten
  // rather than carried along.
  JsonValue pin;
  if (const JsonValue* sent = record.find("pin_hash"); sent != nullptr && sent->is_string()) {
    const std::string_view hash = trim(sent->as_string());
    if (const auto parsed = parse_pin_hash(hash)) {
      if (std::holds_alternative<SealedPinHash>(*parsed)) {
        pin = JsonValue(hash);
      } else if (key != nullptr) {
        // Yields none when the digest is not 32 bytes, and the PIN then stays null.
        if (auto sealed = pin_seal_digest(hash, *key)) pin = JsonValue(std::move(*sealed));
      }
    }
  }
  copy.set("pin_hash", std::move(pin));
  return copy;
}

}  // namespace pos
