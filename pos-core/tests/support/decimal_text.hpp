#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"

namespace pos::testing {

// A decimal written in a test or a benchmark; a text that does not read
// throws std::invalid_argument.
inline Decimal dec(std::string_view text) {
  auto parsed = Decimal::parse(text);
  if (!parsed) throw std::invalid_argument("not a decimal: " + std::string(text));
  return *parsed;
}

}  // namespace pos::testing
