/*
 * Turns the phone codes and cash denominations of the bootstrap data into display entries, giving
 * none for those that fail the checks. Each function works on one entry and keeps no state, so
 * ordering and duplicates are left to the caller.
 */
#include "pos-core/src/payment_terminal/profile_entries.hpp"

#include <cstddef>
#include <utility>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/text.hpp"

namespace pos {

namespace {

constexpr std::size_t kMaxPhoneCodeDigits = 4;

}  // namespace

std::optional<std::string> phone_code(std::string_view given) {
  std::string digits;
  for (const char c : given) {
    // A zero is skipped only while no digit has been kept, so "00966" gives "966" but "+1-809"
    // keeps its inner zero as "1809".
    if (is_ascii_digit(c) && !(digits.empty() && c == '0')) digits += c;
  }
  if (digits.empty() || digits.size() > kMaxPhoneCodeDigits) return std::nullopt;
  return "+" + digits;
}

std::optional<PhoneCodeEntry> phone_code_entry(const BootstrapPhoneCode& code) {
  std::optional<std::string> normalised = phone_code(code.code);
  if (!normalised) return std::nullopt;
  return PhoneCodeEntry{std::string(trim(code.iso)), std::string(trim(code.name)), std::move(*normalised)};
}

std::optional<DenominationEntry> denomination_entry(const BootstrapDenomination& denomination) {
  const std::string kind = lower_case(trim(denomination.kind));
  if ((kind != "note" && kind != "coin") || !(denomination.value > Decimal())) return std::nullopt;
  std::string value = denomination.value.to_normalized_string();
  // The label copies the value here, before the return statement moves the value away.
  std::string label = is_blank(denomination.label) ? value : std::string(trim(denomination.label));
  return DenominationEntry{std::move(value), std::move(label), kind == "coin"};
}

}  // namespace pos
