/*
 * Checks that CoreStaffSession carries the restaurant's sign-in, lock and approver checks over to
 * the core's session. StaffSessionOnDisk supplies an app on disk, a clock the tests move, and
 * helpers that add cashiers and read the cashier audit. The tests sign in and out, let time pass
 * or disable a cashier, then ask require_unlocked who is acting and compare the audit rows in
 * order.
 */
#include "restaurant-core/src/service/staff/core_staff_session.hpp"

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

#include "pos-core/src/repo/settings.hpp"
#include "pos-core/src/session/session.hpp"
#include "restaurant-core/tests/support/staff_session_on_disk.hpp"

namespace restaurant {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::FieldsAre;

using SignedIn = pos::Result<std::optional<std::string>>;

const pos::CoreError kWrongPin = pos::CoreError::auth("Wrong PIN");
const SignedIn kLocked = std::unexpected(pos::CoreError::locked(std::string(pos::kTillLocked)));
// A success holding no name: the till is open and nobody is signed in. This differs from kLocked,
// which is an error.
const SignedIn kNobody = std::optional<std::string>();
const SignedIn kAmira = std::optional<std::string>("amira");

using testing::StaffSessionOnDisk;

TEST(CoreStaffSession, SignsTheCashierInAndOutOnTheCoresSession) {
  StaffSessionOnDisk disk;
  // No cashier has a PIN: nobody signs in and commands act as the device.
  EXPECT_EQ(disk.staff->require_unlocked(true), kNobody);
  disk.add_cashier("amira", "Amira Haddad", true, R"(["Cashier"])");
  // Adding a cashier with a PIN is enough to lock the till at the next check.
  EXPECT_EQ(disk.staff->require_unlocked(true), kLocked);

  EXPECT_EQ(disk.staff->unlock("amira", "0000"), std::unexpected(kWrongPin));
  EXPECT_EQ(disk.staff->require_unlocked(false), kLocked);
  // The spaces around the name are trimmed: the session and the audit both hold "amira".
  ASSERT_TRUE(disk.staff->unlock(" amira ", "1234"));
  EXPECT_EQ(disk.staff->require_unlocked(true), kAmira);
  EXPECT_EQ(disk.app->config().session->current_session_user(),
            (pos::SessionUser{.user = "amira", .pins_in_force = true}));

  disk.staff->lock();
  EXPECT_EQ(disk.staff->require_unlocked(true), kLocked);
  // Rows are compared in the order written. The detail of the failed attempt is left open with
  // `_`, while the other two must match exactly.
  EXPECT_THAT(disk.cashier_audit(), ElementsAre(FieldsAre("cashier_unlock_failed", "amira", _),
                                                FieldsAre("cashier_unlocked", "amira", R"({"previous":null})"),
                                                FieldsAre("cashier_locked", "amira", R"({"reason":"manual"})")));
}

TEST(CoreStaffSession, LocksAnIdleCashierAndOneTheBackOfficeDisabled) {
  StaffSessionOnDisk disk;
  disk.add_cashier("amira", "Amira Haddad", true, R"(["Cashier"])");
  disk.add_cashier("mona", "Mona Manager", true, R"(["Restaurant Manager"])");
  disk.on_database([](pos::Connection& db) {
    ASSERT_TRUE(pos::put_setting(
        db, "app_settings",
        R"({"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":30,"autoLockMinutes":5})",
        pos::Instant{}));
  });

  ASSERT_TRUE(disk.staff->unlock("amira", "1234"));
  // With autoLockMinutes at 5, four idle minutes leave Amira signed in and the fifth locks her
  // out, so reaching the limit is enough. The check at four minutes passes false and does not
  // restart the count; otherwise the lock would come only at nine.
  disk.clock->advance(std::chrono::minutes(4));
  disk.staff->apply_idle_lock();
  EXPECT_EQ(disk.staff->require_unlocked(false), kAmira);
  disk.clock->advance(std::chrono::minutes(1));
  disk.staff->apply_idle_lock();
  EXPECT_EQ(disk.staff->require_unlocked(false), kLocked);

  // Mona's PIN still locks the till once Amira is disabled.
  ASSERT_TRUE(disk.staff->unlock("amira", "1234"));
  // Writes the same cashier again as disabled. The next check notices it and signs her out, with
  // no idle time needed.
  disk.add_cashier("amira", "Amira Haddad", false, R"(["Cashier"])");
  EXPECT_EQ(disk.staff->require_unlocked(false), kLocked);
  const auto audit = disk.cashier_audit();
  // Two unlocks, each followed by a lock, make four rows, so the locks are at indexes 1 and 3.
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
  // The PIN is right but the role is missing, so the error names the cashier. A wrong PIN for Mona
  // gives the plain PIN error instead. Nobody has to be signed in for either check.
  EXPECT_EQ(disk.staff->verify_approver_pin("amira", "1234", approvers),
            std::unexpected(pos::CoreError::auth("Amira Haddad may not approve this")));
  EXPECT_EQ(disk.staff->verify_approver_pin("mona", "4321", approvers), std::unexpected(kWrongPin));

  // The gate before an approval lets an empty name or PIN through, and
  // checks at once a PIN that is the one last typed.
  EXPECT_TRUE(disk.staff->check_pin("", ""));
  // pin_check reports a wrong PIN as false, where check_pin turns the same pair into an error.
  EXPECT_EQ(disk.staff->pin_check("amira", "1235"), false);
  EXPECT_EQ(disk.staff->check_pin("amira", "1235"), std::unexpected(kWrongPin));
  EXPECT_EQ(disk.staff->pin_check("amira", "1234"), true);
}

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
  EXPECT_FALSE(locked->session.staff);
}

// The session passed in must be the very object in the app's config. A separate one would hold its
// own sign-in, apart from the one the core uses.
TEST(CoreStaffSession, RefusesASessionOtherThanTheCoresOwn) {
  StaffSessionOnDisk disk;
  EXPECT_THROW(CoreStaffSession(disk.app, std::make_shared<pos::Session>()), std::invalid_argument);
}

TEST(CoreStaffSession, ActsAsTheSignedInCashierElseTheDevicesSiteUser) {
  StaffSessionOnDisk disk;
  // Gives the device a site user, the name that commands fall back to when no cashier is passed.
  disk.on_database([](pos::Connection& db) {
    testing::register_device(db);
    db.execute("UPDATE device_profile SET erp_user = 'till@example' WHERE id = 1");
  });
  EXPECT_EQ(disk.staff->acting_user_name("amira"), kAmira);
  EXPECT_EQ(disk.staff->acting_user_name(std::nullopt), SignedIn(std::optional<std::string>("till@example")));
}

}  // namespace
}  // namespace restaurant
