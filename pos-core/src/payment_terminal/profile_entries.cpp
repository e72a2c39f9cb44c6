#include "pos-core/src/payment_terminal/profile_entries.hpp"

#include <algorithm>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"

namespace pos {

std::optional<PhoneCodeEntry> phone_code_entry(const BootstrapPhoneCode& code) {
  std::string digits;
  for (const char c : code.code) {
    if (is_ascii_digit(c) && !(digits.empty() && c == '0')) digits.push_back(c);
  }
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  return PhoneCodeEntry{std::string(trim(code.iso)), std::string(trim(code.name)), "+" + digits};
}

std::optional<DenominationEntry> denomination_entry(const BootstrapDenomination& denomination) {
  std::string kind(trim(denomination.kind));
  std::ranges::transform(kind, kind.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  if (kind != "note" && kind != "coin") return std::nullopt;
  std::string value_text = denomination.value.normalized().to_string();
  const std::string_view label = trim(denomination.label);
  std::string shown = label.empty() ? value_text : std::string(label);
  return DenominationEntry{denomination.value, std::move(value_text), std::move(shown), kind == "coin"};
}

}  // namespace pos
