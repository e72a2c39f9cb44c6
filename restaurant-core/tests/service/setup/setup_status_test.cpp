/*
 * Checks the views a till shows about its setup: whether it is configured, which device, outlet
 * and site it belongs to, who is signed in and how its link to the server stands. The status tests
 * write device rows, outlet profiles and settings into a service on disk and read them back
 * through `setup_status`. That call also leaves the site names it resolves in the service's known
 * sites, which the masking of addresses in messages then uses, so the masking checks come after
 * it. The last two tests call the view builders directly with values made by hand and need no
 * database.
 */
#include "restaurant-core/src/service/setup/setup_status.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/repo/settings.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using testing::ServiceOnDisk;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h + 30min;

// Goes into the expected texts as a format argument, so its braces stay single while those of the
// templates around it are doubled.
constexpr std::string_view kStandaloneHub =
    R"({"role":"standalone","hubReachable":true,"serverReachable":false,"hubAddress":null,"devicesOnline":0,)"
    R"("pending":0,"blocked":0,"lastSyncedAt":null,"revoked":false,"charges":0,"syncError":null,)"
    R"("authRequired":false,"stalled":false})";

// The core made the device's row at start; this registers it on `server_url`.
void register_till_on(pos::Connection& db, std::string_view server_url) {
  // Registration comes first because the update then overwrites its values with the ones the tests
  // expect. The profile name must equal the one given to the cached outlet profile.
  testing::register_device(db);
  db.execute(
      "UPDATE device_profile SET device_id = 'dev-1', server_url = ?1, pos_profile = 'Main Street POS', offline_prefix "
      "= 'T1-', "
      "device_name = 'Front Till', erp_user = 'pos@example.com'",
      server_url);
}

class SetupStatusTest : public ::testing::Test {
 protected:
  // Runs `work` as a database task. The assertion here returns from this helper alone: a failed
  // task marks the test as failed, but the test body carries on after the call.
  template <class Work>
  void run(Work work) {
    auto done = disk.app().db_task([&](pos::Connection& db) -> pos::Result<void> {
      work(db);
      return {};
    });
    ASSERT_TRUE(done) << done.error().message;
  }

  // A registered till on `server_url` with the outlet profile's extra members.
  void register_till(std::string_view profile_members, std::string_view server_url = "https://erp.example.com") {
    // Caching the profile and registering the device share one task, so the status is never read
    // between the two. `profile_members` is spliced into the profile as raw JSON members, and an
    // empty text adds none.
    run([&](pos::Connection& db) {
      testing::cache_outlet_profile(db, testing::outlet_profile_json("Main Street POS", 3, profile_members));
      register_till_on(db, server_url);
    });
  }

  // A failed read is recorded as a test failure and yields a default view, so callers can look at
  // its members without first checking for an error.
  SetupStatusView status() {
    auto view = disk.service().setup_status();
    EXPECT_TRUE(view) << view.error().message;
    return view.value_or(SetupStatusView{});
  }

  ServiceOnDisk disk{kNow};
};

// Without a registration the device, the outlet and the staff member are null, yet the session and
// hub parts are still full objects that a reader can rely on.
TEST_F(SetupStatusTest, ANeverRegisteredTillHasNoDeviceButItsSessionAndLink) {
  EXPECT_EQ(status().to_json(),
            fmt::format(R"({{"configured":false,"device":null,"outlet":null,"session":{{"locked":false,"staff":null}},)"
                        R"("hub":{},"appVersion":"0.11.2","defaultServerUrl":null}})",
                        kStandaloneHub));
}

TEST_F(SetupStatusTest, AConfiguredTillNamesItsDeviceAndOutlet) {
  register_till(R"("restaurant":{"enabled":true})");
  const SetupStatusView view = status();
  // No staff member was stored, so the session falls back to the device's `erp_user`: the address
  // serves as user and as full name, with no roles, no PIN and the role cashier.
  EXPECT_EQ(view.to_json(),
            fmt::format(R"({{"configured":true,"device":{{"deviceId":"dev-1","deviceShort":"T1",)"
                        R"("deviceName":"Front Till","serverUrl":"https://erp.example.com","siteName":null,)"
                        R"("user":"pos@example.com"}},"outlet":"Main Street POS","session":{{"locked":false,)"
                        R"("staff":{{"user":"pos@example.com","fullName":"pos@example.com","fullNameAr":null,)"
                        R"("roles":[],"role":"cashier","hasPin":false}}}},"hub":{},"appVersion":"0.11.2",)"
                        R"("defaultServerUrl":null}})",
                        kStandaloneHub));
}

// A value that is merely truthy does not switch the mode on: the number 1 and a bare
// `"restaurant":true` both leave the till unconfigured, as does a profile without the member.
TEST_F(SetupStatusTest, RestaurantModeMustBeTheBooleanTrue) {
  const struct {
    std::string_view members;
    bool configured;
  } cases[] = {
      {"", false},
      {R"("restaurant":{"enabled":false})", false},
      {R"("restaurant":{"enabled":1})", false},
      {R"("restaurant":true)", false},
      {R"("restaurant":{"enabled":true})", true},
  };
  // The cases share one till, so each pass replaces the profile of the pass before and the status
  // has to follow the newest one.
  for (const auto& c : cases) {
    register_till(c.members);
    const SetupStatusView view = status();
    EXPECT_EQ(view.configured, c.configured) << c.members;
    // The outlet is named just when the till is configured, while the device is reported either
    // way: with the mode off the view still says "Front Till" but has no outlet.
    EXPECT_EQ(view.outlet, c.configured ? std::optional<std::string>("Main Street POS") : std::nullopt) << c.members;
    ASSERT_TRUE(view.device) << c.members;
    EXPECT_EQ(view.device->device_name, "Front Till");
  }
}

// The name comes from the stored setup site if its address matches the till's server, then from a
// name already known, then from the workspace setting. In the third case the setup site belongs to
// another address, so "Known" wins over "Workspace". Addresses match regardless of scheme, letter
// case and a trailing slash, and a setup site may be an object or a pair of address and name.
// Unreadable text, a missing name or a blank one falls through to the next source.
TEST(SetupStatusSiteName, ResolvedInOrderAndKeptForMessages) {
  const struct {
    std::string_view server_url;
    std::optional<std::string_view> setup_site;  // stored text
    std::optional<std::string_view> workspace;
    std::optional<std::string_view> known;  // name already known for the server
    std::optional<std::string> site_name;
  } cases[] = {
      // Typed as the bare host of the setup site.
      {"erp.example.com", R"({"url":"https://ERP.example.com/","name":"Main Site"})", "Workspace", "Known",
       "Main Site"},
      {"https://erp.example.com/", R"(["https://erp.example.com","Main Site"])", std::nullopt, std::nullopt,
       "Main Site"},
      {"https://erp.example.com", R"({"url":"https://other.example","name":"Other"})", "Workspace", "Known", "Known"},
      {"https://erp.example.com", "not json", "Workspace", std::nullopt, "Workspace"},
      {"https://erp.example.com", R"({"url":"https://erp.example.com"})", " \t", std::nullopt, std::nullopt},
      {"https://erp.example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh service for each case keeps a name remembered in one from resolving the next.
    ServiceOnDisk disk{kNow};
    auto done = disk.app().db_task([&](pos::Connection& db) -> pos::Result<void> {
      testing::cache_outlet_profile(db, testing::outlet_profile_json());
      register_till_on(db, c.server_url);
      if (c.setup_site) db.execute("INSERT INTO rest_meta (key, value) VALUES ('setup_site', ?1)", *c.setup_site);
      // The workspace is stored with the till's own server address, so these cases turn on its
      // name and its rank, not on whether the address matches.
      if (c.workspace) {
        return pos::put_setting(db, "setup_workspace",
                                fmt::format(R"({{"url":"{}","name":"{}"}})", c.server_url, *c.workspace), kNow);
      }
      return {};
    });
    ASSERT_TRUE(done) << done.error().message;
    // Has to happen before the status is read, since the resolution looks at the known sites.
    if (c.known) remember_site_name(disk.service().known_sites(), "https://erp.example.com", std::string(*c.known));

    const auto view = disk.service().setup_status();
    ASSERT_TRUE(view) << view.error().message;
    ASSERT_TRUE(view->device);
    EXPECT_EQ(view->device->server_url, c.server_url);
    EXPECT_EQ(view->device->site_name, c.site_name) << c.server_url;
    const std::string masked = mask_site_urls(disk.service().known_sites(), "failed: https://erp.example.com/app");
    EXPECT_EQ(masked, c.site_name ? "failed: " + *c.site_name : "failed: https://erp.example.com/app") << c.server_url;
  }
}

// Reading the status makes known the names of the whole stored directory, not just that of the
// till's server: the till is on Downtown, yet a message about the Airport address is masked too.
TEST(SetupStatusSiteName, TheKeptServerDirectoryNamesItsSites) {
  ServiceOnDisk disk{kNow};
  auto done = disk.app().db_task([&](pos::Connection& db) -> pos::Result<void> {
    testing::cache_outlet_profile(db, testing::outlet_profile_json());
    register_till_on(db, "https://erp.example.com");
    db.execute(
        "INSERT INTO rest_meta (key, value) VALUES ('server_directory', ?1)",
        R"({"servers":[{"name":"Downtown","url":"https://erp.example.com"},{"name":"Airport","url":"https://air.example"}],)"
        R"("fetchedAt":"2026-12-01T00:00:00Z"})");
    return {};
  });
  ASSERT_TRUE(done) << done.error().message;

  const auto view = disk.service().setup_status();
  ASSERT_TRUE(view) << view.error().message;
  ASSERT_TRUE(view->device);
  EXPECT_EQ(view->device->site_name, "Downtown");
  EXPECT_EQ(mask_site_urls(disk.service().known_sites(), "https://air.example/api down"), "Airport down");
}

// The role decides where the link is read from: a terminal takes it from its pairing with the hub,
// a hub from its own service. Counts and flags come from the sync status, and `charges` from the
// shared state.
TEST(BuildHubStatusView, TakesTheLinkByRoleAndTheSyncStatus) {
  KnownSites sites;
  remember_site_name(sites, "https://erp.example.com", "Main Site");
  RestaurantSharedState shared;
  shared.charge_problems = 2;
  const pos::SyncStatus sync{.last_sync = "2026-12-27T09:00:00.000Z",
                             .last_error = "timed out: https://erp.example.com/api/method/x",
                             .pending = 4,
                             .blocked = 1,
                             .online = true,
                             .auth_refused = true,
                             .overdue = true};

  // A revoked link counts as unreachable but keeps its address. The sync error is masked with the
  // known site names, so the text ends in "Main Site" where the address and path stood.
  const HubStatusView terminal = build_hub_status_view(
      sync, {.role = pos::DeviceRole::terminal, .link = pos::HubLink{.address = "10.0.0.5:8456", .revoked = true}},
      shared, sites);
  EXPECT_EQ(terminal.to_json(),
            R"({"role":"terminal","hubReachable":false,"serverReachable":true,"hubAddress":"10.0.0.5:8456",)"
            R"("devicesOnline":0,"pending":4,"blocked":1,"lastSyncedAt":"2026-12-27T09:00:00.000Z","revoked":true,)"
            R"("charges":2,"syncError":"timed out: Main Site","authRequired":true,"stalled":true})");

  // A terminal without a link must not be mistaken for a reachable one, and it has no address to
  // show.
  const HubStatusView unlinked = build_hub_status_view({}, {.role = pos::DeviceRole::terminal}, shared, sites);
  EXPECT_FALSE(unlinked.hub_reachable);
  EXPECT_EQ(unlinked.hub_address, std::nullopt);

  // A listening hub counts as reachable. Of its two addresses the first is shown, so their order
  // matters.
  const HubStatusView hub = build_hub_status_view(
      {},
      {.role = pos::DeviceRole::hub,
       .service = pos::HubService{.listening = true, .addresses = {"10.0.0.2", "10.0.0.3"}, .devices_online = 3}},
      shared, sites);
  EXPECT_TRUE(hub.hub_reachable);
  EXPECT_EQ(hub.hub_address, "10.0.0.2");
  EXPECT_EQ(hub.devices_online, 3u);
  EXPECT_EQ(hub.sync_error, std::nullopt);
}

// The staff entry carries no roles, so they are looked up by user name in the map. "System
// Manager" comes second in mona's list and still makes her a manager, not a captain.
TEST(LockStateView, TakesTheStaffRolesFromTheMap) {
  const std::map<std::string, std::vector<std::string>> roles{{"mona", {"Restaurant Captain", "System Manager"}}};
  const LockStateView signed_in = lock_state_view(
      {.staff = pos::StaffEntry{.user = "mona", .full_name = "Mona", .has_pin = true}, .pins_in_force = true}, roles);
  ASSERT_TRUE(signed_in.staff);
  EXPECT_FALSE(signed_in.locked);
  EXPECT_EQ(signed_in.staff->role, "manager");
  EXPECT_EQ(signed_in.staff->roles, roles.at("mona"));

  // A locked till shows nobody as signed in, whatever the map holds.
  EXPECT_EQ(lock_state_view({.staff = std::nullopt, .pins_in_force = true, .locked = true}, roles),
            (LockStateView{.locked = true, .staff = std::nullopt}));
}

}  // namespace
}  // namespace restaurant
