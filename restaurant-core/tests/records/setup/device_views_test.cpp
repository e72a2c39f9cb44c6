#include "restaurant-core/src/records/setup/device_views.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

TEST(DeviceViews, PairedDevicesKeepTheirKeyOrderWithAbsentValuesNull) {
  PairedDeviceView fresh;
  fresh.terminal_id = "term-1";
  fresh.name = "Waiter 1";
  fresh.claimed_type = "waiter";
  fresh.awaiting_confirmation = true;
  fresh.suggested_type = "waiter";
  PairedDeviceView known = fresh;
  known.device_short = "W1";
  known.device_type = "waiter";
  known.confirmed_by = "mgr@x";
  known.confirmed_at = "2026-03-14T11:00:00Z";
  known.awaiting_confirmation = false;
  known.platform = "android";
  known.app_version = "0.11.2";
  known.last_seen_at = "2026-03-14T11:59:00Z";
  known.online = true;
  known.pending_at_terminal = 3;
  EXPECT_EQ(pos::write_json(paired_devices_json({fresh, known})),
            R"([{"terminalId":"term-1","name":"Waiter 1","deviceShort":null,"deviceType":null,"claimedType":"waiter",)"
            R"("confirmedBy":null,"confirmedAt":null,"awaitingConfirmation":true,"platform":null,"appVersion":null,)"
            R"("suggestedType":"waiter","lastSeenAt":null,"online":false,"pendingAtTerminal":null,"revoked":false},)"
            R"({"terminalId":"term-1","name":"Waiter 1","deviceShort":"W1","deviceType":"waiter",)"
            R"("claimedType":"waiter","confirmedBy":"mgr@x","confirmedAt":"2026-03-14T11:00:00Z",)"
            R"("awaitingConfirmation":false,"platform":"android","appVersion":"0.11.2",)"
            R"("suggestedType":"waiter","lastSeenAt":"2026-03-14T11:59:00Z","online":true,"pendingAtTerminal":3,)"
            R"("revoked":false}])");
}

TEST(DeviceViews, PairingCodeKeysGoOutInTheirListedOrder) {
  EXPECT_EQ(pos::write_json(pairing_code_json(
                {"482913", "2026-03-14T12:10:00Z", {"192.168.1.5:8443", "hub.local:8443"}, "sha256:ab12"})),
            R"({"code":"482913","expiresAt":"2026-03-14T12:10:00Z","addresses":["192.168.1.5:8443","hub.local:8443"],)"
            R"("fingerprint":"sha256:ab12"})");
}

}  // namespace
}  // namespace restaurant
