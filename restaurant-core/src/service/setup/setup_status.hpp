#pragma once

// The till's setup status as the interface asks for it at start and after
// every setup, pairing or lock change, with the link and lock views it
// carries.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/app/runtime/status.hpp"
#include "pos-core/src/app/seams/hub_status.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/session_cashier.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/records/setup/known_sites.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"

namespace restaurant {

// The registered device as the setup status shows it.
struct SetupDeviceView {
  std::string device_id;
  std::string device_short;
  std::string device_name;
  std::string server_url;
  std::optional<std::string> site_name;
  std::string user;

  bool operator==(const SetupDeviceView&) const = default;
};

struct SetupStatusView {
  bool configured = false;
  std::optional<SetupDeviceView> device;  // none until the till is registered
  std::optional<std::string> outlet;
  LockStateView session;
  HubStatusView hub;
  std::string app_version;
  std::optional<std::string> default_server_url;

  // Compact, keys in the order of the fields: "configured", "device"
  // ("deviceId", "deviceShort", "deviceName", "serverUrl", "siteName",
  // "user"; or null), "outlet", "session", "hub", "appVersion",
  // "defaultServerUrl".
  std::string to_json() const;

  bool operator==(const SetupStatusView&) const = default;
};

// The link status from the sync status and the device's hub status; the sync
// error is shown with known sites by name.
HubStatusView build_hub_status_view(const pos::SyncStatus& sync, const pos::HubStatus& link,
                                    const RestaurantSharedState& shared, const KnownSites& sites);

// Restaurant mode is on only when the profile's restaurant settings hold the
// boolean true under "enabled".
bool restaurant_mode_on(const pos::Bootstrap& profile);

// The lock state of the core's session; the staff entry takes its roles from
// `roles` (user -> role names).
LockStateView lock_state_view(const pos::SessionCashier& session,
                              const std::map<std::string, std::vector<std::string>>& roles);

}  // namespace restaurant
