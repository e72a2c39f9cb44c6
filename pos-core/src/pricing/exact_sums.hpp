#pragma once

// A bound under which sums of decimals never round, so that the order in
// which they are added does not change their value or scale.

#include <cstdint>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/int128.hpp"
#include "pos-core/src/pricing/domain.hpp"

namespace pos {

// Whether every sum of some terms is exact: while their coefficients, taken
// at the largest scale among them, add up below 2^96, any sum of some of them
// fits at that scale, so Decimal::add never rounds and gives the same value
// at the same scale in whatever order the terms are added.
class ExactSums {
 public:
  void take(const Decimal& term) {
    if (!exact_) return;
    if (term.scale() > scale_) {
      exact_ = raise(magnitude_, term.scale() - scale_);
      scale_ = term.scale();
    }
    uint128 coefficient = term.coefficient();
    exact_ = exact_ && raise(coefficient, scale_ - term.scale()) && coefficient < kLimit - magnitude_;
    if (exact_) magnitude_ += coefficient;
  }

  void take(const LineTaxes& taxes) {
    for (const Decimal& tax : taxes.row_taxes) take(tax);
    take(taxes.amount);
    take(taxes.net_amount);
  }

  bool exact() const { return exact_; }

 private:
  static constexpr uint128 kLimit = uint128{1} << 96;

  // value * 10^places, false when that passes the limit.
  static bool raise(uint128& value, std::uint32_t places) {
    for (; places > 0; --places) {
      if (value >= kLimit / 10) return false;
      value *= 10;
    }
    return true;
  }

  std::uint32_t scale_ = 0;
  uint128 magnitude_ = 0;
  bool exact_ = true;
};

}  // namespace pos
