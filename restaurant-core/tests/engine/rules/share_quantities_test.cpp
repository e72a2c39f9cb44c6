/*
 * Checks how a quantity is split equally between bills, and when the split is refused. A single
 * table drives both outcomes: a row with a problem code must return exactly that error, and a row
 * without one must return the listed shares. Shares are compared as text, so their number of
 * decimals counts too.
 */
#include "restaurant-core/src/engine/rules/share_quantities.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/decimal_text.hpp"

namespace restaurant {
namespace {

using pos::testing::dec;

// The last share takes what rounding leaves over: 1 by 3 at 3 decimals gives 0.333, 0.333 and
// 0.334, which add up to 1 again. A whole-number unit passes only if the division is exact, as
// with 4 by 2. 0.002 by 3 is refused because a share would fall below 0.001.
TEST(ShareQuantities, SharesAndRefusals) {
  const struct {
    const char* qty;
    std::uint32_t bills;
    bool whole;
    std::optional<std::string> unit;
    std::vector<std::string> shares;  // as written
    // Left empty in rows that expect shares; the loop picks the branch by its code.
    ShareProblem problem;
  } cases[] = {
      {"1", 3, false, {}, {"0.333", "0.333", "0.334"}, {}},
      {"4", 2, true, "Nos", {"2", "2"}, {}},
      {"1", 20, false, {}, std::vector<std::string>(20, "0.050"), {}},
      {"3",
       2,
       true,
       "Nos",
       {},
       {"whole_uom",
        "UOM Nos allows whole numbers only, so a quantity of 3 cannot be shared equally by 2 bills. Sell the item in "
        "a fractional UOM such as Portion to share one dish between bills."}},
      {"3",
       2,
       true,
       {},
       {},
       {"whole_uom",
        "The UOM allows whole numbers only, so a quantity of 3 cannot be shared equally by 2 bills. Sell the item in "
        "a fractional UOM such as Portion to share one dish between bills."}},
      {"2", 1, false, {}, {}, {"bad_parts", "a line is shared by 2 to 20 bills"}},
      {"2", 21, false, {}, {}, {"bad_parts", "a line is shared by 2 to 20 bills"}},
      {"0", 2, false, {}, {}, {"too_small", "only a line with a positive quantity can be shared"}},
      {"-1", 2, true, {}, {}, {"too_small", "only a line with a positive quantity can be shared"}},
      {"0.0005", 2, false, {}, {}, {"too_small", "quantity 0.0005 has more than 3 decimals"}},
      {"0.002", 3, false, {}, {}, {"too_small", "a quantity of 0.002 is too small to share by 3 bills"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.qty) + " by " + std::to_string(c.bills));
    const auto result = share_quantities(dec(c.qty), c.bills, 3, c.whole, c.unit);
    if (!c.problem.code.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.problem);
      continue;
    }
    ASSERT_TRUE(result) << result.error().message;
    std::vector<std::string> written;
    for (const pos::Decimal& share : *result) written.push_back(share.to_string());
    EXPECT_EQ(written, c.shares);
  }
}

}  // namespace
}  // namespace restaurant
