/*
 * Tests what loading the app's context returns for tills in different states: without a device
 * profile, registered, with a cached profile, with a saved workspace, and with a session whose
 * cashier may be missing. Each test prepares the till's database, builds an app over it and
 * compares the loaded context. Some change the database through the running app to see the next
 * load follow it. The hub status comes from a fixed source that counts its calls and can be made
 * to fail.
 */
#include "pos-core/src/app/context.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/payment_terminal/profile_view.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/cashier_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {
namespace {

HubStatus terminal_status() {
  return HubStatus{.role = DeviceRole::terminal,
                   .service = std::nullopt,
                   .link = HubLink{.name = "Counter", .address = "https://192.0.2.4:8456", .online = true}};
}

// Writes the profile through its own connection, as parsed fields together with the JSON they came
// from. An `ASSERT` in here ends only this helper, not the test that called it.
void cache_profile(const TempDir& dir) {
  Connection db = open_core_database(dir);
  ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(profile_text()).value(), parse_json(profile_text()).value(),
                                 at(8, 40)));
}

class LoadContext : public ::testing::Test, public ServedTill {
 protected:
  LoadContext() {
    // `this->` is needed because the local variable hides the function of the same name.
    CoreConfig config = this->config();
    // Members are initialised before the constructor body runs, so `hub` already exists here. The
    // tests keep access to it and can read its call count.
    config.hub_status = hub;
    config.bootstrap_viewer = profile_viewer();
    configured_config = std::move(config);
  }

  std::shared_ptr<FixedHubStatus> hub = std::make_shared<FixedHubStatus>(terminal_status());
  CoreConfig configured_config;
};

TEST_F(LoadContext, WithoutADeviceProfileThereIsNothingButTheHubStatusIsRead) {
  cache_profile(dir);
  const auto app = built(configured_config);
  // Deleted through the app after it was built, so the load itself has to cope with the missing
  // row. The cached profile stays, which shows that it gives no view without a device.
  ASSERT_TRUE(app->db_task([](Connection& c) { c.execute("DELETE FROM device_profile"); }));
  const auto context = app->load_context();
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_EQ(context->device, std::nullopt);
  EXPECT_EQ(context->registration, std::nullopt);
  EXPECT_FALSE(context->configured);
  EXPECT_EQ(context->bootstrap_view, std::nullopt);
  // The hub is asked exactly once, even though there is no device to report on.
  EXPECT_EQ(hub->calls, 1);
  EXPECT_EQ(context->hub_status, terminal_status());
}

TEST_F(LoadContext, ARegisteredTillWithItsProfileIsConfigured) {
  register_with_server();
  cache_profile(dir);
  const auto app = built(configured_config);
  const auto context = app->load_context();
  ASSERT_TRUE(context) << context.error().message;
  // Both optionals are tested before the lines below dereference them; an `EXPECT` would carry on
  // into empty values.
  ASSERT_TRUE(context->device && context->registration);
  EXPECT_EQ(context->registration->device_id, context->device->device_id);
  EXPECT_EQ(context->registration->device_short, "T1");
  EXPECT_EQ(context->registration->device_name, "Front till");
  EXPECT_EQ(context->registration->server_url, server.base_url());
  EXPECT_EQ(context->registration->erp_user, "till@example");
  EXPECT_TRUE(context->configured);
  ASSERT_TRUE(context->bootstrap_view);
  EXPECT_EQ(context->bootstrap_view->pos_profile, "Main Street POS");
  EXPECT_EQ(context->bootstrap_view->company_texts.invoice_title, "Tax Invoice");
  EXPECT_EQ(context->sync_status, app->current_sync_status());
  EXPECT_EQ(context->app_version, "0.11.2");
  EXPECT_EQ(context->default_server_url, std::nullopt);
}

// One till state: whether it is registered and whether a profile is cached.
struct Configured {
  std::string name;
  bool registered;
  bool cached;
};

// Each case leaves out one of the two conditions, so neither is enough alone. The second also
// shows that a cached profile is not shown while the till is unregistered.
TEST(LoadContextConfigured, NeedsBothTheRegistrationAndTheCachedProfile) {
  const std::vector<Configured> cases = {
      {"registered, nothing cached", true, false},
      {"cached, never registered", false, true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ServedTill till;
    till.link_device(till.server.base_url(), each.registered);
    if (each.cached) cache_profile(till.dir);
    CoreConfig config = till.config();
    // With the viewer set, an absent view comes from the till's state and not from a missing
    // viewer.
    config.bootstrap_viewer = profile_viewer();
    const auto context = till.built(std::move(config))->load_context();
    ASSERT_TRUE(context) << context.error().message;
    EXPECT_FALSE(context->configured);
    EXPECT_EQ(context->bootstrap_view, std::nullopt);
    EXPECT_EQ(context->registration.has_value(), each.registered);
  }
}

struct Workspace {
  std::string name;
  std::string stored;  // "{url}" stands for the device's server URL
  std::optional<std::string> shown;
};

// Replaces the first "{url}" only, 5 being its length; a text without it comes back unchanged. The
// real URL is known only once the case's server exists.
std::string with_url(std::string text, const std::string& url) {
  if (const auto at = text.find("{url}"); at != std::string::npos) text.replace(at, 5, url);
  return text;
}

// The first case is the only one with a name to show; the others each spoil one thing about it. A
// bad workspace setting must not fail the load or remove the registration, only leave the name
// empty.
TEST(LoadContextWorkspace, ShowsOnlyAReadableWorkspaceSavedForThisServer) {
  const std::vector<Workspace> cases = {
      {"saved for this server", R"({"url":"{url}","name":"Old Town"})", "Old Town"},
      {"saved for another server", R"({"url":"https://other.example","name":"Old Town"})", std::nullopt},
      {"not JSON", R"({"url":)", std::nullopt},
      {"not an object", R"(["{url}","Old Town"])", std::nullopt},
      {"without a name", R"({"url":"{url}"})", std::nullopt},
      {"a name that is no text", R"({"url":"{url}","name":7})", std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ServedTill till;
    till.register_with_server();
    {
      // The block closes this connection before the app is built over the same database.
      Connection db = open_core_database(till.dir);
      ASSERT_TRUE(put_setting(db, "setup_workspace", with_url(each.stored, till.server.base_url()), at(8, 45)));
    }
    const auto context = till.built()->load_context();
    ASSERT_TRUE(context) << context.error().message;
    ASSERT_TRUE(context->registration);
    EXPECT_EQ(context->registration->workspace, each.shown);
  }
}

// The error must come back unchanged; loading does not fall back to the device's role when a hub
// source exists but fails.
TEST_F(LoadContext, AFailingHubStatusEndsLoading) {
  CoreConfig config = this->config();
  config.hub_status = std::make_shared<FixedHubStatus>(
      Result<HubStatus>(std::unexpect, CoreError::database("database task failed: the task was cancelled")));
  const auto context = built(std::move(config))->load_context();
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error(), CoreError::database("database task failed: the task was cancelled"));
}

TEST_F(LoadContext, WithoutAHubSourceTheStatusIsTheDevicesRole) {
  register_with_server();
  {
    Connection db = open_core_database(dir);
    // The role is changed directly in the database, so the expected status can only come from the
    // stored profile. Its service and link stay at their defaults.
    db.execute("UPDATE device_profile SET role = 'hub'");
  }
  const auto context = built()->load_context();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->hub_status, HubStatus{.role = DeviceRole::hub});
}

// Loads twice with one app and one session user. Without a cashier row the session comes back
// locked and without staff; once the row exists, the next load gives it unlocked. The first load
// must therefore keep the user in the session.
TEST_F(LoadContext, TheSessionIsCheckedAgainstTheStoredCashiers) {
  session->user = SessionUser{.user = "cook@example", .pins_in_force = true};
  const auto app = built(configured_config);
  const auto removed = app->load_context();
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->session.locked);
  EXPECT_EQ(removed->session.staff, std::nullopt);

  // The row is added as enabled and with a PIN hash, bound as `?1`, for the same user the session
  // names.
  ASSERT_TRUE(app->db_task([](Connection& c) {
    c.execute(
        "INSERT INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
        "VALUES ('cook@example', 'Cook', 1, ?1, '[]', 'now')",
        kPin);
  }));
  const auto present = app->load_context();
  ASSERT_TRUE(present);
  EXPECT_FALSE(present->session.locked);
  ASSERT_TRUE(present->session.staff);
  EXPECT_EQ(present->session.staff->user, "cook@example");
}

}  // namespace
}  // namespace pos::testing
