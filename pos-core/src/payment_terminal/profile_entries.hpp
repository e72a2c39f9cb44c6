#pragma once

// The outlet profile's phone country codes and cash denominations as the
// interface shows them; entries that cannot be shown are left out.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/records/bootstrap/outlet_device.hpp"

namespace pos {

struct PhoneCodeEntry {
  std::string iso;
  std::string name;
  std::string code;  // "+" and 1 to 4 digits, without leading zeros

  bool operator==(const PhoneCodeEntry&) const = default;
};

// "+" and the code's digits alone, leading zeros dropped, so "+966" and
// "00966" give one code; none for no digits, only zeros, or five digits or
// more.
std::optional<std::string> phone_code(std::string_view given);

// The entry of a code that `phone_code` keeps, its names trimmed.
std::optional<PhoneCodeEntry> phone_code_entry(const BootstrapPhoneCode& code);

struct DenominationEntry {
  std::string value;  // without trailing zeros
  std::string label;  // the value when the profile's is blank
  bool coin = false;

  bool operator==(const DenominationEntry&) const = default;
};

// None unless the value is above zero and the kind, trimmed and in any case,
// is "note" or "coin".
std::optional<DenominationEntry> denomination_entry(const BootstrapDenomination& denomination);

}  // namespace pos
