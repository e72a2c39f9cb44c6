#pragma once

// The unit of measure record of a pulled page.

#include <optional>
#include <string>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// A unit of measure; a sale line in a whole-number unit may hold no fraction.
struct UomRecord {
  std::string name;
  bool must_be_whole_number = false;
  std::optional<std::string> modified;

  bool operator==(const UomRecord&) const = default;
};

// Only `name` is required.
JsonResult<UomRecord> read_uom_record(const JsonValue& value);

}  // namespace pos
