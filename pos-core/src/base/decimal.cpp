#include "pos-core/src/base/decimal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace pos {
namespace {

using std::uint32_t;
using std::uint64_t;

constexpr uint128 kMaxCoefficient = (uint128{1} << 96) - 1;
constexpr uint128 kMaxUint128 = ~uint128{0};

constexpr std::array<uint128, 39> kPow10 = [] {
  std::array<uint128, 39> table{};
  table[0] = 1;
  for (std::size_t i = 1; i < table.size(); ++i) table[i] = table[i - 1] * 10;
  return table;
}();

constexpr std::array<uint64_t, 20> kPow10u64 = [] {
  std::array<uint64_t, 20> table{};
  table[0] = 1;
  for (std::size_t i = 1; i < table.size(); ++i) table[i] = table[i - 1] * 10;
  return table;
}();

// The largest coefficient that still fits 96 bits after k zeros are appended.
constexpr std::array<uint128, Decimal::kMaxScale + 1> kMaxBeforePad = [] {
  std::array<uint128, Decimal::kMaxScale + 1> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = kMaxCoefficient / kPow10[i];
  return table;
}();

// The largest value that stays below 2^127 once multiplied by 10^k, so that
// two aligned values can be added in 128 bits.
constexpr std::array<uint128, Decimal::kMaxScale + 1> kMaxBeforeAlign = [] {
  std::array<uint128, Decimal::kMaxScale + 1> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = (kMaxUint128 >> 1) / kPow10[i];
  return table;
}();

unsigned digit_count(uint128 value) {
  unsigned n = 0;
  while (n < kPow10.size() && value >= kPow10[n]) ++n;
  return n;
}

// Whether a quotient with this remainder rounds up, ties to even.
bool rounds_up_by_remainder(uint128 quotient, uint128 remainder, uint128 divisor) {
  const uint128 rest = divisor - remainder;
  return remainder > rest || (remainder == rest && (quotient & 1) != 0);
}

// Same, from the first dropped digit and whether anything below it is non-zero.
bool rounds_up_by_guard(uint128 quotient, unsigned guard_digit, bool sticky) {
  return guard_digit > 5 || (guard_digit == 5 && (sticky || (quotient & 1) != 0));
}

// Unsigned 256-bit integer, just wide enough for exact products and for
// values aligned to a common scale.
struct Wide {
  std::array<uint64_t, 4> limb{};  // least significant first

  static Wide from(uint128 value) {
    Wide w;
    w.limb[0] = static_cast<uint64_t>(value);
    w.limb[1] = static_cast<uint64_t>(value >> 64);
    return w;
  }

  static Wide product(uint128 a, uint128 b) {
    const std::array<uint64_t, 2> x = {static_cast<uint64_t>(a), static_cast<uint64_t>(a >> 64)};
    const std::array<uint64_t, 2> y = {static_cast<uint64_t>(b), static_cast<uint64_t>(b >> 64)};
    Wide w;
    for (std::size_t i = 0; i < 2; ++i) {
      uint64_t carry = 0;
      for (std::size_t j = 0; j < 2; ++j) {
        const uint128 t = static_cast<uint128>(x[i]) * y[j] + w.limb[i + j] + carry;
        w.limb[i + j] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
      }
      w.limb[i + 2] = carry;
    }
    return w;
  }

  bool fits_coefficient() const { return limb[3] == 0 && limb[2] == 0 && (limb[1] >> 32) == 0; }
  uint128 low() const { return (static_cast<uint128>(limb[1]) << 64) | limb[0]; }
  // The part above the low 96 bits; callers keep values below 2^192.
  uint128 above_coefficient() const {
    return (limb[1] >> 32) | (static_cast<uint128>(limb[2]) << 32) | (static_cast<uint128>(limb[3]) << 96);
  }

  void mul_small(uint64_t factor) {
    uint64_t carry = 0;
    for (auto& l : limb) {
      const uint128 t = static_cast<uint128>(l) * factor + carry;
      l = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
  }

  void mul_pow10(unsigned k) {
    while (k > 0) {
      const unsigned step = std::min(k, 19u);
      mul_small(kPow10u64[step]);
      k -= step;
    }
  }

  uint64_t divmod_small(uint64_t divisor) {
    uint64_t remainder = 0;
    for (std::size_t i = limb.size(); i-- > 0;) {
      const uint128 cur = (static_cast<uint128>(remainder) << 64) | limb[i];
      limb[i] = static_cast<uint64_t>(cur / divisor);
      remainder = static_cast<uint64_t>(cur % divisor);
    }
    return remainder;
  }

  void add(const Wide& other) {
    uint64_t carry = 0;
    for (std::size_t i = 0; i < limb.size(); ++i) {
      const uint128 t = static_cast<uint128>(limb[i]) + other.limb[i] + carry;
      limb[i] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
  }

  // Requires *this >= other.
  void sub(const Wide& other) {
    uint64_t borrow = 0;
    for (std::size_t i = 0; i < limb.size(); ++i) {
      const uint64_t o = other.limb[i];
      const uint64_t d = limb[i] - o - borrow;
      borrow = (limb[i] < o || (limb[i] == o && borrow != 0)) ? 1 : 0;
      limb[i] = d;
    }
  }

  friend std::strong_ordering operator<=>(const Wide& a, const Wide& b) {
    for (std::size_t i = a.limb.size(); i-- > 0;) {
      if (a.limb[i] != b.limb[i]) return a.limb[i] <=> b.limb[i];
    }
    return std::strong_ordering::equal;
  }
};

Wide aligned(uint128 coefficient, unsigned zeros) {
  Wide w = Wide::from(coefficient);
  w.mul_pow10(zeros);
  return w;
}

// value / 10^k rounded ties-to-even, in one rounding from the exact value.
Wide round_wide(Wide value, unsigned k) {
  if (k == 0) return value;
  bool sticky = false;
  for (unsigned rest = k - 1; rest > 0;) {
    const unsigned step = std::min(rest, 19u);
    sticky |= value.divmod_small(kPow10u64[step]) != 0;
    rest -= step;
  }
  const auto guard = static_cast<unsigned>(value.divmod_small(10));
  if (rounds_up_by_guard(value.limb[0], guard, sticky)) value.add(Wide::from(1));
  return value;
}

struct Fitted {
  uint128 coefficient;
  uint32_t scale;
};

// Drops the fewest decimals (at least min_drop) for the exact value at this
// scale to fit 96 bits.
std::expected<Fitted, DecimalError> fit(const Wide& exact, uint32_t scale, uint32_t min_drop) {
  uint32_t drop = min_drop;
  // Below digits(high) - 1 dropped digits the value is still at least 10 * 2^96.
  if (const uint128 high = exact.above_coefficient(); high != 0) {
    drop = std::max(drop, digit_count(high) - 1);
  }
  for (; drop <= scale; ++drop) {
    const Wide rounded = round_wide(exact, drop);
    if (rounded.fits_coefficient()) return Fitted{rounded.low(), scale - drop};
  }
  return std::unexpected(DecimalError::overflow);
}

struct Signed {
  uint128 coefficient;
  uint32_t scale;  // places to append, for a term; the scale, for a sum
  bool negative;
};

// Two coefficients with `pad_a` and `pad_b` zeros appended, one of the pads
// zero, as 128-bit values whose sum stays below 2^128 too: false when they do
// not fit so. Most are coefficients within 64 bits a few places apart, which
// align with one 64-bit multiply each.
bool aligned_in_128(uint128 ca, uint32_t pad_a, uint128 cb, uint32_t pad_b, uint128& a, uint128& b) {
  if (ca >> 64 == 0 && cb >> 64 == 0 && pad_a < kPow10u64.size() && pad_b < kPow10u64.size()) {
    a = static_cast<uint128>(static_cast<uint64_t>(ca)) * kPow10u64[pad_a];
    b = static_cast<uint128>(static_cast<uint64_t>(cb)) * kPow10u64[pad_b];
    return true;
  }
  if (ca <= kMaxBeforeAlign[pad_a] && cb <= kMaxBeforeAlign[pad_b]) {
    a = ca * kPow10[pad_a];
    b = cb * kPow10[pad_b];
    return true;
  }
  return false;
}

// a + b exactly at `scale` (each term has its places to reach it), rounded
// once, ties to even, to the largest scale that fits 96 bits: the sums that
// do not fit 128 bits once aligned, or 96 bits once added. Kept out of line
// so that the common sums in Decimal::add stay cheap.
[[gnu::noinline]] std::expected<Signed, DecimalError> signed_sum(const Signed& x, const Signed& y, uint32_t scale) {
  const bool same_sign = x.negative == y.negative;
  Wide a = aligned(x.coefficient, x.scale);
  const Wide b = aligned(y.coefficient, y.scale);
  bool negative = x.negative;
  if (same_sign) {
    a.add(b);
  } else if (a >= b) {
    a.sub(b);
  } else {
    Wide d = b;
    d.sub(a);
    a = d;
    negative = y.negative;
  }
  const auto fitted = fit(a, scale, 0);
  if (!fitted) return std::unexpected(fitted.error());
  return Signed{fitted->coefficient, fitted->scale, negative};
}

struct Quotient {
  uint128 value;
  bool inexact;
};

// floor(a * 10^e / b) and whether anything was left over; the caller keeps the
// quotient below 10^31.
Quotient scaled_quotient(uint128 a, uint128 b, int e) {
  if (e < 0) {
    const uint128 p = kPow10[static_cast<unsigned>(-e)];
    const uint128 head = a / p;
    return {head / b, a % p != 0 || head % b != 0};
  }
  uint128 q = a / b;
  uint128 r = a % b;
  while (e > 0) {
    // r < b < 2^96, so r * 10^9 stays below 2^128.
    const int step = std::min(e, 9);
    r *= kPow10[static_cast<unsigned>(step)];
    q = q * kPow10[static_cast<unsigned>(step)] + r / b;
    r %= b;
    e -= step;
  }
  return {q, r != 0};
}

// Room for the longest text: 29 digits and 28 appended zeros, the leading
// zero of a fraction, the point and the sign.
constexpr std::size_t kTextBuffer = 64;

// The text of coefficient * 10^zeros at scale + zeros places, written
// backwards so that it ends at `end`; gives where it starts. zeros <= 28.
char* write_text(uint128 value, uint32_t scale, uint32_t zeros, bool negative, char* end) {
  char* at = end;
  const uint32_t places = scale + zeros;
  uint32_t count = 0;  // digits written
  const auto put = [&](char digit) {
    if (places != 0 && count == places) *--at = '.';
    *--at = digit;
    ++count;
  };
  for (uint32_t i = 0; i < zeros; ++i) put('0');
  // Above 64 bits, 19 digits at a time; the last part in 64-bit arithmetic.
  while (value >> 64 != 0) {
    auto chunk = static_cast<uint64_t>(value % kPow10u64[19]);
    value /= kPow10u64[19];
    for (int i = 0; i < 19; ++i) {
      put(static_cast<char>('0' + chunk % 10));
      chunk /= 10;
    }
  }
  auto small = static_cast<uint64_t>(value);
  do {
    put(static_cast<char>('0' + small % 10));
    small /= 10;
  } while (small != 0);
  // The fraction's leading zeros and the zero before the point.
  while (count <= places) put('0');
  if (negative) *--at = '-';
  return at;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A plain numeral split into its parts; the text holds at least one digit.
struct Numeral {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};

std::expected<Numeral, DecimalError> read_numeral(std::string_view text) {
  Numeral n;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
  const std::size_t whole_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  n.whole = text.substr(whole_start, i - whole_start);
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction_start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    n.fraction = text.substr(fraction_start, i - fraction_start);
  }
  if (i != text.size() || (n.whole.empty() && n.fraction.empty())) {
    return std::unexpected(DecimalError::invalid);
  }
  return n;
}

// The digits [first, count) with the fewest of their last positions cut off
// (at least `min_drop`, at most `max_drop`) for the value, rounded ties-to-even
// into the last kept digit, to fit 96 bits. A cut beyond the digits the text
// holds cuts leading zeros. `min_drop` leaves at most 29 significant digits.
template <class Digit, class Read>
std::expected<Fitted, DecimalError> rounded_fit(std::size_t count, std::size_t first, std::uint64_t min_drop,
                                                std::uint64_t max_drop, const Digit& digit, const Read& read) {
  for (std::uint64_t drop = min_drop; drop <= max_drop; ++drop) {
    const auto scale = static_cast<uint32_t>(max_drop - drop);
    if (drop > count) return Fitted{0, scale};  // below half of the last place
    const std::size_t kept_end = count - drop;
    uint128 coefficient = kept_end > first ? read(first, kept_end) : 0;
    if (drop > 0) {
      const unsigned half_digit = digit(kept_end);
      bool beyond_half = false;
      for (std::size_t i = kept_end + 1; i < count && !beyond_half; ++i) beyond_half = digit(i) != 0;
      if (half_digit > 5 || (half_digit == 5 && (beyond_half || coefficient % 2 == 1))) ++coefficient;
    }
    if (coefficient <= kMaxCoefficient) return Fitted{coefficient, scale};
  }
  return std::unexpected(DecimalError::overflow);
}

// What to do with places beyond the 28 a Decimal holds.
enum class Excess { refuse, round };

// The digits of whole and fraction times 10^(exponent - fraction digits),
// exactly. It keeps the written scale unless that passes 28 places or 96 bits;
// then as many trailing zeros go as needed, and a value that still does not
// fit is refused — or, with Excess::round, rounded to the most places that fit
// (ties to even). Only a whole part beyond 96 bits fails either way.
std::expected<Fitted, DecimalError> exact_value(const Numeral& n, std::int64_t exponent, Excess excess) {
  const std::size_t count = n.whole.size() + n.fraction.size();
  const auto digit = [&](std::size_t i) {
    return static_cast<unsigned>((i < n.whole.size() ? n.whole[i] : n.fraction[i - n.whole.size()]) - '0');
  };
  const auto read = [&](std::size_t from, std::size_t to) {
    uint128 value = 0;
    for (std::size_t i = from; i < to; ++i) value = value * 10 + digit(i);
    return value;
  };
  // A 96-bit coefficient has at most 29 digits.
  constexpr std::uint64_t kMaxDigits = 29;

  std::size_t first = 0;
  while (first < count && digit(first) == 0) ++first;
  const std::int64_t scale = static_cast<std::int64_t>(n.fraction.size()) - exponent;
  if (first == count) {
    return Fitted{0, static_cast<uint32_t>(std::clamp<std::int64_t>(scale, 0, Decimal::kMaxScale))};
  }
  const std::uint64_t significant = count - first;

  if (scale < 0) {
    const auto pad = static_cast<std::uint64_t>(-scale);
    if (significant + pad > kMaxDigits) return std::unexpected(DecimalError::overflow);
    const uint128 coefficient = read(first, count) * kPow10[pad];
    if (coefficient > kMaxCoefficient) return std::unexpected(DecimalError::overflow);
    return Fitted{coefficient, 0};
  }

  std::uint64_t drop = scale > static_cast<std::int64_t>(Decimal::kMaxScale) ? scale - Decimal::kMaxScale : 0;
  if (excess == Excess::round) {
    drop = std::max(drop, significant > kMaxDigits ? significant - kMaxDigits : 0);
    return rounded_fit(count, first, drop, static_cast<std::uint64_t>(scale), digit, read);
  }
  std::uint64_t trailing = 0;
  while (digit(count - 1 - trailing) == 0) ++trailing;
  const std::uint64_t droppable = std::min(trailing, static_cast<std::uint64_t>(scale));
  if (drop > droppable) return std::unexpected(DecimalError::invalid);
  drop = std::max(drop, significant > kMaxDigits ? significant - kMaxDigits : 0);
  for (; drop <= droppable; ++drop) {
    const uint128 coefficient = read(first, count - drop);
    if (coefficient <= kMaxCoefficient) return Fitted{coefficient, static_cast<uint32_t>(scale - drop)};
  }
  return std::unexpected(DecimalError::overflow);
}

struct SignedValue {
  Fitted value;
  bool negative;
};

// A plain numeral, 'e' or 'E', an optionally signed integer exponent.
std::expected<SignedValue, DecimalError> read_scientific(std::string_view text, Excess excess) {
  const std::size_t mark = text.find_first_of("eE");
  if (mark == std::string_view::npos) return std::unexpected(DecimalError::invalid);
  const auto numeral = read_numeral(text.substr(0, mark));
  if (!numeral) return std::unexpected(numeral.error());

  std::string_view exponent_text = text.substr(mark + 1);
  bool exponent_negative = false;
  if (!exponent_text.empty() && (exponent_text.front() == '+' || exponent_text.front() == '-')) {
    exponent_negative = exponent_text.front() == '-';
    exponent_text.remove_prefix(1);
  }
  if (exponent_text.empty()) return std::unexpected(DecimalError::invalid);
  // Past this bound every non-zero value is refused or rounded to zero anyway;
  // saturating keeps the arithmetic below in range for any length of text.
  constexpr std::int64_t kExponentBound = 1'000'000'000'000'000;
  std::int64_t exponent = 0;
  for (const char c : exponent_text) {
    if (!is_digit(c)) return std::unexpected(DecimalError::invalid);
    exponent = std::min(exponent * 10 + (c - '0'), kExponentBound);
  }
  const auto value = exact_value(*numeral, exponent_negative ? -exponent : exponent, excess);
  if (!value) return std::unexpected(value.error());
  return SignedValue{*value, numeral->negative};
}

}  // namespace

Decimal Decimal::from_int(std::int64_t value) {
  const auto magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return Decimal(magnitude, 0, value < 0);
}

std::expected<Decimal, DecimalError> Decimal::from_minor_units(std::int64_t minor, uint32_t scale) {
  if (scale > kMaxScale) return std::unexpected(DecimalError::invalid);
  const auto magnitude = minor < 0 ? 0 - static_cast<uint64_t>(minor) : static_cast<uint64_t>(minor);
  return Decimal(magnitude, scale, minor < 0);
}

std::expected<Decimal, DecimalError> Decimal::parse(std::string_view text) {
  const auto numeral = read_numeral(text);
  if (!numeral) return std::unexpected(numeral.error());
  if (numeral->fraction.size() > kMaxScale) return std::unexpected(DecimalError::invalid);
  const auto value = exact_value(*numeral, 0, Excess::refuse);
  if (!value) return std::unexpected(value.error());
  // The plain form keeps every written place; dropping zeros to fit is not for it.
  if (value->scale != numeral->fraction.size()) return std::unexpected(DecimalError::overflow);
  return Decimal(value->coefficient, value->scale, numeral->negative);
}

std::expected<Decimal, DecimalError> Decimal::parse_scientific(std::string_view text) {
  const auto read = read_scientific(text, Excess::refuse);
  if (!read) return std::unexpected(read.error());
  return Decimal(read->value.coefficient, read->value.scale, read->negative);
}

std::expected<Decimal, DecimalError> Decimal::parse_rounding_places(std::string_view text) {
  auto read = [&]() -> std::expected<SignedValue, DecimalError> {
    if (text.find_first_of("eE") != std::string_view::npos) return read_scientific(text, Excess::round);
    const auto numeral = read_numeral(text);
    if (!numeral) return std::unexpected(numeral.error());
    const auto value = exact_value(*numeral, 0, Excess::round);
    if (!value) return std::unexpected(value.error());
    return SignedValue{*value, numeral->negative};
  }();
  if (!read) return std::unexpected(read.error());
  return Decimal(read->value.coefficient, read->value.scale, read->negative);
}

std::expected<Decimal, DecimalError> Decimal::from_double(double value) {
  if (!std::isfinite(value)) return std::unexpected(DecimalError::invalid);
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  return text.find('e') == std::string_view::npos ? parse(text) : parse_scientific(text);
}

std::string Decimal::to_string() const {
  char buffer[kTextBuffer];
  char* const end = buffer + sizeof buffer;
  return std::string(write_text(coefficient(), scale_, 0, negative_, end), end);
}

std::string Decimal::to_normalized_string() const { return normalized().to_string(); }

std::string Decimal::to_fixed_string(uint32_t places) const {
  // Padding is done on the text: appended zeros could pass 96 bits or 28 places.
  const Decimal rounded = round_dp(places);
  const uint32_t zeros = places > rounded.scale_ ? places - rounded.scale_ : 0;
  if (zeros <= kMaxScale) {
    char buffer[kTextBuffer];
    char* const end = buffer + sizeof buffer;
    return std::string(write_text(rounded.coefficient(), rounded.scale_, zeros, rounded.negative_, end), end);
  }
  std::string out = rounded.to_string();
  if (rounded.scale_ == 0) out += '.';
  out.append(zeros, '0');
  return out;
}

Decimal Decimal::normalized() const {
  if (is_zero()) return Decimal();
  // Most values end in a digit other than zero: nothing goes.
  if (scale_ == 0 || (hi_ == 0 && lo_ % 10 != 0)) return *this;
  // At most 28 zeros go: one try of each run, longest first, takes them all,
  // in 64 bits once the coefficient fits them.
  uint32_t s = scale_;
  uint128 c = coefficient();
  for (const uint32_t run : {16u, 8u, 4u, 2u, 1u}) {
    if (s < run) continue;
    const uint64_t divisor = kPow10u64[run];
    if (c >> 64 == 0) {
      const auto small = static_cast<uint64_t>(c);
      if (small % divisor != 0) continue;
      c = small / divisor;
    } else {
      if (c % divisor != 0) continue;
      c /= divisor;
    }
    s -= run;
  }
  return Decimal(c, s, negative_);
}

Decimal Decimal::round_dp(uint32_t places) const {
  if (places >= scale_) return *this;
  const uint32_t k = scale_ - places;
  if (hi_ == 0 && k < kPow10u64.size()) {
    const uint64_t divisor = kPow10u64[k];
    uint64_t q = lo_ / divisor;
    const uint64_t r = lo_ % divisor;
    if (rounds_up_by_remainder(q, r, divisor)) ++q;
    return Decimal(q, places, negative_);
  }
  const uint128 c = coefficient();
  uint128 q = c / kPow10[k];
  if (rounds_up_by_remainder(q, c % kPow10[k], kPow10[k])) ++q;
  return Decimal(q, places, negative_);
}

Decimal Decimal::trunc_dp(uint32_t places) const {
  if (places >= scale_) return *this;
  const uint32_t k = scale_ - places;
  if (hi_ == 0 && k < kPow10u64.size()) return Decimal(lo_ / kPow10u64[k], places, negative_);
  return Decimal(coefficient() / kPow10[k], places, negative_);
}

std::expected<Decimal, DecimalError> Decimal::rescale(uint32_t scale) const {
  if (scale > kMaxScale) return std::unexpected(DecimalError::invalid);
  if (scale < scale_) return round_dp(scale);
  const uint32_t zeros = scale - scale_;
  if (coefficient() > kMaxBeforePad[zeros]) return std::unexpected(DecimalError::overflow);
  return Decimal(coefficient() * kPow10[zeros], scale, negative_);
}

Decimal Decimal::negated() const { return Decimal(coefficient(), scale_, !negative_); }

Decimal Decimal::abs() const { return Decimal(coefficient(), scale_, false); }

std::expected<Decimal, DecimalError> Decimal::add(const Decimal& other) const {
  // Most sums are of coefficients within 64 bits at one scale: their sum fits 65 bits.
  if (scale_ == other.scale_ && hi_ == 0 && other.hi_ == 0) {
    if (negative_ == other.negative_) return Decimal(static_cast<uint128>(lo_) + other.lo_, scale_, negative_);
    if (lo_ >= other.lo_) return Decimal(lo_ - other.lo_, scale_, negative_);
    return Decimal(other.lo_ - lo_, scale_, other.negative_);
  }
  const uint32_t scale = std::max(scale_, other.scale_);
  const uint32_t pad_a = scale - scale_;
  const uint32_t pad_b = scale - other.scale_;
  const bool same_sign = negative_ == other.negative_;

  // Aligned in 128 bits, the sum is the result when it fits 96 bits.
  uint128 a = 0;
  uint128 b = 0;
  if (aligned_in_128(coefficient(), pad_a, other.coefficient(), pad_b, a, b)) {
    const uint128 magnitude = same_sign ? a + b : (a >= b ? a - b : b - a);
    const bool negative = same_sign ? negative_ : (a >= b ? negative_ : other.negative_);
    if (magnitude <= kMaxCoefficient) return Decimal(magnitude, scale, negative);
  }
  const auto sum = signed_sum({coefficient(), pad_a, negative_}, {other.coefficient(), pad_b, other.negative_}, scale);
  if (!sum) return std::unexpected(sum.error());
  return Decimal(sum->coefficient, sum->scale, sum->negative);
}

std::expected<Decimal, DecimalError> Decimal::sub(const Decimal& other) const {
  Decimal negated = other;
  negated.negative_ = !other.negative_ && !other.is_zero();
  return add(negated);
}

std::expected<Decimal, DecimalError> Decimal::mul(const Decimal& other) const {
  const uint32_t scale = scale_ + other.scale_;
  const bool negative = negative_ != other.negative_;
  if (hi_ == 0 && other.hi_ == 0 && scale <= kMaxScale) {
    const uint128 product = static_cast<uint128>(lo_) * other.lo_;
    if (product <= kMaxCoefficient) return Decimal(product, scale, negative);
  }
  const auto fitted =
      fit(Wide::product(coefficient(), other.coefficient()), scale, scale > kMaxScale ? scale - kMaxScale : 0);
  if (!fitted) return std::unexpected(fitted.error());
  return Decimal(fitted->coefficient, fitted->scale, negative);
}

std::expected<Decimal, DecimalError> Decimal::div(const Decimal& other) const {
  if (other.is_zero()) return std::unexpected(DecimalError::division_by_zero);
  if (is_zero()) return Decimal();
  constexpr int kSignificantDigits = 28;
  const uint128 ca = coefficient();
  const uint128 cb = other.coefficient();
  const int shift = static_cast<int>(other.scale_) - static_cast<int>(scale_);
  // The quotient has `digits` or `digits + 1` integer digits (none or fewer
  // when it is below one).
  const int digits = static_cast<int>(digit_count(ca)) - static_cast<int>(digit_count(cb)) + shift;
  if (digits >= 30) return std::unexpected(DecimalError::overflow);  // at least 10^29
  int scale = std::clamp(kSignificantDigits - digits, 0, static_cast<int>(kMaxScale));
  for (;;) {
    // One digit more than kept, so that the rounding is made once from the exact quotient.
    const Quotient exact = scaled_quotient(ca, cb, shift + scale + 1);
    uint128 q = exact.value / 10;
    if (scale > 0 && q >= kPow10[kSignificantDigits]) {
      --scale;
      continue;
    }
    if (rounds_up_by_guard(q, static_cast<unsigned>(exact.value % 10), exact.inexact)) ++q;
    // The integer part is never rounded: at scale 0 anything within 96 bits stands.
    if (q > kMaxCoefficient) return std::unexpected(DecimalError::overflow);
    return Decimal(q, static_cast<uint32_t>(scale), negative_ != other.negative_).normalized();
  }
}

std::expected<Decimal, DecimalError> Decimal::div_round_dp(const Decimal& other, uint32_t places) const {
  const auto slow = [&]() -> std::expected<Decimal, DecimalError> {
    const auto quotient = div(other);
    if (!quotient) return quotient;
    return quotient->round_dp(places);
  };
  if (is_zero() || other.is_zero() || places > 6) return slow();
  const uint128 ca = coefficient();
  const uint128 cb = other.coefficient();
  const int shift = static_cast<int>(other.scale_) - static_cast<int>(scale_);
  // div keeps at least 27 - digits places, digits being its bound on the
  // quotient's integer digits.
  const int digits = static_cast<int>(digit_count(ca)) - static_cast<int>(digit_count(cb)) + shift;
  const int kept = std::clamp(27 - digits, 0, 27);
  const int p = static_cast<int>(places);
  // q * 10^places = numerator / denominator exactly.
  const int e = shift + p;
  if (digits > 18 || e > 9 || e < -9) return slow();
  const uint128 numerator = e >= 0 ? ca * kPow10[static_cast<std::size_t>(e)] : ca;
  const uint128 denominator = e >= 0 ? cb : cb * kPow10[static_cast<std::size_t>(-e)];
  // The quotient div keeps is within 10^(places - kept) / 2 of the exact one
  // at this scale; a point where rounding changes, or a multiple of the last
  // place, is at least 1 / (2 * denominator) away unless the exact quotient
  // is on it.
  if (kept < p + 1 || static_cast<int>(digit_count(denominator)) > kept - p - 1) return slow();
  uint128 n = numerator / denominator;
  const uint128 r = numerator % denominator;
  if (rounds_up_by_remainder(n, r, denominator)) ++n;
  if (n > static_cast<uint128>(std::numeric_limits<std::int64_t>::max())) return slow();
  const auto count = static_cast<std::int64_t>(n);
  auto out = from_minor_units(negative_ != other.negative_ ? -count : count, places);
  if (!out) return out;
  // An exact quotient comes from div without its trailing zeros.
  return r == 0 ? out->normalized() : *out;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  if (a.negative_ != b.negative_) return a.negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
  const uint128 ca = a.coefficient();
  const uint128 cb = b.coefficient();
  std::strong_ordering magnitude = std::strong_ordering::equal;
  if (a.scale_ == b.scale_) {
    magnitude = ca <=> cb;
  } else {
    const uint32_t scale = std::max(a.scale_, b.scale_);
    const uint32_t pad_a = scale - a.scale_;
    const uint32_t pad_b = scale - b.scale_;
    uint128 x = 0;
    uint128 y = 0;
    if (aligned_in_128(ca, pad_a, cb, pad_b, x, y)) {
      magnitude = x <=> y;
    } else {
      magnitude = aligned(ca, pad_a) <=> aligned(cb, pad_b);
    }
  }
  return a.negative_ ? 0 <=> magnitude : magnitude;
}

bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

}  // namespace pos
