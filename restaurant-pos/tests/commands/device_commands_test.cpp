/*
 * Covers the device commands in two ways: some are called through a shell on disk, and the JSON
 * writers for paired devices and pairing codes are called directly with hand-built views. The
 * expected texts are compared whole, so key names, key order and the writing of unset fields are
 * all fixed as the screens read them.
 */
#include "restaurant-pos/src/commands/device_commands.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

TEST(DeviceCommands, DeviceTypesAreTheRegisteredProfiles) {
  ShellOnDisk shell;
  // The reply is compared as text, so the order of the profiles counts as well as their names.
  EXPECT_EQ(shell.call_json("device_types", "{}"), (Outcome{false, R"(["restaurant_pos","waiter","kds"])"}));
}

TEST(DeviceCommands, PairWithHubNeedsAllFourTextsBeforeAnythingRuns) {
  ShellOnDisk shell;
  // Three of the four texts are present, and the missing one is named by its camelCase key. The
  // failure is a bare JSON string, not an object with code and message, as it comes from reading
  // the arguments.
  EXPECT_EQ(shell.call_json("pair_with_hub", R"({"address":"10.0.0.2","code":"123456","fingerprint":"ab"})"),
            (Outcome{true, R"("command pair_with_hub missing required key deviceName")"}));
}

TEST(DeviceCommands, PairedDevicesAndPairingCodesAsTheScreensReadThem) {
  // A device that has paired but is not yet confirmed: the fields left unset here have to appear
  // as null, not be left out.
  commands::PairedDeviceView fresh;
  fresh.terminal_id = "term-1";
  fresh.name = "Waiter 1";
  fresh.claimed_type = "waiter";
  fresh.awaiting_confirmation = true;
  fresh.suggested_type = "waiter";
  // Starts as a copy, so terminal id, name, claimed type and suggested type are the same in both
  // rows; what differs in the output comes from the lines below.
  commands::PairedDeviceView known = fresh;
  known.device_short = "W1";
  known.device_type = "waiter";
  known.confirmed_by = "mgr@x";
  known.confirmed_at = "2026-03-14T11:00:00Z";
  known.awaiting_confirmation = false;
  known.platform = "android";
  known.app_version = "0.11.2";
  known.last_seen_at = "2026-03-14T11:59:00Z";
  known.online = true;
  // Written as the number 3, while the unset count of the first device is null: unknown is kept
  // apart from zero.
  known.pending_at_terminal = 3;
  EXPECT_EQ(pos::write_json(commands::paired_devices_json({fresh, known})),
            R"([{"terminalId":"term-1","name":"Waiter 1","deviceShort":null,"deviceType":null,"claimedType":"waiter",)"
            R"("confirmedBy":null,"confirmedAt":null,"awaitingConfirmation":true,"platform":null,"appVersion":null,)"
            R"("suggestedType":"waiter","lastSeenAt":null,"online":false,"pendingAtTerminal":null,"revoked":false},)"
            R"({"terminalId":"term-1","name":"Waiter 1","deviceShort":"W1","deviceType":"waiter",)"
            R"("claimedType":"waiter","confirmedBy":"mgr@x","confirmedAt":"2026-03-14T11:00:00Z",)"
            R"("awaitingConfirmation":false,"platform":"android","appVersion":"0.11.2",)"
            R"("suggestedType":"waiter","lastSeenAt":"2026-03-14T11:59:00Z","online":true,"pendingAtTerminal":3,)"
            R"("revoked":false}])");

  EXPECT_EQ(pos::write_json(commands::pairing_code_json(
                {"482913", "2026-03-14T12:10:00Z", {"192.168.1.5:8443", "hub.local:8443"}, "sha256:ab12"})),
            R"({"code":"482913","expiresAt":"2026-03-14T12:10:00Z","addresses":["192.168.1.5:8443","hub.local:8443"],)"
            R"("fingerprint":"sha256:ab12"})");
}

}  // namespace
}  // namespace tovira
