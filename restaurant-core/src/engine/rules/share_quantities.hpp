#pragma once

// Dividing a line's quantity into the share quantities of the bills that
// share it: a pure calculation over decimals.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"

namespace restaurant {

// The fewest and most bills one line is shared by.
inline constexpr std::uint32_t kMinShareBills = 2;
inline constexpr std::uint32_t kMaxShareBills = 20;

// Why a line could not be shared; `code` is "whole_uom", "too_small" or
// "bad_parts".
struct ShareProblem {
  std::string code;
  std::string message;

  bool operator==(const ShareProblem&) const = default;
};

// Exactly `bills` share quantities in share order; the last share carries the
// remainder. `whole_numbers_only` is the unit's rule, `unit_name` its name.
std::expected<std::vector<pos::Decimal>, ShareProblem> share_quantities(const pos::Decimal& quantity,
                                                                        std::uint32_t bills,
                                                                        std::uint32_t quantity_decimals,
                                                                        bool whole_numbers_only,
                                                                        const std::optional<std::string>& unit_name);

}  // namespace restaurant
