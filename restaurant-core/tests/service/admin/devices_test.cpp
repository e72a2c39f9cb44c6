/*
 * Checks how an outlet hub lists, confirms, renames and revokes the devices paired with it, and
 * which kind it suggests for each. The fixture seeds three hub_terminal rows straight into the
 * database, so the tests start from paired devices without running a pairing. They call the
 * service functions and compare the returned value or exact error, and several then read
 * audit_event to see what was recorded. The session, the acting user and the clock are fixed by
 * the fixture, which makes timestamps and the online flag predictable.
 */
#include "restaurant-core/src/service/admin/devices.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// The online flag and confirmed_at both follow from this clock. A device last seen at 08:59:30 is
// 30 seconds old and expected online, one last seen at 08:30 is not.
const pos::Instant kNow = sys_days{2026y / 12 / 29} + 9h;
// Expected alike for a removed device and for an id that was never paired, so a caller cannot tell
// the two apart.
const RestaurantError kGone{ErrorCode::not_found, "Device not found or already removed"};

// Platform text is trimmed and matched without regard to case, but as a whole word: " iOS " counts
// as a phone while "androidx" does not. A phone that claimed restaurant_pos is offered waiter, yet
// one that claimed kds keeps it.
TEST(SuggestDeviceType, PhonesAreWaitersUnlessTheyClaimedAPhoneKind) {
  struct Case {
    std::optional<std::string_view> platform;
    std::optional<std::string_view> claimed;
    std::string_view suggested;
  };
  // Off a phone, a known claim is kept even when the platform is null, and a missing or unknown
  // claim such as "tablet" falls back to restaurant_pos.
  for (const Case& c : std::initializer_list<Case>{{"android", "restaurant_pos", "waiter"},
                                                   {" iOS ", "kds", "kds"},
                                                   {"ANDROID", "waiter", "waiter"},
                                                   {"android", std::nullopt, "waiter"},
                                                   {"ios", "Waiter", "waiter"},
                                                   {"windows", std::nullopt, "restaurant_pos"},
                                                   {"windows", "kds", "kds"},
                                                   {std::nullopt, "waiter", "waiter"},
                                                   {"linux", "tablet", "restaurant_pos"},
                                                   {"androidx", "restaurant_pos", "restaurant_pos"}}) {
    // The platform and claim are printed on failure, with "-" for an absent one, because the loop
    // would otherwise not show which row failed.
    EXPECT_EQ(suggest_device_type(c.platform, c.claimed), c.suggested)
        << c.platform.value_or("-") << " " << c.claimed.value_or("-");
  }
}

// The core's session with a manager signed in.
class ManagerSession final : public pos::SessionSeam {
 public:
  void core_opened(pos::PosApp&) override {}
  pos::SessionUser current_session_user() const override { return {.user = "mgr", .pins_in_force = true}; }
  pos::Result<std::optional<std::string>> require_unlocked(pos::PosApp&) override {
    return std::optional<std::string>("mgr");
  }
  pos::Result<void> adopt_server_pin_key(pos::PosApp&, std::string_view) override { return {}; }
};

// An outlet hub with a phone, a till and a removed device paired, and a
// manager at the till.
class DevicesTest : public ::testing::Test {
 protected:
  // The default member initializers have already run when this body starts, so till is usable
  // here. Tests that need another user or role change it afterwards.
  DevicesTest() {
    till.set_up_outlet("Hub till", "hub");
    till.stand_ins.approvals->add("mgr", "4321", "Mona Manager");
    till.stand_ins.acting_user->answer = std::optional<std::string>("mgr");
    till.on_database([](pos::Connection& db) {
      // COALESCE fills only the columns that are still null, so whatever set_up_outlet stored is
      // kept.
      db.execute(
          "UPDATE device_profile SET server_url = COALESCE(server_url, 'https://erp.example.com'), "
          "pos_profile = COALESCE(pos_profile, 'Main Street POS'), offline_prefix = COALESCE(offline_prefix, 'T1-'), "
          "device_short = COALESCE(device_short, 'T1') WHERE id = 1");
      // The manager role is read from the cashier's roles, so mgr needs this row in addition to
      // being the acting user.
      db.execute(
          "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES "
          "('mgr', 'Mona Manager', 1, '[\"Restaurant Manager\"]', 'x')");
      // The three rows differ on purpose. The phone claimed restaurant_pos but is registered as
      // waiter, the till claimed nothing, and the removed device has no platform, version or last
      // contact, which exercises the null fields of the listing.
      db.execute(
          "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, device_short, revoked, "
          "paired_at, updated_at, claimed_type, registered_type, platform, app_version, last_seen_at, pending) VALUES "
          "('t-phone', 'Phone 1', 's', 'h', 'dev-phone', 'P1', 0, '2026-12-29T08:00:00.000Z', 'x', "
          "'restaurant_pos', 'waiter', 'Android', '0.11.2', '2026-12-29T08:59:30.000Z', 2), "
          "('t-till', 'Bar till', 's', 'h', 'dev-till', 'B1', 0, '2026-12-29T08:01:00.000Z', 'x', "
          "NULL, 'restaurant_pos', 'windows', '0.11.2', '2026-12-29T08:30:00.000Z', NULL), "
          "('t-gone', 'Old till', 's', 'h', 'dev-gone', 'O1', 1, '2026-12-28T08:00:00.000Z', 'x', "
          "NULL, NULL, NULL, NULL, NULL, NULL)");
    });
  }

  // Flattens each event to "entity detail actor", with "-" for a null actor, in the order of
  // insertion. Tests compare the whole list, so an unexpected extra event fails them too.
  std::vector<std::string> audits(const std::string& type) {
    std::vector<std::string> rows;
    till.on_database([&](pos::Connection& db) {
      for (const auto& [id, detail, actor] : db.query<std::string, std::string, std::optional<std::string>>(
               "SELECT entity_id, detail_json, actor FROM audit_event WHERE event_type = ?1 ORDER BY rowid", type)) {
        rows.push_back(id + " " + detail + " " + actor.value_or("-"));
      }
    });
    return rows;
  }

  // Must stay declared before service, which is a reference obtained from it during construction.
  testing::ServiceOnDisk till{kNow, nullptr, std::make_shared<ManagerSession>()};
  RestaurantService& service = till.service();
};

// Live devices come before removed ones: by name "Old till" would precede "Phone 1", yet it is
// expected last. A registered kind alone leaves deviceType null and the device awaiting
// confirmation, while a removed device awaits nothing. An unknown pending count stays null instead
// of becoming 0.
TEST_F(DevicesTest, ListsEachDeviceWithTheKindToOffer) {
  const auto devices = paired_devices(service);
  ASSERT_TRUE(devices) << devices.error().message;
  EXPECT_EQ(pos::write_json(paired_devices_json(*devices)),
            R"([{"terminalId":"t-till","name":"Bar till","deviceShort":"B1","deviceType":null,"claimedType":null,)"
            R"("confirmedBy":null,"confirmedAt":null,"awaitingConfirmation":true,"platform":"windows",)"
            R"("appVersion":"0.11.2","suggestedType":"restaurant_pos","lastSeenAt":"2026-12-29T08:30:00.000Z",)"
            R"("online":false,"pendingAtTerminal":null,"revoked":false},)"
            R"({"terminalId":"t-phone","name":"Phone 1","deviceShort":"P1","deviceType":null,)"
            R"("claimedType":"restaurant_pos","confirmedBy":null,"confirmedAt":null,"awaitingConfirmation":true,)"
            R"("platform":"Android","appVersion":"0.11.2","suggestedType":"waiter",)"
            R"("lastSeenAt":"2026-12-29T08:59:30.000Z","online":true,"pendingAtTerminal":2,"revoked":false},)"
            R"({"terminalId":"t-gone","name":"Old till","deviceShort":"O1","deviceType":null,"claimedType":null,)"
            R"("confirmedBy":null,"confirmedAt":null,"awaitingConfirmation":false,"platform":null,"appVersion":null,)"
            R"("suggestedType":"restaurant_pos","lastSeenAt":null,"online":false,"pendingAtTerminal":null,)"
            R"("revoked":true}])");
}

TEST_F(DevicesTest, ConfirmsAKindTheBackOfficeKnowsAndAuditsWhoApproved) {
  // The platform decides this refusal: the phone claimed this very kind when pairing, but its
  // platform is Android.
  EXPECT_EQ(confirm_device(service, "t-phone", "restaurant_pos"),
            std::unexpected(RestaurantError(
                ErrorCode::validation,
                "A phone or tablet cannot be confirmed as a restaurant till: confirm it as a waiter phone")));
  // Kinds are matched with case, so "Waiter" is unknown here although "waiter" is accepted below.
  EXPECT_EQ(confirm_device(service, "t-phone", "Waiter"),
            std::unexpected(RestaurantError(ErrorCode::validation, "Unknown device type \"Waiter\"")));
  EXPECT_EQ(confirm_device(service, "t-gone", "waiter"), std::unexpected(kGone));

  // No back office is linked: the kind it registered needs none.
  const auto device = confirm_device(service, "t-phone", " waiter ");
  ASSERT_TRUE(device) << device.error().message;
  EXPECT_EQ(device->device_type, "waiter");
  EXPECT_FALSE(device->awaiting_confirmation);
  EXPECT_EQ(device->confirmed_by, "mgr");
  EXPECT_EQ(device->confirmed_at, "2026-12-29T09:00:00.000Z");
  // Reads the list afresh to show that the kind was stored, not just returned. The phone is at
  // position 1, after "Bar till".
  EXPECT_EQ(paired_devices(service)->at(1).device_type, "waiter");
  EXPECT_EQ(audits("terminal_confirmed"),
            std::vector<std::string>{
                R"(t-phone {"device_type":"waiter","claimed_type":"restaurant_pos","previous":null} mgr)"});
  // One confirmation writes two events. This one keeps the kind as the caller typed it, spaces
  // included, while terminal_confirmed holds the trimmed value.
  EXPECT_EQ(audits("device_confirmed"),
            std::vector<std::string>{R"(t-phone {"device_type":" waiter ","approved_by":"mgr"} mgr)"});

  // The till is registered as restaurant_pos, so changing it to kds needs the back office, which
  // is not linked in this fixture.
  EXPECT_EQ(
      confirm_device(service, "t-till", "kds"),
      std::unexpected(RestaurantError(ErrorCode::not_configured, "The branch master is not connected to tovira erp")));
}

TEST_F(DevicesTest, RenamesALiveDeviceOnlyAndRevokesOnce) {
  struct Case {
    std::string name;
    std::string refusal;
  };
  // Trimming comes before the other checks: a name of spaces and a tab ends up empty and is
  // refused as missing, whereas a tab between letters survives trimming and is refused as a
  // control character.
  for (const Case& c : std::vector<Case>{{"  \t ", "Enter a name for the device"},
                                         {std::string(65, 'x'), "A device name is at most 64 characters"},
                                         {"Bar\ttill", "A device name cannot contain control characters"}}) {
    EXPECT_EQ(rename_device(service, "t-till", c.name),
              std::unexpected(RestaurantError(ErrorCode::validation, c.refusal)));
  }
  EXPECT_EQ(rename_device(service, "t-gone", "Back again"), std::unexpected(kGone));
  EXPECT_EQ(rename_device(service, "t-nobody", "Nobody"), std::unexpected(kGone));
  // None of the five refused renames may leave an audit event.
  EXPECT_TRUE(audits("device_renamed").empty());

  // The limit applies to the trimmed name: 66 characters are passed in, 64 remain, and that is
  // accepted.
  const std::string longest(64, 'y');
  const auto renamed = rename_device(service, "t-till", " " + longest + " ");
  ASSERT_TRUE(renamed) << renamed.error().message;
  // The new name moves the device in the list. "Bar till" stood before "Phone 1", but a name
  // starting with "y" sorts after it.
  EXPECT_EQ(renamed->at(0).name, "Phone 1");
  EXPECT_EQ(renamed->at(1).name, longest);
  EXPECT_EQ(audits("device_renamed"),
            std::vector<std::string>{R"(t-till {"from":"Bar till","to":")" + longest + R"("} mgr)"});

  // Revoking keeps the device in the list with its flag set. "Phone 1" is now the only live one,
  // so position 1 holds a removed device. A second revoke is answered like an unknown device.
  const auto revoked = revoke_device(service, "t-till");
  ASSERT_TRUE(revoked) << revoked.error().message;
  EXPECT_TRUE(revoked->at(1).revoked);
  EXPECT_EQ(revoke_device(service, "t-till"), std::unexpected(kGone));
}

TEST_F(DevicesTest, OnlyAManagerOnTheOutletHub) {
  // Only the acting user changes; the session still reports mgr. The refusal therefore depends on
  // who is acting and not on who is signed in.
  till.stand_ins.acting_user->answer = std::optional<std::string>("omar");
  const RestaurantError no_manager{
      ErrorCode::permission, "Only a manager can change this device's settings (needs the Restaurant Manager role)"};
  EXPECT_EQ(paired_devices(service), std::unexpected(no_manager));
  EXPECT_EQ(revoke_device(service, "t-till"), std::unexpected(no_manager));

  till.stand_ins.acting_user->answer = std::optional<std::string>("mgr");
  // With the manager back, the role of this device is the one remaining reason to refuse, so the
  // next four calls isolate the hub check.
  till.on_database([](pos::Connection& db) { db.execute("UPDATE device_profile SET role = 'terminal'"); });
  const RestaurantError not_hub{ErrorCode::validation,
                                "This device is not the outlet hub: devices pair with the hub till"};
  EXPECT_EQ(paired_devices(service), std::unexpected(not_hub));
  EXPECT_EQ(confirm_device(service, "t-phone", "waiter"), std::unexpected(not_hub));
  EXPECT_EQ(rename_device(service, "t-till", "Bar"), std::unexpected(not_hub));
  EXPECT_EQ(revoke_device(service, "t-till"), std::unexpected(not_hub));
  // Covers both refused revokes above, the one without a manager and the one off the hub.
  EXPECT_TRUE(audits("terminal_revoked").empty());
}

}  // namespace
}  // namespace restaurant
