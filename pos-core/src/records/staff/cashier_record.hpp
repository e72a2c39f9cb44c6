#pragma once

// The cashier record of a pulled page, and the till's form of its PIN hash.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"

namespace pos {

// A member of staff as the back office sends it in a pulled page.
struct CashierRecord {
  std::string name;  // the ERP user
  std::string full_name;
  bool enabled = true;
  std::optional<std::string> pin_hash;  // the back office's plain hash form
  std::optional<std::string> modified;
  std::vector<std::string> roles;

  bool operator==(const CashierRecord&) const = default;
};

// Only `name` is required; a missing `enabled` means enabled.
JsonResult<CashierRecord> read_cashier_record(const JsonValue& value);

// A copy of a pulled cashier record whose "pin_hash" is the till's form of the
// hash: a plain hash sealed under `key`, a sealed hash trimmed, anything else
// null (a plain hash without a key, or one that cannot be sealed, included).
// A value that is not an object comes back unchanged.
JsonValue cashier_pin_from_record(const JsonValue& record, const PinKey* key);

}  // namespace pos
