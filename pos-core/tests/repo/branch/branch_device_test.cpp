#include "pos-core/src/repo/branch/branch_device.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;

TEST(BranchDevices, KeptInPlaceOfTheEarlierList) {
  const std::array modules = {branch_module()};
  auto db = open_database(":memory:", "unused-backups", {core_migrations(), modules}, kNow);
  ASSERT_TRUE(db) << db.error().message;
  const std::vector<BranchDevice> first = {{"a", "Till 1", false}, {"old", "Gone", false}};
  ASSERT_TRUE(keep_branch_devices(*db, first, kNow));
  const std::vector<BranchDevice> second = {{"a", "Till A", false}, {"hub", "Hub", true}, {"A", "Till A2", false}};
  ASSERT_TRUE(keep_branch_devices(*db, second, kNow));
  using Row = std::tuple<std::string, std::string, std::int64_t>;
  const auto rows = [&] {
    return db->query<std::string, std::string, std::int64_t>(
        "SELECT device_id, name, is_master FROM branch_device ORDER BY device_id");
  };
  EXPECT_EQ(rows(), (std::vector<Row>{{"a", "Till A2", 0}, {"hub", "Hub", 1}}));
  ASSERT_TRUE(keep_branch_devices(*db, {}, kNow));
  EXPECT_TRUE(rows().empty());
}

}  // namespace
}  // namespace pos
