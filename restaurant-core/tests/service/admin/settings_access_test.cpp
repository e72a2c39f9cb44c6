#include "restaurant-core/src/service/admin/settings_access.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// The fake clock starts here, and grant expiries are counted from it.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h;
// This is the text for the default role; an outlet that names its own approver roles gets those in
// the brackets.
const RestaurantError kNoManager{
    ErrorCode::permission, "Only a manager can change this device's settings (needs the Restaurant Manager role)"};
const RestaurantError kLocked{ErrorCode::locked, "The till is locked. Enter your PIN to continue."};

TEST(GrantSlot, AGrantHoldsForItsUserUntilItsExpiryAndACheckForAnotherEndsIt) {
  using User = std::optional<std::string>;
  struct Case {
    const char* name;
    User granted_to;
    User checked_for;
    seconds after;
    bool valid;
  };
  // The end is excluded: 899 seconds pass, 900 do not. Nobody signed in counts as a user of its
  // own, so it matches itself and nothing else, in both directions.
  const Case cases[] = {
      {"same user", "amira", "amira", 899s, true},
      {"nobody signed in, both times", std::nullopt, std::nullopt, 899s, true},
      {"at the expiry instant", "amira", "amira", 900s, false},
      {"another user", "amira", "omar", 1s, false},
      {"a user where there was none", std::nullopt, "amira", 1s, false},
      {"nobody where there was a user", "amira", std::nullopt, 1s, false},
  };
  for (const Case& c : cases) {
    // A new slot for each case, because a refused check empties it.
    GrantSlot<AdminGrant> slot;
    slot.replace(AdminGrant{{"mgr", "Mona"}, "4321", c.granted_to, kNow + kAccessGrantLife});
    const auto grant = current_admin_grant(slot, c.checked_for, kNow + c.after);
    EXPECT_EQ(grant.has_value(), c.valid) << c.name;
    // A refused check clears the slot, so even the granted user finds nothing.
    if (!c.valid) {
      EXPECT_FALSE(current_admin_grant(slot, c.granted_to, kNow)) << c.name;
    }
  }
}

TEST(StaffPage, IsTheSiteDirectorysOriginFollowedByTheStaffPath) {
  struct Case {
    const char* address;
    const char* page;
  };
  // The port is dropped when it is 443, the https default, and kept when it is 8443. An empty
  // address leaves just the path.
  const Case cases[] = {
      {"https://directory.tovira.example/api/device/find-site", "https://directory.tovira.example/restaurants/staff"},
      {"https://directory.tovira.example:443/api/device/find-site",
       "https://directory.tovira.example/restaurants/staff"},
      {"https://directory.tovira.example:8443/api/device/find-site",
       "https://directory.tovira.example:8443/restaurants/staff"},
      {"", "/restaurants/staff"},
  };
  for (const Case& c : cases) EXPECT_EQ(staff_page(c.address), c.page) << c.address;
}

class SettingsAccess : public ::testing::Test {
 protected:
  SettingsAccess() {
    seams.approvals->add("mgr", "4321", "Mona Manager");
    // lead has a role that approves nothing until an outlet profile lists it, which a later test
    // does.
    seams.approvals->add("lead", "5555", "Lea Lead", {"Shift Lead"});
    seams.approvals->add("omar", "1111", "Omar Cashier", {"Cashier"});
    // lead is left out of the staff list on purpose, so that her name has to fall back to her user
    // id.
    till.on_database([](pos::Connection& db) {
      db.execute(
          "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES "
          "('mgr', 'Mona Manager', 1, '[]', 'x'), ('omar', 'Omar Cashier', 1, '[]', 'x')");
    });
    acting("omar");
  }

  void acting(std::optional<std::string> user) { seams.acting_user->answer = std::move(user); }

  // Declared before the two references that are bound from it, as members are initialized in this
  // order.
  testing::ServiceOnDisk till{kNow};
  RestaurantService& service = till.service();
  testing::ServiceStandIns& seams = till.stand_ins;
};

TEST_F(SettingsAccess, ASettingsChangeNeedsAManagerPresentOrAnUnlock) {
  EXPECT_EQ(settings_actor(service), std::unexpected(kNoManager));

  const auto unlocked = settings_unlock(service, "mgr", "4321");
  ASSERT_TRUE(unlocked) << unlocked.error().message;
  EXPECT_TRUE(unlocked->granted);
  EXPECT_EQ(unlocked->manager, (ManagerEntry{"mgr", "Mona Manager"}));
  EXPECT_EQ(unlocked->approver_roles, std::vector<std::string>{"Restaurant Manager"});
  // omar is still signed in, but the change is credited to the manager who unlocked.
  EXPECT_EQ(settings_actor(service), (ManagerEntry{"mgr", "Mona Manager"}));

  till.clock().set(kNow + 900s);
  EXPECT_EQ(settings_actor(service), std::unexpected(kNoManager));
}

TEST_F(SettingsAccess, AnotherCashierSigningInEndsTheUnlock) {
  ASSERT_TRUE(settings_unlock(service, "mgr", "4321"));
  acting("lead");
  EXPECT_EQ(load_manager_access(service)->granted, false);
  acting("omar");
  EXPECT_EQ(settings_actor(service), std::unexpected(kNoManager));
}

TEST_F(SettingsAccess, TheOutletsApproverRolesDecideAndNameTheRefusal) {
  till.on_database([](pos::Connection& db) {
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json("Main Street POS", 3,
                                         R"("restaurant":{"void_approver_roles":["Owner","Shift Lead"]})"));
  });
  // Several roles are joined with "or" in the refusal.
  EXPECT_EQ(settings_actor(service).error().message,
            "Only a manager can change this device's settings (needs the Owner or Shift Lead role)");
  // A signed-in cashier with an approver role is manager without any unlock,
  // named by the user id when the staff list has no name.
  acting("lead");
  EXPECT_EQ(settings_actor(service), (ManagerEntry{"lead", "lead"}));
  // A list that is empty or holds no text falls back to the default role. lead is still signed in
  // with Shift Lead alone, so she is refused again.
  for (const char* roles : {R"([])", R"([1,2])"}) {
    till.on_database([&](pos::Connection& db) {
      testing::cache_outlet_profile(
          db, testing::outlet_profile_json("Main Street POS", 3,
                                           fmt::format(R"("restaurant":{{"void_approver_roles":{}}})", roles)));
    });
    EXPECT_EQ(settings_actor(service), std::unexpected(kNoManager)) << roles;
  }
}

TEST_F(SettingsAccess, WithoutAPinOnlyTheSignedInManagerUnlocksTheSettings) {
  // omar is signed in here, so naming mgr without a PIN proves nothing.
  EXPECT_FALSE(settings_unlock(service, "mgr", ""));
  acting("mgr");
  const auto unlocked = settings_unlock(service, "mgr", "");
  ASSERT_TRUE(unlocked) << unlocked.error().message;
  EXPECT_EQ(unlocked->manager, (ManagerEntry{"mgr", "Mona Manager"}));
}

TEST_F(SettingsAccess, ALockedTillGrantsNothing) {
  seams.acting_user->answer = std::unexpected(kLocked);
  EXPECT_EQ(settings_unlock(service, "mgr", "4321"), std::unexpected(kLocked));
  EXPECT_EQ(admin_unlock(service, "mgr", "4321"), std::unexpected(kLocked));
  EXPECT_EQ(settings_actor(service), std::unexpected(kLocked));
  acting("omar");
  // No longer locked, yet still refused: the unlocks tried with a correct PIN while the till was
  // locked left no grant behind.
  EXPECT_EQ(settings_actor(service), std::unexpected(kNoManager));
  EXPECT_FALSE(admin_access_view(service)->granted);
}

TEST_F(SettingsAccess, TheAdminUnlockKeepsThePinAndAnEmptyPinNeverReachesTheCheck) {
  EXPECT_EQ(admin_unlock(service, "mgr", ""),
            std::unexpected(RestaurantError(ErrorCode::validation, "Choose a manager and enter the PIN")));
  // The refusal comes before the approvals are asked, so an empty PIN is not recorded as an
  // attempt.
  EXPECT_TRUE(seams.approvals->calls.empty());

  auto view = admin_access_view(service);
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->granted);
  EXPECT_FALSE(view->pin_kept);
  // Available but not granted: this till could be unlocked and has not been yet.
  EXPECT_TRUE(view->available);

  view = admin_unlock(service, "mgr", "4321");
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_TRUE(view->granted);
  EXPECT_TRUE(view->pin_kept);
  EXPECT_EQ(view->manager, (ManagerEntry{"mgr", "Mona Manager"}));
  // Reads the slot itself, for omar, since he was signed in when the grant was made. The view
  // tells that a PIN is kept but not which one.
  const auto grant = current_admin_grant(service.access_grants().admin, std::string("omar"), kNow);
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->pin, "4321");
  // The admin unlock opens the administration screens only.
  EXPECT_EQ(settings_actor(service), std::unexpected(kNoManager));

  // A signed-in manager is granted without an unlock, but keeps no PIN.
  acting("mgr");
  view = admin_access_view(service);
  EXPECT_TRUE(view->granted);
  // The unlock made under omar has not expired, but it belongs to another signed-in user and its
  // PIN does not carry over.
  EXPECT_FALSE(view->pin_kept);
  EXPECT_EQ(view->manager, (ManagerEntry{"mgr", "Mona Manager"}));
}

}  // namespace
}  // namespace restaurant
