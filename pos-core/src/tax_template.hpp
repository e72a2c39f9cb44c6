#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/decimal.hpp"

namespace pos {

// One tax row of a template, charged on the net total.
struct StoredTax {
  std::string account_head;
  std::string description;
  Decimal rate;                         // percent
  bool included_in_print_rate = false;  // the rate is already inside the line price

  bool operator==(const StoredTax&) const = default;
};

// A set of tax rows the till can compute offline.
struct TaxTemplate {
  std::string title;  // trimmed; may be empty
  std::vector<StoredTax> rows;
  std::optional<std::string> name;  // absent only for a default made from a profile without a template name
  bool is_default = false;

  bool operator==(const TaxTemplate&) const = default;
};

}  // namespace pos
