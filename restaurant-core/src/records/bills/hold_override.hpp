#pragma once

// A manager's override of an order hold, as the outlet hub answers it to a
// till and as the till's interface receives it.

#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

// Fields in the record's order: its positional form and its written keys.
struct HoldOverride {
  std::vector<std::string> devices;  // the device ids whose hold was overridden
  std::string approved_by;
  std::string reason;

  // {"devices", "approved_by", "reason"}; the hub's replies sort it.
  pos::JsonValue to_value() const;

  bool operator==(const HoldOverride&) const = default;
};

// An object (every key required, a repeated key refused, other keys skipped)
// or a positional array of the three values. Where the value may be null for
// "no override", read it with pos::read_optional.
pos::JsonResult<HoldOverride> read_hold_override(const pos::JsonValue& value);

}  // namespace restaurant
