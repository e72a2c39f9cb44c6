#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/pricing_rule.hpp"

namespace pos::testing {

// The enabled stored rules, by name, as the cart pricing reads them; a row
// that does not read fails the test.
inline std::vector<StoredPricingRule> stored_pricing_rules(Connection& db, std::uint32_t precision = 2) {
  std::vector<StoredPricingRule> out;
  auto statement =
      db.prepare(fmt::format("SELECT {} FROM pricing_rule WHERE disabled = 0 ORDER BY name", kPricingRuleColumns));
  while (statement.step()) {
    auto rule = read_pricing_rule_row(statement.row(), precision);
    EXPECT_TRUE(rule) << rule.error().message;
    if (rule && *rule) out.push_back(std::move(**rule));
  }
  return out;
}

}  // namespace pos::testing
