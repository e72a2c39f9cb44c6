/*
 * Calls the status, staff and reset commands as JSON on a shell with its own database. Tests that
 * need an outlet set it up first and write rows straight to the database before calling. Most
 * answers are compared as whole strings, so field order and explicit nulls count as part of the
 * result.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

testing::Outcome answered(std::string json) { return {false, std::move(json)}; }
testing::Outcome failed(std::string json) { return {true, std::move(json)}; }

TEST(StatusCommands, SyncNowWakesTheSyncLoopAndAnswersTheStatusFromBeforeThePass) {
  testing::ShellOnDisk shell;
  shell.disk.set_up_outlet();
  // Kept as the expected value for sync_now, which must answer the same status and not one changed
  // by the pass it asks for.
  const testing::Outcome status = shell.call_json("hub_status", "{}");
  ASSERT_FALSE(status.failed) << status.json;
  EXPECT_EQ(shell.disk.stand_ins.events->sync_wakeups, 0);

  EXPECT_EQ(shell.call_json("sync_now", "{}"), status);
  EXPECT_EQ(shell.disk.stand_ins.events->sync_wakeups, 1);
}

TEST(StatusCommands, ListStaffAnswersTheCashiersInTheServicesOrder) {
  testing::ShellOnDisk shell;
  shell.disk.set_up_outlet();
  EXPECT_EQ(shell.call_json("list_staff", "{}"), answered("[]"));
  // zoe is added first but amira is expected first, so an answer in insertion order would fail.
  shell.disk.on_database([](pos::Connection& db) {
    restaurant::testing::add_cashier(db, "zoe");
    // The roles are given as JSON text. "Restaurant Manager" yields the role "manager", while
    // zoe's empty list yields "cashier".
    restaurant::testing::add_cashier(db, "amira", R"(["Restaurant Manager"])");
  });
  const testing::Outcome staff = shell.call_json("list_staff", "{}");
  ASSERT_FALSE(staff.failed) << staff.json;
  EXPECT_EQ(staff.json,
            R"([{"user":"amira","fullName":"amira","fullNameAr":null,"roles":["Restaurant Manager"],"role":"manager",)"
            R"("hasPin":false},{"user":"zoe","fullName":"zoe","fullNameAr":null,"roles":[],"role":"cashier",)"
            R"("hasPin":false}])");
}

TEST(StatusCommands, AppStatusAnswersTheSetupStatusAndAResetNeedsTheCoresReset) {
  testing::ShellOnDisk shell;
  // On a till that is not set up the hub part is still filled in: standalone, with the hub
  // reachable and the server not.
  EXPECT_EQ(shell.call_json("app_status", "{}"),
            answered(R"({"configured":false,"device":null,"outlet":null,"session":{"locked":false,"staff":null},)"
                     R"("hub":{"role":"standalone","hubReachable":true,"serverReachable":false,"hubAddress":null,)"
                     R"("devicesOnline":0,"pending":0,"blocked":0,"lastSyncedAt":null,"revoked":false,"charges":0,)"
                     R"("syncError":null,"authRequired":false,"stalled":false},"appVersion":"0.11.2",)"
                     R"("defaultServerUrl":null})"));
  // This shell opens the core without the cashier session, so no reset is
  // registered and the core refuses it before it looks at anything.
  EXPECT_EQ(shell.call_json("reset_device", "{}"),
            failed(R"({"code":"not_configured","message":"This till cannot be reset yet"})"));
}

}  // namespace
}  // namespace tovira
