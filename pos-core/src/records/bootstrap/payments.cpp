/*
 * Reads payment modes and payment terminals from the outlet profile and answers questions about
 * them. Both public readers pass through read_as_map, which collapses repeated keys before the
 * field readers run. The cash helpers build on one another: is_cash_mode looks a method up by
 * name, cash_mode_name picks the till's cash mode, and counts_as_cash accepts either answer. The
 * helpers keep no state and work on the span the caller passes in.
 */
#include "pos-core/src/records/bootstrap/payments.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/json_keys.hpp"

namespace pos {
namespace {

constexpr std::string_view kTokenStored = "security_token_stored";

// Compares each key with those after it, so the cost grows with the square of the member count;
// that suits records with a handful of keys.
bool has_repeated_key(const JsonValue::Object& members) {
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (std::any_of(std::next(it), members.end(), [&](const JsonValue::Member& m) { return m.first == it->first; })) {
      return true;
    }
  }
  return false;
}

// An object rebuilt as a map holds it: one member per key, the last value.
JsonValue last_values(const JsonValue& object) {
  JsonValue out = JsonValue::object();
  for (const auto& [key, member] : object.members()) out.set(key, member);
  return out;
}

// Reads a payment record with repeated keys collapsed to their last value.
template <class Reader>
auto read_as_map(const JsonValue& value, Reader reader) {
  // The copy is made only when a key really repeats, as in {"type": "Bank", "type": "Cash"}, which
  // then reads as "Cash". Only the record's own keys are checked; an object nested inside it, such
  // as a terminal's config, is passed on as it came.
  if (value.is_object() && has_repeated_key(value.members())) return reader(last_values(value));
  return reader(value);
}

JsonResult<BootstrapPayment> read_payment_fields(const JsonValue& value) {
  BootstrapPayment out;
  TRY(read_record(value, {.expecting = "struct BootstrapPayment"},
                  field("mode_of_payment", out.mode_of_payment, lenient_text_or_empty),
                  defaulted("type", out.type, lenient_text_or_empty),
                  defaulted("default", out.is_default, lenient_flag)));
  return out;
}

JsonResult<BootstrapPaymentTerminal> read_terminal_fields(const JsonValue& value) {
  BootstrapPaymentTerminal out;
  TRY(read_record(value, {.expecting = "struct BootstrapPaymentTerminal"},
                  field("name", out.name, lenient_text_or_empty),
                  defaulted("provider", out.provider, lenient_text_or_empty),
                  defaulted("mode_of_payment", out.mode_of_payment, lenient_text_or_empty),
                  defaulted("label", out.label, lenient_text_or_empty),
                  defaulted("needs_internet", out.needs_internet, lenient_flag),
                  defaulted("config", out.config, read_as<JsonValue>)));
  return out;
}

}  // namespace

JsonResult<BootstrapPayment> read_bootstrap_payment(const JsonValue& value) {
  return read_as_map(value, read_payment_fields);
}

// The result points into the caller's own storage, so it must not be used after those methods are
// destroyed or moved. It is null when no name matches.
const BootstrapPayment* find_payment_method(std::span<const BootstrapPayment> methods, std::string_view name) {
  const auto it = std::find_if(methods.begin(), methods.end(),
                               [&](const BootstrapPayment& m) { return m.mode_of_payment == name; });
  return it == methods.end() ? nullptr : &*it;
}

bool is_cash_mode(std::span<const BootstrapPayment> methods, std::string_view name) {
  const BootstrapPayment* method = find_payment_method(methods, name);
  return method != nullptr && method->type == "Cash";
}

// With the methods Card, "Till A" of type "Cash" and "Till B" of type "Cash" marked default, this
// gives "Till B"; without the default mark it gives "Till A". A default method of another type is
// skipped. The fallback "Cash" may name no method in the list.
std::string cash_mode_name(std::span<const BootstrapPayment> methods) {
  const BootstrapPayment* first_cash = nullptr;
  for (const BootstrapPayment& method : methods) {
    if (method.type != "Cash") continue;
    if (method.is_default) return method.mode_of_payment;
    if (first_cash == nullptr) first_cash = &method;
  }
  return first_cash != nullptr ? first_cash->mode_of_payment : "Cash";
}

// The second test matters when the name lookup fails to find a cash type. With an empty list,
// "Cash" still counts as cash through the fallback name, although is_cash_mode is false for it.
bool counts_as_cash(std::span<const BootstrapPayment> methods, std::string_view name) {
  return is_cash_mode(methods, name) || name == cash_mode_name(methods);
}

// Spaces, punctuation and letter case do not matter: "Bank-ECR" and "bank ecr" both become
// "bankecr". Digits are kept, so "Bank ECR 2" becomes "bankecr2" and matches nothing. An empty
// provider gives none as well.
std::optional<TerminalKind> normalize_terminal_kind(std::string_view provider) {
  std::string text;
  for (const char c : provider) {
    if (c >= 'A' && c <= 'Z') {
      text += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      text += c;
    }
  }
  // Keys must be written in normalized form, lower-case letters and digits only, or no input can
  // match them. Two spellings may share one kind.
  static constexpr std::array<std::pair<std::string_view, TerminalKind>, 6> kKinds = {{
      {"upiqr", TerminalKind::upi_qr},
      {"pinelabscloud", TerminalKind::pine_labs_cloud},
      {"geidea", TerminalKind::geidea},
      {"networkecr", TerminalKind::network_international_ecr},
      {"networkinternationalecr", TerminalKind::network_international_ecr},
      {"bankecr", TerminalKind::bank_ecr},
  }};
  for (const auto& [normalized, kind] : kKinds) {
    if (text == normalized) return kind;
  }
  return std::nullopt;
}

std::optional<std::string> BootstrapPaymentTerminal::setting(std::string_view key) const {
  return value_text_of(config, key);
}

bool BootstrapPaymentTerminal::security_token_stored() const {
  const JsonValue* stored = config.find(kTokenStored);
  if (stored == nullptr) return false;
  if (stored->is_bool()) return stored->as_bool();
  if (!stored->is_integer()) return false;
  // An empty result means the integer does not fit in int64, which still counts as non-zero. So 0
  // is false, while 1 and 18446744073709551615 are true. A string such as "1" has already been
  // turned away above, unlike in json_flag.
  const auto value = stored->as_int64();
  return !value || *value != 0;  // past int64 only as a large positive
}

JsonResult<BootstrapPaymentTerminal> read_bootstrap_payment_terminal(const JsonValue& value) {
  return read_as_map(value, read_terminal_fields);
}

}  // namespace pos
