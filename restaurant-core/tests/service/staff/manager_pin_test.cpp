/*
 * Checks how `verify_manager_pin` picks its judge by the device's role. Standalone and hub devices
 * decide with the local PIN store, while a terminal first runs the local checks and then asks its
 * hub, keeping the consent it gets. The scripted hub spells the manager's name differently from
 * the local store, so the name in a result tells which side answered. Each refusal is paired with
 * a check of who was called.
 */
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h + 30min;

const RestaurantError kHubAway{ErrorCode::offline,
                               "The outlet hub is not reachable: it checks a manager's PIN for this till. Try again "
                               "when the hub is back"};

class ManagerPinTest : public ::testing::Test {
 protected:
  ManagerPinTest() {
    seams.approvals->add("maha", "4321", "Maha Haddad");
    // Omar's PIN is right when used below, so his refusal can come only from the role.
    seams.approvals->add("omar", "1111", "Omar Saleh", {"Restaurant Cashier"});
  }

  // The hub approves whoever it is asked about, under its own spelling of
  // the manager's name.
  void hub_approves() {
    // Echoes the user from the request, so the call must carry a `user` string.
    seams.hub->handler = [](std::string_view, const pos::JsonValue& arguments) -> Result<HubReply> {
      pos::JsonValue answer = pos::JsonValue::object();
      answer.set("token", "tok-1");
      answer.set("user", arguments.find("user")->as_string());
      answer.set("fullName", "Maha H. (hub)");
      return HubReply::answered(std::move(answer));
    };
  }

  // Declared before the two references that are bound from it.
  testing::ServiceOnDisk till{kNow};
  RestaurantService& service = till.service();
  testing::ServiceStandIns& seams = till.stand_ins;
};

TEST_F(ManagerPinTest, OffATerminalTheTillAloneChecksWhateverThePin) {
  hub_approves();
  // The hub is ready to approve in both roles, so asking it by mistake would show as the "(hub)"
  // name or as a recorded call.
  for (const auto role : {pos::DeviceRole::standalone, pos::DeviceRole::hub}) {
    seams.hub->role = role;
    EXPECT_EQ(service.verify_manager_pin("maha", "4321"), (ManagerEntry{"maha", "Maha Haddad"}));
    EXPECT_EQ(service.verify_manager_pin("maha", "0000"),
              std::unexpected(RestaurantError(ErrorCode::auth, "Wrong PIN")));
    EXPECT_EQ(service.verify_manager_pin("maha", ""),
              std::unexpected(RestaurantError(ErrorCode::validation, "Choose a manager and enter the PIN")));
  }
  EXPECT_THAT(seams.hub->calls, IsEmpty());
}

TEST_F(ManagerPinTest, ATerminalAsksItsHubOnlyAfterTheLocalChecksPass) {
  seams.hub->role = pos::DeviceRole::terminal;
  hub_approves();
  // The refusal takes the name from this row; without it omar would be an unknown user, not one
  // lacking the role.
  till.on_database([](pos::Connection& db) {
    db.execute(
        "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES ('omar', 'Omar Saleh', 1, "
        "'[\"Restaurant Cashier\"]', 'x')");
  });
  // The local store accepts the PIN, yet the returned name is the hub's: on a terminal its answer
  // is the one passed on.
  EXPECT_EQ(service.verify_manager_pin(" maha ", "4321"), (ManagerEntry{"maha", "Maha H. (hub)"}));
  ASSERT_EQ(seams.hub->calls.size(), 1u);
  EXPECT_EQ(seams.hub->calls[0].request, "approve");
  EXPECT_EQ(service.hub_approvals().peek("maha", kNow), (HubApproval{"tok-1", "maha", "Maha H. (hub)"}));

  struct Case {
    const char* name;
    const char* user;
    const char* pin;
    RestaurantError expected;
  };
  // The long PIN has 33 digits, one over the limit. All three stop on the till, so the hub never
  // hears of them.
  const Case refused_here[] = {
      {"wrong PIN", "maha", "9999", {ErrorCode::auth, "Wrong PIN"}},
      {"PIN too long",
       "maha",
       "123456789012345678901234567890123",
       {ErrorCode::validation, "Choose a manager and enter the PIN"}},
      {"no approver role",
       "omar",
       "1111",
       {ErrorCode::permission, "Omar Saleh may not approve voids (needs the Restaurant Manager role)"}},
  };
  // The wrong PIN was typed here: its typing run refuses it first.
  seams.approvals->typed["maha"] = "9999";
  for (const Case& each : refused_here) {
    SCOPED_TRACE(each.name);
    // Drops the call from the successful approval above and any from the previous case.
    seams.hub->calls.clear();
    EXPECT_EQ(service.verify_manager_pin(each.user, each.pin), std::unexpected(each.expected));
    EXPECT_THAT(seams.hub->calls, IsEmpty());
  }
}

TEST_F(ManagerPinTest, ATerminalWhoseHubIsDownRefusesEvenTheRightPin) {
  seams.hub->role = pos::DeviceRole::terminal;  // no handler: the hub is away
  // No fallback to the local verdict: 4321 passes here, but without the hub's consent the approval
  // fails.
  EXPECT_EQ(service.verify_manager_pin("maha", "4321"), std::unexpected(kHubAway));
  // The hub was tried once, and its absence left no consent behind.
  EXPECT_EQ(seams.hub->calls.size(), 1u);
  EXPECT_EQ(service.hub_approvals().peek("maha", kNow), std::nullopt);
}

TEST_F(ManagerPinTest, ALockedTerminalRefusesBeforeTheManagerIsLookedAt) {
  seams.hub->role = pos::DeviceRole::terminal;
  hub_approves();
  const RestaurantError locked{ErrorCode::locked, "The till is locked. Enter your PIN to continue."};
  seams.acting_user->answer = std::unexpected(locked);
  EXPECT_EQ(service.verify_manager_pin("maha", "4321"), std::unexpected(locked));
  EXPECT_THAT(seams.approvals->calls, IsEmpty());
  EXPECT_THAT(seams.hub->calls, IsEmpty());
  // The acting user was asked for once, and its error ended the call before the PIN store or the
  // hub was reached.
  EXPECT_THAT(seams.acting_user->steps, ElementsAre("unlock, activity recorded"));
}

}  // namespace
}  // namespace restaurant
