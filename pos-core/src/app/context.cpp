/*
 * Gathers the context in steps, each waiting for its database job, so it must not be called from a
 * job itself. The session's user is re-checked first; then the device, registration and outlet
 * profile are read together in one job. The bootstrap view and hub status are added afterwards,
 * outside those jobs. A failed read ends the load with its error and no partial context.
 */
#include "pos-core/src/app/context.hpp"

#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/settings.hpp"

namespace pos {

namespace {

// What one job reads under the connection's lock.
struct StoredContext {
  std::optional<DeviceProfile> device;
  std::optional<RegisteredDevice> registration;
  std::optional<Bootstrap> bootstrap;
};

// The saved setup workspace's name, when it was saved for `server_url`. A
// setting that does not read is as good as none.
std::optional<std::string> workspace_for(std::string_view stored, std::string_view server_url) {
  const auto workspace = parse_json(stored);
  if (!workspace || !workspace->is_object()) return std::nullopt;
  const JsonValue* url = workspace->find("url");
  const JsonValue* name = workspace->find("name");
  if (url == nullptr || name == nullptr || !url->is_string() || !name->is_string()) return std::nullopt;
  // Compares exact text: a URL that differs only by a trailing slash counts as another server, and
  // the name is dropped.
  if (url->as_string() != server_url) return std::nullopt;
  return name->as_string();
}

Result<StoredContext> read_stored_context(Connection& connection) {
  StoredContext stored;
  TRY_ASSIGN(stored.device, load_device_profile(connection));
  // Without a device row the registration and profile stay empty too, and the load still succeeds.
  if (!stored.device) return stored;
  // Read whether or not the device is registered, so a profile alone does not make the till
  // configured.
  TRY_ASSIGN(stored.bootstrap, Bootstrap::load_cached(connection));
  stored.registration = registered_device(*stored.device);
  if (stored.registration) {
    TRY_ASSIGN(const auto workspace, read_setting(connection, "setup_workspace"));
    if (workspace) stored.registration->workspace = workspace_for(*workspace, stored.registration->server_url);
  }
  return stored;
}

}  // namespace

Result<CoreContext> PosApp::load_context() {
  CoreContext context;
  context.sync_status = current_sync_status();
  context.app_version = env_.app_version;
  context.default_server_url = env_.default_server_url;

  // Without a session module nobody is signed in, and the PIN rule is the one found at start.
  const SessionUser current = config_.session
                                  ? config_.session->current_session_user()
                                  : SessionUser{.user = std::nullopt, .pins_in_force = restored_session_.pins_in_force};
  TRY_ASSIGN(context.session, db_task([&](Connection& connection) {
               // The view borrows from `current`, which outlives the job because `db_task` waits
               // for it.
               const auto user = current.user ? std::optional<std::string_view>(*current.user) : std::nullopt;
               return resolve_session_cashier(connection, current.pins_in_force, user);
             }));

  TRY_ASSIGN(StoredContext stored, db_task(read_stored_context));
  context.device = std::move(stored.device);
  context.registration = std::move(stored.registration);
  context.bootstrap = std::move(stored.bootstrap);
  // Both must be present; the view below relies on this when it dereferences the profile.
  context.configured = context.registration && context.bootstrap;
  if (context.configured && config_.bootstrap_viewer) {
    context.bootstrap_view = config_.bootstrap_viewer->bootstrap_view(*context.bootstrap);
  }

  if (config_.hub_status) {
    // Gets the whole app and is called outside any job, so it can run database jobs of its own.
    TRY_ASSIGN(context.hub_status, config_.hub_status->load_hub_status(*this));
  } else {
    // Only the role is filled in here; a till with no device row counts as standalone.
    context.hub_status.role = context.device ? context.device->role : DeviceRole::standalone;
  }
  return context;
}

}  // namespace pos
