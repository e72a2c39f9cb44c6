#pragma once

// The modes of payment of the POS profile and the outlet's card and UPI
// payment terminals. A key given twice in one of these records is no error:
// the record reads it as a map holds it, with the last value.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

struct BootstrapPayment {
  std::string mode_of_payment;  // required
  std::string type;
  bool is_default = false;  // "default"
  bool operator==(const BootstrapPayment&) const = default;
};

JsonResult<BootstrapPayment> read_bootstrap_payment(const JsonValue& value);

// Every lookup takes the first match, names compared byte for byte.
const BootstrapPayment* find_payment_method(std::span<const BootstrapPayment> methods, std::string_view name);
// The first method of that name has the type "Cash", exactly.
bool is_cash_mode(std::span<const BootstrapPayment> methods, std::string_view name);
// The first default method of type "Cash", else the first of type "Cash", else "Cash".
std::string cash_mode_name(std::span<const BootstrapPayment> methods);
// A cash mode, or the till's cash mode by name.
bool counts_as_cash(std::span<const BootstrapPayment> methods, std::string_view name);

enum class TerminalKind : std::uint8_t { upi_qr, pine_labs_cloud, geidea, network_international_ecr, bank_ecr };

// The provider text with only its ASCII letters and digits, lower-cased,
// matched whole; none for any other text.
std::optional<TerminalKind> normalize_terminal_kind(std::string_view provider);

struct BootstrapPaymentTerminal {
  std::string name;  // required
  std::string provider;
  std::string mode_of_payment;
  std::string label;
  bool needs_internet = false;
  JsonValue config;  // provider settings, kept as sent

  // A setting of an object config: a string trimmed, a number as its JSON
  // text; blank or anything else is none.
  std::optional<std::string> setting(std::string_view key) const;
  // "security_token_stored" is true or a non-zero integer.
  bool security_token_stored() const;

  bool operator==(const BootstrapPaymentTerminal&) const = default;
};

JsonResult<BootstrapPaymentTerminal> read_bootstrap_payment_terminal(const JsonValue& value);

}  // namespace pos
