#pragma once

// The device's own profile (`device_profile`). The functions taking a
// connection run on the caller's and open no transaction; each `_job` runs as
// a job of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

enum class DeviceRole : std::uint8_t { standalone, hub, terminal };

// Exactly "hub" or "terminal"; any other text, other letter cases included,
// is standalone.
DeviceRole parse_device_role(std::string_view text);

// The device's single `device_profile` row.
struct DeviceProfile {
  std::string device_id;  // v4 UUID made at first start, kept for good
  std::optional<std::string> server_url;
  std::optional<std::string> erp_user;
  std::optional<std::string> server_version;
  bool fawtara = false;
  std::optional<std::string> device_short;
  std::optional<std::string> device_name;
  std::optional<std::string> pos_profile;
  std::optional<std::string> offline_prefix;
  std::optional<std::string> registered_at;
  bool verify_page = false;
  DeviceRole role = DeviceRole::standalone;
  std::optional<std::string> hub_address;
  std::optional<std::string> hub_fingerprint;
  std::optional<std::string> hub_name;
  std::optional<std::string> erp_url;

  bool operator==(const DeviceProfile&) const = default;
};

// A registered profile in short, for the set-up step.
struct RegisteredDevice {
  std::string device_id;
  std::string device_short;
  std::string device_name;  // empty when the profile has none
  std::string server_url;
  std::string erp_user;                  // empty when the profile has none
  std::optional<std::string> workspace;  // the caller's saved set-up workspace, if any

  bool operator==(const RegisteredDevice&) const = default;
};

// None before the first start. A column of the wrong type fails the read.
Result<std::optional<DeviceProfile>> load_device_profile(Connection& connection);

// The profile of a till registered on an outlet: its server, short code, POS
// profile and offline prefix are all set; else "This till is not registered
// yet" (not configured).
Result<DeviceProfile> require_registered_device(Connection& connection);

// Standalone when there is no row.
Result<DeviceRole> load_device_role(Connection& connection);

// The profile, inserting the row with a new device id when there is none.
Result<DeviceProfile> ensure_device_profile(Connection& connection, Instant now);

// The updates below change nothing on a database without the row, except
// save_server_link, which makes the row first.
Result<void> save_server_link(Connection& connection, std::string_view server_url, std::string_view erp_user,
                              std::string_view server_version, bool fawtara, bool verify_page, Instant now);

// 'hub' or 'standalone'; a terminal's hub columns are left as they are.
Result<void> set_device_role(Connection& connection, bool hub, Instant now);

// The server's answer to the registration, with the device's name; `now` is
// also the registration time.
Result<void> save_registration(Connection& connection, std::string_view device_short, std::string_view device_name,
                               std::string_view pos_profile, std::string_view offline_prefix, Instant now);

// Back to an unconfigured standalone till: every server, registration and hub
// column emptied, the flags lowered. The device id, its creation time and the
// site zone stay.
Result<void> clear_device_setup(Connection& connection, Instant now);

// None unless the server URL, short code, POS Profile and offline prefix are
// all present.
std::optional<RegisteredDevice> registered_device(const DeviceProfile& profile);

Result<DeviceRole> load_device_role_job(Database& database);

// The server's e-invoicing and verify-page features on the device row, then
// the site zone it reports (else the cached profile's own) kept as
// refresh_site_timezone keeps it. No transaction of its own.
Result<void> store_capability_flags(Connection& connection, bool fawtara, bool verify_page,
                                    std::optional<std::string_view> site_timezone, Instant now);

// None when there is no row or no name.
Result<std::optional<std::string>> load_device_name_job(Database& database);

}  // namespace pos
