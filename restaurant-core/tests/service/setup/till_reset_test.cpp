#include "restaurant-core/src/service/setup/till_reset.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/session/approvals.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/shift_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/service/start/open.hpp"
#include "restaurant-core/src/service/sync/status_listener.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"
#include "restaurant-core/tests/support/staff_session_on_disk.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// The fake clock starts here and the tests do not advance it, so an approval granted during a
// reset is expected to carry this time.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h;

// A piece of a JSON object without its outer braces, passed as `more` for the outlet profile. It
// makes the settings action need an approval from a Restaurant Manager, a role that amal has and
// zoe lacks.
constexpr std::string_view kSettingsByManagers =
    R"("approvals":{"required":["settings"],"approver_roles":["Restaurant Manager"]})";

// Keeps the hub and session views in the order they arrive, so a test can look at the last one or
// count them. Signing in may already have added some before the test acts.
class RecordingStatusEvents final : public StatusEvents {
 public:
  void hub_status(const HubStatusView& view) override { views.push_back(view); }
  void qr_changed() override {}
  void session_changed(const LockStateView& view) override { sessions.push_back(view); }

  std::vector<HubStatusView> views;
  std::vector<LockStateView> sessions;
};

// No runtime: the listener's background work is never started.
class NoTasks final : public BackgroundTasks {
 public:
  bool start(std::function<void()>) override { return false; }
};

// Reports success without sending anything, so a hub event from the listener cannot fail a test.
class NoHubClients final : public HubEventPublisher {
 public:
  pos::Result<void> publish_hub_event(std::string_view, std::span<const std::string>, const pos::JsonValue&) override {
    return {};
  }
};

class NoFollowUps final : public StatusFollowUps {
 public:
  void refresh_hub_orders(const RestaurantService&) override {}
  void upload_bill_photos(const RestaurantService&) override {}
  void reconcile_day_open(const RestaurantService&) override {}
};

// A restaurant till opened on a data folder of its own as the application
// opens it, with the core's cashier session and the restaurant's status
// listener: registered with its server in `role`, an outlet with `more` in its
// profile, the manager "amal" and the cashier "zoe" (both PIN 1234), and
// `signed_in` signed in.
class TillOnDisk {
 public:
  // The listener is built from the config's shared state and must be in its services before the
  // core opens. The clock and session have default initialisers, so they exist by the time this
  // body uses them. Failures are thrown, as a constructor has no result to return.
  TillOnDisk(std::string_view more, std::string_view signed_in, std::string_view role = "standalone") {
    AppConfig config = testing::on_disk_config(clock, session);
    listener = std::make_shared<RestaurantStatusListener>(
        config.shared,
        StatusListenerSeams{std::make_shared<testing::RecordingEvents>(), events, std::make_shared<NoTasks>(),
                            std::make_shared<NoHubClients>(), std::make_shared<NoFollowUps>()});
    config.services.status_listener = listener;
    const pos::testing::LogCapture quiet;
    auto core = open_restaurant_core(config, dir.path() / "data");
    if (!core) throw std::runtime_error(core.error().message);
    app = core->app;

    on_database([&](pos::Connection& db) {
      testing::cache_outlet_profile(db, testing::outlet_profile_json("Main Street POS", 3, more));
      testing::register_device(db, "T1-", "T1", role);
      db.execute("UPDATE device_profile SET server_url = 'https://erp.example' WHERE id = 1");
      // Each name serves as both user and full name, since ?1 is bound once and used twice. Both
      // cashiers share one PIN hash and differ in their roles.
      for (const auto& [user, roles] : {std::pair{"amal", R"(["Restaurant Manager"])"}, std::pair{"zoe", "[]"}}) {
        db.execute(
            "INSERT INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
            "VALUES (?1, ?1, 1, ?2, ?3, 'x')",
            std::string_view(user), testing::kPin1234Hash, std::string_view(roles));
      }
    });
    // The cashier rows were written straight to the database, so the session rechecks them before
    // the unlock. If the recheck fails, the unlock is not tried.
    if (!session->recheck_cashier(*app) || !session->unlock(*app, signed_in, "1234")) {
      throw std::runtime_error("the cashier is not signed in");
    }
  }

  template <class Work>
  void on_database(Work&& work) {
    testing::on_core_database(*app, std::forward<Work>(work));
  }

  // `sql` must yield a row with one integer, as count(*) does even on an empty table; value()
  // throws otherwise.
  std::int64_t count(std::string_view sql) {
    std::int64_t n = 0;
    on_database([&](pos::Connection& db) { n = std::get<0>(db.query_row<std::int64_t>(sql).value()); });
    return n;
  }

  std::size_t backups() const {
    const fs::path folder = dir.path() / "data" / "backups";
    // The folder may not exist before the first backup, and a directory_iterator on a missing path
    // throws, so that case counts as zero.
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
  }

  pos::ResetSeam& seam() const { return *app->config().extensions.device_reset; }

  pos::testing::TempDir dir;
  std::shared_ptr<pos::testing::FakeClock> clock = std::make_shared<pos::testing::FakeClock>(kNow, hours(1));
  std::shared_ptr<pos::Session> session = std::make_shared<pos::Session>();
  std::shared_ptr<RecordingStatusEvents> events = std::make_shared<RecordingStatusEvents>();
  std::shared_ptr<RestaurantStatusListener> listener;
  std::shared_ptr<pos::PosApp> app;
};

// Four outlets and sign-ins decide whether a reset needs an approval, who may give it and what the
// audit then holds.
TEST(TillReset, TheSettingsApprovalComesFromTheSignedInManagerOrTheResetIsRefused) {
  struct Case {
    std::string name;
    std::string more;
    std::string signed_in;
    // Empty when the reset is expected to go through.
    std::optional<pos::CoreError> refusal;
    std::int64_t granted;  // "approval_granted" rows
    std::int64_t used;     // "approval_used" rows
  };
  // An approval is wanted only where "settings" is among the required actions; asking it for
  // line_void leaves a reset free. With amal signed in the approval is granted and used at once,
  // one row each. With zoe it is refused and neither row appears.
  const std::vector<Case> cases = {
      {"not required", "", "zoe", std::nullopt, 0, 0},
      {"required of others", R"("approvals":{"required":["line_void"]})", "zoe", std::nullopt, 0, 0},
      {"required, a manager signed in", std::string(kSettingsByManagers), "amal", std::nullopt, 1, 1},
      {"required, a cashier signed in", std::string(kSettingsByManagers), "zoe", pos::CoreError::permission("settings"),
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A successful reset wipes the till, so each case opens its own.
    TillOnDisk till(c.more, c.signed_in);

    const auto reset = till.app->reset_device();
    if (c.refusal) {
      // The refusal comes before any lasting step: both cashiers, the server URL and the sign-in
      // remain, and no backup has been made.
      ASSERT_FALSE(reset);
      EXPECT_EQ(reset.error(), *c.refusal);
      EXPECT_EQ(till.count("SELECT count(*) FROM cashier"), 2);
      EXPECT_EQ(till.count("SELECT count(*) FROM device_profile WHERE server_url IS NOT NULL"), 1);
      EXPECT_EQ(till.backups(), 0u);
      EXPECT_EQ(till.session->current_session_user().user, c.signed_in);
    } else {
      ASSERT_TRUE(reset) << reset.error().message;
      EXPECT_EQ(till.count("SELECT count(*) FROM cashier"), 0);
      EXPECT_EQ(till.backups(), 1u);
    }
    // Counted after the reset on purpose: the audit rows outlive the wipe that removes the
    // cashiers.
    EXPECT_EQ(till.count("SELECT count(*) FROM audit_event WHERE event_type = 'approval_granted'"), c.granted);
    EXPECT_EQ(till.count("SELECT count(*) FROM audit_event WHERE event_type = 'approval_used'"), c.used);
  }
}

// The manager's approval is granted first and the open shift stops the reset afterwards. An
// approval spent on a reset that did not happen would be lost, so it must still be outstanding.
TEST(TillReset, AResetRefusedAfterItsApprovalGivesTheApprovalBack) {
  TillOnDisk till(kSettingsByManagers, "amal");
  till.on_database([](pos::Connection& db) { pos::testing::seed_shift(db, {}); });

  const auto reset = till.app->reset_device();
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().message, "Close shift SH-shift-1 before resetting this till");
  const pos::Approval granted{pos::ApprovalAction::settings, std::nullopt, "amal", pos::format_utc_millis(kNow)};
  // The function is given the approval and hands back those not yet used. Getting the same list
  // back means this one can still be spent.
  EXPECT_EQ(pos::outstanding_approvals(*till.app, std::vector{granted}), std::vector{granted});
  EXPECT_EQ(till.count("SELECT count(*) FROM audit_event WHERE event_type = 'approval_used'"), 0);
}

TEST(TillReset, SignsTheCashierOutAndReturnsTheSyncConnectionStateToItsStart) {
  TillOnDisk till("", "amal");
  // A reference to the app's own record, so the checks after the reset see the same object that is
  // filled here.
  pos::SyncStatusRecord& sync = till.app->sync_status();
  // These calls move the record off its starting values; a part the reset forgot would then show
  // below.
  till.app->set_server_online(false);
  sync.mark_server_contact(kNow - 1min);
  sync.set_backoff_until(kNow + 5min);
  sync.update_sync_clock([](pos::SyncClock& clock) {
    clock = {.supervisor_start = kNow - 1h,
             .last_completed_pass = kNow - 2min,
             .cycle_start = kNow - 1min,
             .cycle_end = kNow - 3min,
             .last_restart = kNow - 30min,
             .offline_reference = kNow - 1min,
             .last_applied_page = kNow - 2min,
             .last_push = kNow - 2min};
  });
  // Confirms that amal is signed in and PINs lock the till, so the change seen afterwards is the
  // reset's doing.
  ASSERT_EQ(till.session->current_session_user(), (pos::SessionUser{.user = "amal", .pins_in_force = true}));

  const auto reset = till.app->reset_device();
  ASSERT_TRUE(reset) << reset.error().message;

  // No cashier is left, so PINs no longer lock the till.
  EXPECT_EQ(till.session->current_session_user(), (pos::SessionUser{.user = std::nullopt, .pins_in_force = false}));
  // Calling back() on an empty vector is undefined, hence the check first. The last view must
  // equal a default LockStateView.
  ASSERT_FALSE(till.events->sessions.empty());
  EXPECT_EQ(till.events->sessions.back(), LockStateView{});
  EXPECT_EQ(sync.sync_clock(), pos::SyncClock{});
  EXPECT_EQ(sync.backoff_deadline(), std::nullopt);
  EXPECT_FALSE(sync.take_went_offline());
  // The till was marked offline above. After the reset it must count as not known, not as still
  // offline.
  EXPECT_EQ(sync.reachability(), pos::Reachability::not_known);
  EXPECT_EQ(sync.last_server_contact(), std::nullopt);
}

// Unpairing has to clear the restaurant's tables, return the listener to standalone and send one
// hub view, not several.
TEST(TillReset, UnpairingATerminalTellsTheListenerItsNewHubStatusOnce) {
  TillOnDisk till("", "amal", "terminal");
  till.on_database([](pos::Connection& db) {
    db.execute_batch(
        "INSERT INTO rest_master (entity, name, record_json, updated_at) VALUES ('floor', 'Hall', '{}', 'x');"
        "INSERT INTO rest_meta (key, value) VALUES ('printers', '[]');");
  });
  // Gives the listener a terminal's link, so that unpairing is a real change of status.
  till.listener->on_hub_link({.role = pos::DeviceRole::terminal,
                              .link = pos::HubLink{.name = "Counter", .address = "https://192.0.2.4:8456"}});
  // Drops the views sent so far; the count of one below then belongs to clear_setup alone.
  till.events->views.clear();

  const auto cleared = till.app->clear_setup(true);
  ASSERT_TRUE(cleared) << cleared.error().message;
  // The restaurant's setup went with the core's.
  EXPECT_EQ(till.count("SELECT count(*) FROM rest_master"), 0);
  EXPECT_EQ(till.count("SELECT count(*) FROM rest_meta WHERE key = 'printers'"), 0);
  EXPECT_EQ(till.listener->hub_link_state(), pos::HubStatus{.role = pos::DeviceRole::standalone});
  ASSERT_EQ(till.events->views.size(), 1u);
  EXPECT_EQ(till.events->views[0].role, pos::DeviceRole::standalone);

  // Nothing changed since: the listener hears nothing more.
  till.seam().refresh_hub_status(*till.app);
  EXPECT_EQ(till.events->views.size(), 1u);
}

}  // namespace
}  // namespace restaurant
