/*
 * Checks that replace_branch_devices swaps the whole stored list for the given one, tidies the
 * entries on the way, and changes nothing when it fails. Each test gets a new database file with
 * the core and branch tables.
 */
#include "pos-core/src/repo/branch/branch_device.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 9h;

class BranchDirectory : public ::testing::Test {
 protected:
  using DeviceRow = std::tuple<std::string, std::string, std::int64_t>;
  // Reads the table with plain SQL to show the stored form, with is_master as 0 or 1.
  std::vector<DeviceRow> rows() {
    return db.query<std::string, std::string, std::int64_t>(
        "SELECT device_id, name, is_master FROM branch_device ORDER BY device_id");
  }

  // Runs as a member initialiser, where a gtest ASSERT cannot be used, so a failed opening throws
  // instead.
  static Connection open(const testing::TempDir& dir) {
    const testing::LogCapture quiet;
    const std::array modules = {branch_module()};
    auto opened = open_database(dir / "pos.db", dir / "backups", {core_migrations(), modules}, kNow);
    if (!opened) throw std::runtime_error(opened.error().message);
    return std::move(*opened);
  }

  // Must stay ahead of db: members are built in this order and destroyed in reverse, so the
  // database closes before its directory object goes.
  testing::TempDir dir;
  Connection db = open(dir);
};

TEST_F(BranchDirectory, KeptInPlaceOfTheEarlierList) {
  const std::vector<BranchDevice> first = {{"a", "Till 1", false}, {"old", "Gone", false}};
  ASSERT_TRUE(replace_branch_devices(db, first, kNow));
  // "DEV1" and "dev1" are one id once lower-cased, and the later entry wins with "Till A2".
  const std::vector<BranchDevice> second = {
      {"DEV1", "Till A", false}, {"hub", "Hub", true}, {"dev1", "Till A2", false}};
  ASSERT_TRUE(replace_branch_devices(db, second, kNow));
  EXPECT_EQ(rows(), (std::vector<DeviceRow>{{"dev1", "Till A2", 0}, {"hub", "Hub", 1}}));
  // An empty list clears the table; it does not mean "no change".
  ASSERT_TRUE(replace_branch_devices(db, {}, kNow));
  EXPECT_TRUE(rows().empty());
}

TEST_F(BranchDirectory, EntriesTrimmedCutOrSkipped) {
  // 60 + 70 + 2 + 68 makes 200 characters. The cut leaves 140, counted in characters and not
  // bytes: 130 + 2 + 8, though each \xc3\xa9 takes two bytes.
  const std::string long_name = std::string(60, 'x') + std::string(70, 'y') + "\xc3\xa9\xc3\xa9" + std::string(68, 'z');
  // An id may have 64 characters but not 65; a blank id or name, even one of a no-break space,
  // drops the entry without failing the rest.
  const std::vector<BranchDevice> listed = {
      {"  ABC \t", " Bar ", false},
      {std::string(65, 'a'), "Too long an id", false},
      {std::string(64, 'b'), "Longest id", false},
      {"blank", " \u00a0 ", false},
      {"  ", "No id", false},
      {"long", long_name, false},
  };
  ASSERT_TRUE(replace_branch_devices(db, listed, kNow));
  EXPECT_EQ(rows(), (std::vector<DeviceRow>{{"abc", "Bar", 0},
                                            {std::string(64, 'b'), "Longest id", 0},
                                            {"long", long_name.substr(0, 130) + "\xc3\xa9\xc3\xa9" + "zzzzzzzz", 0}}));
}

TEST_F(BranchDirectory, AFailedReplacementKeepsTheOldList) {
  ASSERT_TRUE(replace_branch_devices(db, std::vector<BranchDevice>{{"a", "Till 1", false}}, kNow));
  // Refuses the second entry after "Kitchen" has gone in, so the old list survives only if the
  // whole replacement is undone.
  db.execute_batch(
      "CREATE TRIGGER refuse_bar BEFORE INSERT ON branch_device WHEN NEW.name = 'Bar' "
      "BEGIN SELECT RAISE(ABORT, 'no bar'); END");
  const std::vector<BranchDevice> listed = {{"b", "Kitchen", false}, {"c", "Bar", false}};
  EXPECT_EQ(replace_branch_devices(db, listed, kNow).error().message, "database error: no bar");
  EXPECT_EQ(rows(), (std::vector<DeviceRow>{{"a", "Till 1", 0}}));
}

}  // namespace
}  // namespace pos
