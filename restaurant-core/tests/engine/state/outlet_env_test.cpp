/*
 * Checks how two readers of outlet settings treat JSON of differing shapes: each row pairs a
 * settings text with the expected value, and a wrong kind leads to a fallback instead of a
 * failure.
 */
#include "restaurant-core/src/engine/state/outlet_env.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::json;

// Each text is read with both defaults, so a row ending in true, false shows that the default
// decided. Numbers decide for themselves: 0 gives false, 2 and -1 give true, while 1.0, 1e2 and a
// value above the int64 range give false under either default. Of a repeated key the last one
// counts.
TEST(JsonFlag, ABooleanOrAnIntegerWithinInt64DecidesAndOtherKindsGiveTheDefault) {
  const struct {
    const char* settings;
    bool on_default_true;
    bool on_default_false;
  } cases[] = {
      {R"({"flag":0})", false, false},
      {R"({"flag":2})", true, true},
      {R"({"flag":-1})", true, true},
      {R"({"flag":1.0})", false, false},
      {R"({"flag":1e2})", false, false},
      {R"({"flag":18446744073709551615})", false, false},
      {R"({"flag":true})", true, true},
      {R"({"flag":false})", false, false},
      {R"({"flag":"false"})", true, false},
      {R"({"flag":null})", true, false},
      {R"({"flag":[1]})", true, false},
      {R"({"flag":{}})", true, false},
      {R"({"other":false})", true, false},
      {R"({"flag":true,"flag":0})", false, false},
      {"[true]", true, false},
      {"null", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_flag(json(c.settings), "flag", true), c.on_default_true) << c.settings;
    EXPECT_EQ(json_flag(json(c.settings), "flag", false), c.on_default_false) << c.settings;
  }
}

// Entries that are not text, or are blank once trimmed, are skipped one by one. The fallback role
// appears only when no usable entry is left.
TEST(VoidApproverRoles, UsableTextsTrimmedInOrderElseTheRestaurantManager) {
  const struct {
    const char* settings;
    std::vector<std::string> roles;
  } cases[] = {
      {R"({"void_approver_roles":[" Shift Lead ",3,"Owner"]})", {"Shift Lead", "Owner"}},
      {R"({"void_approver_roles":[" Shift Lead ",7]})", {"Shift Lead"}},
      {R"({"void_approver_roles":["  ",""]})", {"Restaurant Manager"}},
      {R"({"void_approver_roles":[]})", {"Restaurant Manager"}},
      {R"({"void_approver_roles":"Owner"})", {"Restaurant Manager"}},
      {"{}", {"Restaurant Manager"}},
      {"null", {"Restaurant Manager"}},
  };
  for (const auto& c : cases) EXPECT_EQ(void_approver_roles(json(c.settings)), c.roles) << c.settings;
}

}  // namespace
}  // namespace restaurant
