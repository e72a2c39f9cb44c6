/*
 * Covers the status, staff and reset commands, and how hub_status changes on a branch master once
 * its service has addresses. Each test builds its own shell, sets up an outlet where it needs one,
 * seeds the database and then calls commands as JSON. Short answers are compared whole, while the
 * branch master test searches for the few fields it is about.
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
  const testing::Outcome status = shell.call_json("hub_status", "{}");
  ASSERT_FALSE(status.failed) << status.json;
  // Zero after hub_status shows that asking for the status does not wake the loop, so the single
  // wake-up counted below belongs to sync_now.
  EXPECT_EQ(shell.disk.stand_ins.events->sync_wakeups, 0);

  EXPECT_EQ(shell.call_json("sync_now", "{}"), status);
  EXPECT_EQ(shell.disk.stand_ins.events->sync_wakeups, 1);
}

TEST(StatusCommands, ListStaffAnswersTheCashiersInTheServicesOrder) {
  testing::ShellOnDisk shell;
  shell.disk.set_up_outlet();
  EXPECT_EQ(shell.call_json("list_staff", "{}"), answered("[]"));
  shell.disk.on_database([](pos::Connection& db) {
    restaurant::testing::add_cashier(db, "zoe");
    restaurant::testing::add_cashier(db, "amira", R"(["Restaurant Manager"])");
  });
  // The same command gave "[]" before the rows were added, so the list follows the database from
  // one call to the next.
  const testing::Outcome staff = shell.call_json("list_staff", "{}");
  ASSERT_FALSE(staff.failed) << staff.json;
  EXPECT_EQ(staff.json,
            R"([{"user":"amira","fullName":"amira","fullNameAr":null,"roles":["Restaurant Manager"],"role":"manager",)"
            R"("hasPin":false},{"user":"zoe","fullName":"zoe","fullNameAr":null,"roles":[],"role":"cashier",)"
            R"("hasPin":false}])");
}

TEST(StatusCommands, AppStatusAnswersTheSetupStatusAndAResetNeedsTheCoresReset) {
  testing::ShellOnDisk shell;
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

TEST(StatusCommands, HubStatusOnTheBranchMasterShowsItsRunningServiceAndTheTillsOnline) {
  testing::ShellOnDisk shell;
  // The second argument gives this till the hub role that both answers below depend on.
  shell.disk.set_up_outlet("Front Till", "hub");
  shell.disk.on_database([](pos::Connection& db) {
    // The two terminals differ by one millisecond in last_seen_at: t-1 at 11:58:00.000 and t-2 at
    // 11:57:59.999. Just one is expected online, so the limit falls between them and a terminal
    // seen exactly at 11:58:00.000 still counts. Neither is revoked, so only the time separates
    // them.
    db.execute(
        "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, revoked, paired_at, "
        "updated_at, last_seen_at) VALUES ('t-1', 'Bar till', 'x', 'x', 'dev-1', 0, '2026-03-14T08:00:00.000Z', "
        "'2026-03-14T08:00:00.000Z', '2026-03-14T11:58:00.000Z'), ('t-2', 'Old till', 'x', 'x', 'dev-2', 0, "
        "'2026-03-14T08:00:00.000Z', '2026-03-14T08:00:00.000Z', '2026-03-14T11:57:59.999Z')");
  });
  // Before any address is set, "hubAddress" is null even though the role is already hub and
  // terminals are paired.
  const testing::Outcome stopped = shell.call_json("hub_status", "{}");
  ASSERT_FALSE(stopped.failed) << stopped.json;
  EXPECT_NE(stopped.json.find(R"("role":"hub")"), std::string::npos) << stopped.json;
  EXPECT_NE(stopped.json.find(R"("hubAddress":null)"), std::string::npos) << stopped.json;

  // Setting the addresses is what makes the service show as running, with no real listener needed
  // for the test.
  shell.disk.app().set_hub_lan_addresses(std::vector<std::string>{"192.168.1.20:8456"});
  const testing::Outcome running = shell.call_json("hub_status", "{}");
  ASSERT_FALSE(running.failed) << running.json;
  // Both fields are searched for as one piece of text, so they must stay next to each other and in
  // this order.
  EXPECT_NE(running.json.find(R"("hubAddress":"192.168.1.20:8456","devicesOnline":1)"), std::string::npos)
      << running.json;
}

}  // namespace
}  // namespace tovira
