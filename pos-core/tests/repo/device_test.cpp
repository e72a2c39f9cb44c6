/*
 * Drives the device profile functions against a test database that holds at most one
 * device_profile row, and checks the outcome both through the loaders and by reading the columns
 * with plain SQL. Functions that take a Connection run inside the fixture's `with`, while those
 * ending in `_job` are handed the Database itself. Each test starts without the row, so a test
 * that needs it calls `ensure` or `save_server_link` first. Expected times are offsets from one
 * fixed instant that is passed into the calls. The role parser and `registered_device` are pure
 * functions and are tested without a database.
 */
#include "pos-core/src/repo/device.hpp"

#include <regex>

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

// sys_days counts in UTC, so this instant is stored as 2026-12-21T09:00:00.000Z and kNow + 5min as
// 09:05. The timestamp texts expected below depend on it.
const Instant kNow = sys_days{2026y / 12 / 21} + 9h;
// Sets the id and leaves the other members at their defaults, so equality with it says that no
// setup is left in the profile.
DeviceProfile fresh(std::string device_id) {
  DeviceProfile profile;
  profile.device_id = std::move(device_id);
  return profile;
}

// The third group must start with 4 and the fourth with 8, 9, a or b, which are the version and
// variant marks of a random UUID. Upper-case digits do not match.
const std::regex kV4(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() : db(testing::core_connection(kNow)) {}

  // Work that already returns a Result comes back as that Result, and work that returns a plain
  // value or nothing is wrapped in one. Callers can therefore use value(), error() or ASSERT_TRUE
  // on either kind.
  template <class Work>
  auto with(Work&& work) {
    return db.run(std::forward<Work>(work));
  }
  // The first value() unwraps the Result and the second the optional row, so the row must exist
  // before this is called.
  DeviceProfile profile() {
    return with([](Connection& c) { return load_device_profile(c); }).value().value();
  }
  DeviceProfile ensure(Instant at = kNow) {
    return with([&](Connection& c) { return ensure_device_profile(c, at); }).value();
  }
  // ASSERT_TRUE returns from this helper alone. After a failed statement the calling test is
  // marked as failed but still runs on.
  void sql(std::string_view statements) {
    ASSERT_TRUE(with([&](Connection& c) { c.execute_batch(statements); }));
  }
  // Tells an update that matched no row from one that created it, since both report success.
  std::int64_t rows() {
    return with([](Connection& c) {
             return std::get<0>(*c.query_row<std::int64_t>("SELECT COUNT(*) FROM device_profile"));
           })
        .value();
  }
  // Dereferences the query result, so it needs the row to exist. No WHERE is used because the
  // table holds a single row.
  std::string updated_at() {
    return with([](Connection& c) {
             return std::get<0>(*c.query_row<std::string>("SELECT updated_at FROM device_profile"));
           })
        .value();
  }

  Database db;
};

// Without a row the profile and the name load as nullopt, while the role still has a value,
// standalone.
TEST_F(DeviceTest, FirstStartMakesTheRowOnceWithARandomV4Id) {
  EXPECT_EQ(with([](Connection& c) { return load_device_profile(c); }).value(), std::nullopt);
  EXPECT_EQ(load_device_role_job(db).value(), DeviceRole::standalone);
  EXPECT_EQ(load_device_name_job(db).value(), std::nullopt);

  const auto first = ensure();
  EXPECT_TRUE(std::regex_match(first.device_id, kV4)) << first.device_id;
  // The id is random, so the expected profile is built from the id that was just returned.
  EXPECT_EQ(first, fresh(first.device_id));
  const auto times = with([](Connection& c) {
    return *c.query_row<std::string, std::string>("SELECT created_at, updated_at FROM device_profile");
  });
  EXPECT_EQ(times.value(), std::make_tuple("2026-12-21T09:00:00.000Z", "2026-12-21T09:00:00.000Z"));

  // A second call an hour later returns the stored profile. Had it written anything, updated_at
  // would read 10:00 instead of 09:00.
  EXPECT_EQ(ensure(kNow + 1h), first);
  EXPECT_EQ(updated_at(), "2026-12-21T09:00:00.000Z");
}

TEST_F(DeviceTest, UpdatesWithoutTheRowWriteNothingButTheServerLinkMakesIt) {
  // Both calls succeed although there is no row to update, so success here does not mean that
  // anything was stored.
  ASSERT_TRUE(with([](Connection& c) { return save_registration(c, "T1", "Front till", "Main", "T1-", kNow); }));
  ASSERT_TRUE(with([](Connection& c) { return set_device_role(c, true, kNow); }));
  EXPECT_EQ(rows(), 0);

  // Unlike the two updates above, this call inserts the missing row, with a new device id, and
  // stamps it one minute after kNow.
  ASSERT_TRUE(with([](Connection& c) {
    return save_server_link(c, "https://erp.example", "till@example", "15.2", true, false, kNow + 1min);
  }));
  const auto linked = profile();
  EXPECT_TRUE(std::regex_match(linked.device_id, kV4));
  EXPECT_EQ(linked.server_url, "https://erp.example");
  EXPECT_EQ(linked.erp_user, "till@example");
  EXPECT_EQ(linked.server_version, "15.2");
  EXPECT_TRUE(linked.fawtara);
  EXPECT_FALSE(linked.verify_page);
  EXPECT_EQ(updated_at(), "2026-12-21T09:01:00.000Z");

  // The same registration is stored now that the row exists. The time passed in goes to both
  // registered_at and updated_at, hence 09:02 in each.
  ASSERT_TRUE(with([](Connection& c) { return save_registration(c, "T1", "Front till", "Main", "T1-", kNow + 2min); }));
  const auto registered = profile();
  EXPECT_EQ(registered.device_short, "T1");
  EXPECT_EQ(registered.device_name, "Front till");
  EXPECT_EQ(registered.pos_profile, "Main");
  EXPECT_EQ(registered.offline_prefix, "T1-");
  EXPECT_EQ(registered.registered_at, "2026-12-21T09:02:00.000Z");
  EXPECT_EQ(updated_at(), "2026-12-21T09:02:00.000Z");
  EXPECT_EQ(load_device_name_job(db).value(), "Front till");
}

// The match is case-sensitive and does not trim: "Hub" and " hub" both fall back to standalone, as
// does the empty text.
TEST(DeviceRoleText, IsExactlyHubOrTerminal) {
  const struct {
    std::string_view text;
    DeviceRole role;
  } cases[] = {
      {"hub", DeviceRole::hub},        {"terminal", DeviceRole::terminal},   {"standalone", DeviceRole::standalone},
      {"Hub", DeviceRole::standalone}, {"TERMINAL", DeviceRole::standalone}, {" hub", DeviceRole::standalone},
      {"", DeviceRole::standalone},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_device_role(c.text), c.role) << c.text;
}

TEST_F(DeviceTest, TurningTheHubOffAfterAPairingKeepsTheHubColumns) {
  ensure();
  ASSERT_TRUE(with([](Connection& c) { return set_device_role(c, true, kNow); }));
  EXPECT_EQ(load_device_role_job(db).value(), DeviceRole::hub);

  // Puts the row into the paired state directly, over the hub role set above.
  sql("UPDATE device_profile SET role = 'terminal', hub_address = '10.0.0.2:8443', hub_fingerprint = 'ab12', "
      "hub_name = 'Kitchen hub', erp_url = 'https://erp.example' WHERE id = 1");
  EXPECT_EQ(profile().role, DeviceRole::terminal);

  // Turning the hub off also takes a terminal back to standalone. Just the role and updated_at
  // change, so the pairing columns must still hold the values written above.
  ASSERT_TRUE(with([](Connection& c) { return set_device_role(c, false, kNow + 5min); }));
  const auto after = profile();
  EXPECT_EQ(after.role, DeviceRole::standalone);
  EXPECT_EQ(after.hub_address, "10.0.0.2:8443");
  EXPECT_EQ(after.hub_fingerprint, "ab12");
  EXPECT_EQ(after.hub_name, "Kitchen hub");
  EXPECT_EQ(after.erp_url, "https://erp.example");
  EXPECT_EQ(updated_at(), "2026-12-21T09:05:00.000Z");
}

// A flag counts as set for 2 and -1 as well as for 1, so the reader tests against zero.
TEST_F(DeviceTest, FlagsReadAnyNonZeroAndAWrongTypeNamesTheColumn) {
  ensure();
  sql("UPDATE device_profile SET fawtara = 2, verify_page = -1");
  EXPECT_TRUE(profile().fawtara);
  EXPECT_TRUE(profile().verify_page);

  // SQLite cannot turn 'yes' into a number and keeps it as text. The load fails instead of reading
  // it as false, and the message depends on the position of fawtara among the selected columns.
  sql("UPDATE device_profile SET fawtara = 'yes'");
  EXPECT_EQ(with([](Connection& c) { return load_device_profile(c); }).error(),
            CoreError::database("database error: invalid column type Text at index 4, name fawtara"));
}

TEST_F(DeviceTest, TheDeviceIdAndSiteZoneSurviveAReset) {
  const auto first = ensure();
  ASSERT_TRUE(
      with([](Connection& c) { return save_server_link(c, "https://erp.example", "u", "15", true, true, kNow); }));
  ASSERT_TRUE(with([](Connection& c) { return save_registration(c, "T1", "Till", "Main", "T1-", kNow); }));
  sql("UPDATE device_profile SET site_timezone = 'Asia/Amman', role = 'terminal', hub_address = 'h'");

  // The reset is spelled out as SQL here and leaves out device_id and site_timezone, the two
  // values that have to survive it.
  sql("UPDATE device_profile SET server_url = NULL, erp_user = NULL, server_version = NULL, device_short = NULL, "
      "device_name = NULL, pos_profile = NULL, offline_prefix = NULL, registered_at = NULL, hub_address = NULL, "
      "hub_fingerprint = NULL, hub_name = NULL, erp_url = NULL, fawtara = 0, verify_page = 0, "
      "role = 'standalone', updated_at = '2026-12-21T10:00:00.000Z' WHERE id = 1");

  EXPECT_EQ(load_device_role_job(db).value(), DeviceRole::standalone);
  // The row is still there, so ensure returns it with its old id. The profile equals a fresh one
  // although a zone is stored, which is why the zone is read by its own query below.
  EXPECT_EQ(ensure(kNow + 2h), fresh(first.device_id));
  const auto zone = with([](Connection& c) {
    return std::get<0>(*c.query_row<std::optional<std::string>>("SELECT site_timezone FROM device_profile"));
  });
  EXPECT_EQ(zone.value(), "Asia/Amman");
}

TEST(RegisteredDevice, NeedsServerShortCodeProfileAndPrefix) {
  auto full = fresh("d-1");
  full.server_url = "https://erp.example";
  full.erp_user = "till@example";
  full.device_short = "T1";
  full.device_name = "Front";
  full.pos_profile = "Main";
  full.offline_prefix = "T1-";
  EXPECT_EQ(registered_device(full),
            (RegisteredDevice{"d-1", "T1", "Front", "https://erp.example", "till@example", std::nullopt}));

  // A missing name or user does not block the result; each becomes an empty string.
  auto bare = full;
  bare.device_name.reset();
  bare.erp_user.reset();
  EXPECT_EQ(registered_device(bare), (RegisteredDevice{"d-1", "T1", "", "https://erp.example", "", std::nullopt}));

  // Each round starts from a full copy, so exactly one required member is missing and that alone
  // must yield nullopt.
  for (auto missing : {&DeviceProfile::server_url, &DeviceProfile::device_short, &DeviceProfile::pos_profile,
                       &DeviceProfile::offline_prefix}) {
    auto partial = full;
    (partial.*missing).reset();
    EXPECT_EQ(registered_device(partial), std::nullopt);
  }
}

// A missing table is an error even for the role and name loaders, which answer a missing row with
// standalone and nullopt.
TEST_F(DeviceTest, StatementFailuresAreDatabaseErrors) {
  sql("DROP TABLE device_profile");
  const auto expected = CoreError::database("database error: no such table: device_profile");
  EXPECT_EQ(with([](Connection& c) { return ensure_device_profile(c, kNow); }).error(), expected);
  EXPECT_EQ(load_device_role_job(db).error(), expected);
  EXPECT_EQ(load_device_name_job(db).error(), expected);
  EXPECT_EQ(with([](Connection& c) { return set_device_role(c, true, kNow); }).error(), expected);
}

TEST_F(DeviceTest, ClearingTheSetupLeavesAFreshStandaloneProfile) {
  const auto first = ensure();
  ASSERT_TRUE(
      with([](Connection& c) { return save_server_link(c, "https://erp.example", "u", "15", true, true, kNow); }));
  ASSERT_TRUE(with([](Connection& c) { return save_registration(c, "T1", "Till", "Main", "T1-", kNow); }));
  sql("UPDATE device_profile SET site_timezone = 'Asia/Amman', role = 'terminal', hub_address = 'h', "
      "hub_fingerprint = 'f', hub_name = 'n', erp_url = 'https://erp.example'");

  // One call clears the link, the registration and the pairing. The id, the zone and created_at
  // stay, and updated_at moves to the time passed in, 10:00.
  ASSERT_TRUE(with([](Connection& c) { return clear_device_setup(c, kNow + 1h); }));
  EXPECT_EQ(profile(), fresh(first.device_id));
  const auto kept = with([](Connection& c) {
    return *c.query_row<std::string, std::string, std::string>(
        "SELECT site_timezone, created_at, updated_at FROM device_profile");
  });
  EXPECT_EQ(kept.value(), std::make_tuple("Asia/Amman", "2026-12-21T09:00:00.000Z", "2026-12-21T10:00:00.000Z"));
}

}  // namespace
}  // namespace pos
