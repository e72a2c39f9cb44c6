#pragma once

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/domain.hpp"
#include "pos-core/tests/support/decimal_text.hpp"

namespace pos::testing {

inline StoredTax tax(std::string account_head, std::string description, std::string_view rate, bool inclusive) {
  return {std::move(account_head), std::move(description), dec(rate), inclusive};
}

inline TaxContext context(std::vector<StoredTax> taxes, std::uint32_t precision = 2, std::string_view unit = "0",
                          bool disable_rounded_total = false) {
  return {std::move(taxes), {}, dec(unit), precision, disable_rounded_total};
}

inline PricedLine line(std::string_view qty, std::string_view price, std::optional<std::string> item_tax_template = {},
                       std::string_view discount = "0", std::optional<std::string_view> rate = {}) {
  return {std::move(item_tax_template), dec(qty), dec(price), dec(discount),
          rate ? std::optional(dec(*rate)) : std::nullopt};
}

inline std::vector<Decimal> decs(std::initializer_list<std::string_view> texts) {
  std::vector<Decimal> out;
  for (const std::string_view text : texts) out.push_back(dec(text));
  return out;
}

}  // namespace pos::testing

namespace pos {

// Failures show decimals as held; EXPECT_EQ compares them by value.
inline void PrintTo(const Decimal& value, std::ostream* out) { *out << value.to_string(); }

}  // namespace pos
