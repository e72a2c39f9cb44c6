#pragma once

// The exact decimal type that money, rates and quantities are computed in.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "pos-core/src/base/int128.hpp"

namespace pos {

enum class DecimalError : std::uint8_t { invalid, overflow, division_by_zero };

// An exact decimal number: an unsigned 96-bit coefficient, a sign and a scale
// of 0..28 decimal places. It keeps the scale it was given (12.50 stays at two
// places) and a zero never carries a sign. Arithmetic that cannot be held
// gives an error value; nothing goes through binary floating point.
class Decimal {
 public:
  static constexpr std::uint32_t kMaxScale = 28;

  constexpr Decimal() = default;

  static Decimal from_int(std::int64_t value);
  // minor / 10^scale exactly.
  static std::expected<Decimal, DecimalError> from_minor_units(std::int64_t minor, std::uint32_t scale);
  // [+-] digits [. digits], at least one digit. Refuses rather than rounds:
  // more than 28 fraction digits is invalid, a coefficient past 96 bits overflow.
  static std::expected<Decimal, DecimalError> parse(std::string_view text);
  // A plain numeral, 'e' or 'E', an optionally signed integer exponent. The
  // value is exact; trailing mantissa zeros are given up only where the scale
  // would otherwise pass 28 or the coefficient 96 bits.
  static std::expected<Decimal, DecimalError> parse_scientific(std::string_view text);
  // Either form, for numbers sent by other systems: places beyond 28 are
  // rounded (ties to even) instead of refused; a value past 96 bits is still
  // an overflow.
  static std::expected<Decimal, DecimalError> parse_rounding_places(std::string_view text);
  // Through the shortest text that reads back to the same double.
  static std::expected<Decimal, DecimalError> from_double(double value);

  std::uint32_t scale() const { return scale_; }
  bool is_negative() const { return negative_; }
  bool is_zero() const { return lo_ == 0 && hi_ == 0; }
  uint128 coefficient() const { return (static_cast<uint128>(hi_) << 64) | lo_; }
  int128 signed_coefficient() const {
    const auto magnitude = static_cast<int128>(coefficient());
    return negative_ ? -magnitude : magnitude;
  }

  std::string to_string() const;             // as held: "12.50", "-0.05", "0.00"
  std::string to_normalized_string() const;  // trailing zeros dropped: "12.5", "0", "100"
  // Rounded ties-to-even to `places`, always written with exactly that many decimals.
  std::string to_fixed_string(std::uint32_t places) const;

  Decimal normalized() const;
  // Ties to even; unchanged when places >= scale.
  Decimal round_dp(std::uint32_t places) const;
  // Toward zero; unchanged when places >= scale.
  Decimal trunc_dp(std::uint32_t places) const;
  // Exactly this scale: zeros appended (may overflow) or rounded ties-to-even.
  std::expected<Decimal, DecimalError> rescale(std::uint32_t scale) const;
  Decimal negated() const;
  Decimal abs() const;

  // add/sub are exact at the larger scale, mul at the sum of the scales; a
  // result that cannot be held is rounded (ties to even, once, from the exact
  // value) to the largest scale that fits. div rounds to 28 significant digits
  // and drops trailing zeros.
  std::expected<Decimal, DecimalError> add(const Decimal& other) const;
  std::expected<Decimal, DecimalError> sub(const Decimal& other) const;
  std::expected<Decimal, DecimalError> mul(const Decimal& other) const;
  std::expected<Decimal, DecimalError> div(const Decimal& other) const;
  // div(other).round_dp(places), value and scale. Where the divisor is small
  // against the digits the 28-digit quotient keeps, no quotient it rounds can
  // pass a point where rounding to `places` changes, so the exact quotient is
  // rounded once in integers; otherwise it is div(other).round_dp(places).
  std::expected<Decimal, DecimalError> div_round_dp(const Decimal& other, std::uint32_t places) const;

  // By value: 1.0 == 1.00.
  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

 private:
  // The caller guarantees coefficient < 2^96 and scale <= 28.
  Decimal(uint128 coefficient, std::uint32_t scale, bool negative)
      : lo_(static_cast<std::uint64_t>(coefficient)),
        hi_(static_cast<std::uint32_t>(coefficient >> 64)),
        scale_(static_cast<std::uint8_t>(scale)),
        negative_(negative && coefficient != 0) {}

  std::uint64_t lo_ = 0;
  std::uint32_t hi_ = 0;
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

}  // namespace pos
