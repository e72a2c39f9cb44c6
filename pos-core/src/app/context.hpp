#pragma once

// The context most services start from: the sync and session state, the
// device and its registration, the cached outlet profile and the hub status,
// loaded afresh by PosApp::load_context.

#include <optional>
#include <string>

#include "pos-core/src/app/runtime/status.hpp"
#include "pos-core/src/app/seams/hub_status.hpp"
#include "pos-core/src/payment_terminal/profile_view.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/session_cashier.hpp"

namespace pos {

struct CoreContext {
  SyncStatus sync_status;
  std::string app_version;
  std::optional<std::string> default_server_url;
  SessionCashier session;  // re-checked against the stored cashiers
  std::optional<DeviceProfile> device;
  // Its workspace is the saved setup workspace's name, kept only when it was
  // saved for this device's server.
  std::optional<RegisteredDevice> registration;
  std::optional<Bootstrap> bootstrap;         // the cached outlet profile
  bool configured = false;                    // registered, with an outlet profile cached
  std::optional<ProfileView> bootstrap_view;  // of a configured till, when the shell sets a viewer
  HubStatus hub_status;
};

}  // namespace pos
