#include "restaurant-core/src/service/outlet_names.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

TEST(CachedPaymentTerminalNames, AreTheProfilesTrimmedNamesInOrder) {
  testing::ServiceOnDisk till(sys_days{2025y / 3 / 1});
  pos::PosApp& app = till.app();
  EXPECT_EQ(cached_payment_terminal_names(app).value(), std::nullopt);

  auto cached = app.db_task([](pos::Connection& db) -> pos::Result<void> {
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json("Main Street POS", 3,
                                         R"("payment_terminals":[{"name":" Counter 1 "},{"name":"  "},)"
                                         R"({"name":"Bar","provider":"geidea"}])"));
    return {};
  });
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached_payment_terminal_names(app).value(), (std::vector<std::string>{"Counter 1", "Bar"}));
}

}  // namespace
}  // namespace restaurant
