/*
 * Builds the picture this device gives of itself and its branch: its own status, a branch master's
 * answers to its tills, and the reply to a till's heartbeat. The loaders read their stored values
 * in one database job and build the answer after it; the status adds live facts from the app, such
 * as reachability and listening addresses. The heartbeat runs on the caller's connection instead,
 * and the contact it records is what the online test later holds against the cutoff.
 */
#include "pos-core/src/hub/client/status.hpp"

#include <algorithm>
#include <chrono>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/branch/hub_link.hpp"
#include "pos-core/src/repo/branch/hub_relay_log.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

namespace {

using namespace std::chrono_literals;

constexpr auto kOnlineWindow = 120s;

struct StatusInputs {
  std::optional<DeviceProfile> profile;
  std::optional<HubConfig> config;
  std::vector<HubTerminal> terminals;
  bool revoked = false;
};

}  // namespace

std::optional<std::vector<std::string>> running_hub_addresses(const PosApp& app) { return app.hub_lan_addresses(); }

// At 10:02:00.000 the cutoff is 10:00:00.000: a till last seen at exactly that time is online, one
// seen a millisecond earlier is not.
std::string hub_online_cutoff(Instant now) { return format_utc_millis(now - kOnlineWindow); }

// The times are compared as text, which works only while last_seen_at has the same fixed-width UTC
// form as the cutoff. A till without a last contact is offline.
bool hub_terminal_online(const HubTerminal& row, std::string_view cutoff) {
  return !row.revoked && row.last_seen_at && *row.last_seen_at >= cutoff;
}

Result<HubStatus> load_hub_status(PosApp& app) {
  const Instant now = app.clock().now();
  // All four are read whatever the role, as the role is known only once the profile is loaded; the
  // first failure ends the load.
  TRY_ASSIGN(const StatusInputs inputs, app.db_task([](Connection& connection) -> Result<StatusInputs> {
    StatusInputs read;
    TRY_ASSIGN(read.profile, load_device_profile(connection));
    TRY_ASSIGN(read.config, load_hub_config(connection));
    TRY_ASSIGN(read.terminals, list_hub_terminals(connection));
    TRY_ASSIGN(read.revoked, terminal_revoked(connection));
    return read;
  }));
  HubStatus status;
  // No stored profile means standalone, so the terminal branch can dereference the profile.
  status.role = inputs.profile ? inputs.profile->role : DeviceRole::standalone;
  if (status.role == DeviceRole::terminal) {
    const SyncStatus sync = app.current_sync_status();
    status.link = HubLink{.name = inputs.profile->hub_name.value_or(""),
                          .address = inputs.profile->hub_address.value_or(""),
                          .online = app.server_reachable(),
                          .last_contact_at = sync.last_sync,
                          .revoked = inputs.revoked};
  } else if (status.role == DeviceRole::hub) {
    const std::string cutoff = hub_online_cutoff(now);
    HubService service;
    for (const HubTerminal& terminal : inputs.terminals) {
      // Of three rows, one revoked, one seen 30 seconds ago and one 5 minutes ago, devices is 2
      // and devices_online 1.
      if (terminal.revoked) continue;
      ++service.devices;
      if (hub_terminal_online(terminal, cutoff)) ++service.devices_online;
    }
    // The listener binds the stored port, so the stored one is the port in use.
    service.port = inputs.config ? inputs.config->port : kDefaultHubPort;
    service.fingerprint = inputs.config ? fingerprint_display(inputs.config->fingerprint) : std::string();
    // An empty address list still counts as listening; only its absence means the service is not
    // running.
    if (auto addresses = running_hub_addresses(app)) {
      service.listening = true;
      service.addresses = std::move(*addresses);
    }
    status.service = std::move(service);
  }
  return status;
}

void refresh_hub_status(PosApp& app) {
  if (const auto& seam = app.config().extensions.device_reset) seam->refresh_hub_status(app);
}

Result<JsonValue> hub_capabilities(PosApp& app, std::string_view app_version, Instant now) {
  struct Read {
    DeviceProfile profile;
    std::optional<Bootstrap> bootstrap;
  };
  TRY_ASSIGN(const Read read, app.db_task([](Connection& connection) -> Result<Read> {
    TRY_ASSIGN(DeviceProfile profile, require_registered_device(connection));
    TRY_ASSIGN(std::optional<Bootstrap> bootstrap, Bootstrap::load_cached(connection));
    return Read{std::move(profile), std::move(bootstrap)};
  }));
  JsonValue features = JsonValue::object();
  features.set("branch_hub", JsonValue(true));
  features.set("fawtara", JsonValue(read.profile.fawtara));
  features.set("returns", JsonValue(true));
  features.set("sales", JsonValue(true));
  features.set("verify_page", JsonValue(read.profile.verify_page));
  JsonValue hub = JsonValue::object();
  hub.set("erp_url", json_or_null(read.profile.server_url));
  hub.set("name", json_or_null(read.profile.device_name));
  std::optional<std::string> zone;
  // Stays empty unless a bootstrap is cached and known_zone gives a zone for its name, so the raw
  // cached name is not passed on unchecked.
  if (read.bootstrap && read.bootstrap->site_timezone) zone = known_zone(*read.bootstrap->site_timezone);
  JsonValue answer = JsonValue::object();
  answer.set("app_version", JsonValue(app_version));
  answer.set("erpnext_version", JsonValue());
  answer.set("features", std::move(features));
  answer.set("frappe_version", JsonValue());
  answer.set("hub", std::move(hub));
  answer.set("protocol_version", JsonValue(std::int64_t{1}));
  answer.set("server_time", JsonValue(format_utc_millis(now)));
  answer.set("server_version", json_or_null(read.profile.server_version));
  answer.set("site_timezone", json_or_null(zone));
  answer.set("user", json_or_null(read.profile.erp_user));
  return answer;
}

Result<JsonValue> hub_information(PosApp& app, std::string_view app_version) {
  struct Read {
    std::optional<DeviceProfile> profile;
    std::optional<HubConfig> config;
  };
  TRY_ASSIGN(const Read read, app.db_task([](Connection& connection) -> Result<Read> {
    TRY_ASSIGN(std::optional<DeviceProfile> profile, load_device_profile(connection));
    TRY_ASSIGN(std::optional<HubConfig> config, load_hub_config(connection));
    return Read{std::move(profile), std::move(config)};
  }));
  JsonValue answer = JsonValue::object();
  // The fingerprint goes out as stored, while load_hub_status gives the display form. A device
  // without a hub configuration or profile still answers, with no value under those keys.
  answer.set("fingerprint", read.config ? JsonValue(read.config->fingerprint) : JsonValue());
  answer.set("name", read.profile ? json_or_null(read.profile->device_name) : JsonValue());
  answer.set("version", JsonValue(app_version));
  return answer;
}

Result<TerminalHeartbeat> record_terminal_heartbeat(Connection& connection, std::string_view terminal_id,
                                                    std::optional<std::int64_t> pending, Instant now,
                                                    bool with_devices) {
  if (pending && *pending < 0) pending = 0;
  TRY(touch_hub_terminal(connection, terminal_id, std::nullopt, pending, now));
  TerminalHeartbeat beat;
  // Without with_devices the list stays absent, which a caller can tell from an empty one.
  if (with_devices) {
    std::vector<BranchDevice> devices;
    TRY_ASSIGN(const std::optional<DeviceProfile> profile, load_device_profile(connection));
    // Entered first so that a paired row with the master's own id matches this entry below and can
    // neither add a second one nor rename it.
    if (profile) devices.push_back({profile->device_id, profile->device_name.value_or(""), true});
    TRY_ASSIGN(const auto rows, branch_device_rows(connection));
    for (const auto& [device_id, name] : rows) {
      const std::string_view id = trim(device_id);
      // Ids match after trimming and without regard to ASCII case. A row AB1 named Front followed
      // by a row ab1 named Bar leaves one entry, ab1, named Bar: rows are taken in the order given
      // and the later name wins.
      const auto same = std::ranges::find_if(
          devices, [&](const BranchDevice& device) { return equals_ignoring_ascii_case(trim(device.device_id), id); });
      if (same == devices.end()) {
        devices.push_back({ascii_lower(id), name, false});
      } else if (!same->is_master) {
        same->name = name;
      }
    }
    beat.devices = std::move(devices);
  }
  TRY_ASSIGN(beat.relay_seq, last_relay_seq(connection));
  return beat;
}

}  // namespace pos
