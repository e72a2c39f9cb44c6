/*
 * Tests the staff session that signs cashiers in and out by PIN, on a real core with a database
 * and a fake clock. Core, staff session and service share one session object, so a sign-in through
 * one shows in the others. Cashiers are written straight into the database and the session is then
 * told to check again, as it must be after any change to them. Results are read back from the
 * session, the audit table and the service's setup status.
 */
#include "restaurant-core/src/service/core_staff_session.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/service/open.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::FieldsAre;

// A plain server hash (1000 iterations) of the PIN "1234".
constexpr std::string_view kPin1234Hash =
    "pbkdf2_sha256$1000$dG92aXJhLXRlc3Qtc2FsdA==$WEVLKNidsrG8M7YmgE2qUyKCtGg8IjxHgf8sI5wgFhA=";

using SignedIn = pos::Result<std::optional<std::string>>;

// The answer about who is signed in has three forms: a user, nobody on a till that is open, and an
// error when the till is locked.
const pos::CoreError kWrongPin = pos::CoreError::auth("Wrong PIN");
const SignedIn kLocked = std::unexpected(pos::CoreError::locked(std::string(pos::kTillLocked)));
// An empty optional is a success and differs from kLocked: commands may run, without a cashier's
// name.
const SignedIn kNobody = std::optional<std::string>();
const SignedIn kAmira = std::optional<std::string>("amira");

// The restaurant core opened on a data folder with the core's own session,
// the staff session over both, and a restaurant service that reaches the
// session through it.
class StaffSessionOnDisk {
 public:
  StaffSessionOnDisk() {
    AppConfig config;
    config.app_version = "0.11.2";
    config.platform = "linux";
    config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
    config.services.clock = clock;
    // The same object goes to CoreStaffSession below. With two separate sessions the core would
    // not see the cashier sign in.
    config.services.session = session;
    // Fast hashes for the tests; the product's own default is calibrated.
    config.services.pin_hardening = {.mode = pos::PinHardening::Mode::fixed, .fixed_iterations = 1000};
    // Captures what opening the core logs; it lasts until the constructor returns.
    const pos::testing::LogCapture quiet;
    auto core = open_restaurant_core(config, dir.path() / "data");
    // Throws because a constructor cannot use ASSERT, and nothing below works without a core.
    if (!core) throw std::runtime_error(core.error().message);
    app = core->app;
    staff = std::make_shared<CoreStaffSession>(app, session);
    ServiceSeams seams = stand_ins.seams();
    seams.session = staff;
    service = std::make_unique<RestaurantService>(app, config.shared, std::move(seams));
  }

  // A cashier with the PIN 1234, then the session re-checked as after a pull.
  void add_cashier(std::string_view user, std::string_view full_name, bool enabled, std::string_view roles_json) {
    // INSERT OR REPLACE lets a test call this again for the same user, as one does to disable a
    // cashier.
    on_database([&](pos::Connection& db) {
      db.execute(
          "INSERT OR REPLACE INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, 'now')",
          user, full_name, enabled ? 1 : 0, kPin1234Hash, roles_json);
    });
    // The row alone changes nothing for a session that is running; this call applies it, and can
    // lock the till.
    const auto rechecked = staff->recheck_cashier();
    if (!rechecked) throw std::runtime_error(rechecked.error().message);
  }

  // event type, entity id, detail
  std::vector<std::tuple<std::string, std::string, std::string>> cashier_audit() {
    std::vector<std::tuple<std::string, std::string, std::string>> rows;
    on_database([&](pos::Connection& db) {
      // Ordered by id, so the rows come in the order they were written and tests can pick them by
      // position.
      rows = db.query<std::string, std::string, std::string>(
          "SELECT event_type, entity_id, detail_json FROM audit_event WHERE entity_type = 'Cashier' ORDER BY id");
    });
    return rows;
  }

  // Runs the work as one of the app's database tasks and throws if that fails, so a test cannot go
  // on with half its data.
  template <class Work>
  void on_database(Work&& work) {
    auto done = app->db_task([&](pos::Connection& db) -> pos::Result<void> {
      work(db);
      return {};
    });
    if (!done) throw std::runtime_error(done.error().message);
  }

  // Members are destroyed in reverse order, so the service, the staff session and the app are
  // released before the folder they work in.
  pos::testing::TempDir dir;
  std::shared_ptr<pos::testing::FakeClock> clock = std::make_shared<pos::testing::FakeClock>(
      std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours(9), std::chrono::hours(1));
  std::shared_ptr<pos::Session> session = std::make_shared<pos::Session>();
  testing::ServiceStandIns stand_ins;
  std::shared_ptr<pos::PosApp> app;
  std::shared_ptr<CoreStaffSession> staff;
  std::unique_ptr<RestaurantService> service;
};

TEST(CoreStaffSession, SignsTheCashierInAndOutOnTheCoresSession) {
  StaffSessionOnDisk disk;
  // No cashier has a PIN: nobody signs in and commands act as the device.
  EXPECT_EQ(disk.staff->require_unlocked(true), kNobody);
  disk.add_cashier("amira", "Amira Haddad", true, R"(["Cashier"])");
  // The first cashier with a PIN locks the till at once, before anyone has tried to sign in.
  EXPECT_EQ(disk.staff->require_unlocked(true), kLocked);

  EXPECT_EQ(disk.staff->unlock("amira", "0000"), std::unexpected(kWrongPin));
  EXPECT_EQ(disk.staff->require_unlocked(false), kLocked);
  // The spaces around the user are trimmed, and the session and the audit both hold "amira".
  ASSERT_TRUE(disk.staff->unlock(" amira ", "1234"));
  EXPECT_EQ(disk.staff->require_unlocked(true), kAmira);
  // Read through the app's own configuration, which shows that the core sees the same sign-in.
  EXPECT_EQ(disk.app->config().session->current_session_user(),
            (pos::SessionUser{.user = "amira", .pins_in_force = true}));

  disk.staff->lock();
  EXPECT_EQ(disk.staff->require_unlocked(true), kLocked);
  // The failed try is recorded as well. "previous" is null because nobody was signed in before.
  EXPECT_THAT(disk.cashier_audit(), ElementsAre(FieldsAre("cashier_unlock_failed", "amira", _),
                                                FieldsAre("cashier_unlocked", "amira", R"({"previous":null})"),
                                                FieldsAre("cashier_locked", "amira", R"({"reason":"manual"})")));
}

TEST(CoreStaffSession, LocksAnIdleCashierAndOneTheBackOfficeDisabled) {
  StaffSessionOnDisk disk;
  disk.add_cashier("amira", "Amira Haddad", true, R"(["Cashier"])");
  disk.add_cashier("mona", "Mona Manager", true, R"(["Restaurant Manager"])");
  disk.on_database([](pos::Connection& db) {
    // ASSERT leaves just this lambda, not the test.
    ASSERT_TRUE(pos::put_setting(
        db, "app_settings",
        R"({"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":30,"autoLockMinutes":5})",
        pos::Instant{}));
  });

  ASSERT_TRUE(disk.staff->unlock("amira", "1234"));
  // Four minutes are below the limit of 5 stored above. One more reaches it exactly, and that is
  // enough to lock.
  disk.clock->advance(std::chrono::minutes(4));
  // Time passing does not lock by itself; the lock happens when this is called.
  disk.staff->apply_idle_lock();
  EXPECT_EQ(disk.staff->require_unlocked(false), kAmira);
  disk.clock->advance(std::chrono::minutes(1));
  disk.staff->apply_idle_lock();
  EXPECT_EQ(disk.staff->require_unlocked(false), kLocked);

  // Mona's PIN still locks the till once Amira is disabled.
  ASSERT_TRUE(disk.staff->unlock("amira", "1234"));
  // Writes the same user with enabled set to 0; the check that follows inside the helper signs her
  // out.
  disk.add_cashier("amira", "Amira Haddad", false, R"(["Cashier"])");
  EXPECT_EQ(disk.staff->require_unlocked(false), kLocked);
  const auto audit = disk.cashier_audit();
  // Four rows: unlocked, locked when idle, unlocked again, locked as removed. The two locks are
  // therefore at 1 and 3.
  ASSERT_EQ(audit.size(), 4U);
  EXPECT_EQ(audit[1], std::tuple("cashier_locked", "amira", R"({"reason":"idle","minutes":5})"));
  EXPECT_EQ(audit[3], std::tuple("cashier_locked", "amira", R"({"reason":"cashier_removed"})"));
}

TEST(CoreStaffSession, ChecksPinsAndApproversWithTheCashiersRoles) {
  StaffSessionOnDisk disk;
  disk.add_cashier("mona", "Mona Manager", true, R"(["Restaurant Manager"])");
  disk.add_cashier("amira", "Amira Haddad", true, R"(["Cashier"])");
  const std::vector<std::string> approvers{"Restaurant Manager"};

  EXPECT_EQ(disk.staff->cashier_roles(" mona "), std::vector<std::string>{"Restaurant Manager"});
  EXPECT_EQ(disk.staff->verify_approver_pin("mona", "1234", approvers),
            (ManagerEntry{.user = "mona", .full_name = "Mona Manager"}));
  // The PIN is right but the role is missing. The error says so by full name, and differs from
  // that for a wrong PIN.
  EXPECT_EQ(disk.staff->verify_approver_pin("amira", "1234", approvers),
            std::unexpected(pos::CoreError::auth("Amira Haddad may not approve this")));
  EXPECT_EQ(disk.staff->verify_approver_pin("mona", "4321", approvers), std::unexpected(kWrongPin));

  // The gate before an approval lets an empty name or PIN through, and
  // checks at once a PIN that is the one last typed.
  EXPECT_TRUE(disk.staff->check_pin("", ""));
  // pin_check answers yes or no, while check_pin turns a no into the error.
  EXPECT_EQ(disk.staff->pin_check("amira", "1235"), false);
  EXPECT_EQ(disk.staff->check_pin("amira", "1235"), std::unexpected(kWrongPin));
  EXPECT_EQ(disk.staff->pin_check("amira", "1234"), true);
}

// The lock commands of the service go through the staff session given to it as a seam, so the
// status they return must follow the real session.
TEST(CoreStaffSession, TheServicesLockCommandsAnswerTheSessionInTheSetupStatus) {
  StaffSessionOnDisk disk;
  disk.add_cashier("amira", "Amira Haddad", true, R"(["Cashier"])");

  const auto unlocked = disk.service->unlock("amira", "1234");
  ASSERT_TRUE(unlocked) << unlocked.error().message;
  EXPECT_FALSE(unlocked->session.locked);
  ASSERT_TRUE(unlocked->session.staff);
  EXPECT_EQ(unlocked->session.staff->user, "amira");

  const auto locked = disk.service->lock();
  ASSERT_TRUE(locked) << locked.error().message;
  EXPECT_TRUE(locked->session.locked);
  // Once locked, the status names no cashier, not even the one who was signed in last.
  EXPECT_FALSE(locked->session.staff);
}

}  // namespace
}  // namespace restaurant
