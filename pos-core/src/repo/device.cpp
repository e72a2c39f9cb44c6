/*
 * Reads and updates the single device_profile row, id 1, that holds the till's identity, server
 * link, registration and role. ensure_device_profile creates the row; the other writers are plain
 * updates that change nothing while it is missing, and of these only save_server_link creates it
 * first. Setup therefore saves the server link before the registration, and
 * require_registered_device then lets work go ahead once the needed columns are filled.
 * clear_device_setup empties the row again but does not delete it.
 */
#include "pos-core/src/repo/device.hpp"

#include <tuple>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/repo/profile.hpp"

namespace pos {

namespace {

// Columns in field order; a braced list reads them left to right.
DeviceProfile read_profile(const Row& row) {
  using Text = std::optional<std::string>;
  // Each index is a position in the SELECT of load_device_profile, counted from 0: 4 is fawtara,
  // 10 is verify_page and 11 is role. A new column has to be added at the same place in the query,
  // here and in DeviceProfile.
  return {row.get<std::string>(0), row.get<Text>(1),  row.get<Text>(2),  row.get<Text>(3),
          row.get<bool>(4),        row.get<Text>(5),  row.get<Text>(6),  row.get<Text>(7),
          row.get<Text>(8),        row.get<Text>(9),  row.get<bool>(10), parse_device_role(row.get<std::string>(11)),
          row.get<Text>(12),       row.get<Text>(13), row.get<Text>(14), row.get<Text>(15)};
}

}  // namespace

// The match is exact and case-sensitive; any other text, including an empty one, falls back to
// standalone.
DeviceRole parse_device_role(std::string_view text) {
  if (text == "hub") return DeviceRole::hub;
  if (text == "terminal") return DeviceRole::terminal;
  return DeviceRole::standalone;
}

Result<std::optional<DeviceProfile>> load_device_profile(Connection& connection) {
  return sqlite_guarded([&]() -> Result<std::optional<DeviceProfile>> {
    auto statement = connection.prepare(
        "SELECT device_id, server_url, erp_user, server_version, fawtara, device_short, device_name, pos_profile, "
        "offline_prefix, registered_at, verify_page, role, hub_address, hub_fingerprint, hub_name, erp_url "
        "FROM device_profile WHERE id = 1");
    if (!statement.step()) return std::nullopt;
    // Read while the statement is still alive, since the row belongs to its current step.
    return read_profile(statement.row());
  });
}

Result<DeviceRole> load_device_role(Connection& connection) {
  return sqlite_guarded([&]() -> Result<DeviceRole> {
    const auto row = connection.query_row<std::optional<std::string>>("SELECT role FROM device_profile WHERE id = 1");
    // A missing row and a NULL role both mean the till has not been given a role, so neither is an
    // error.
    if (!row || !std::get<0>(*row)) return DeviceRole::standalone;
    return parse_device_role(*std::get<0>(*row));
  });
}

Result<DeviceProfile> require_registered_device(Connection& connection) {
  TRY_ASSIGN(auto device, load_device_profile(connection));
  // Blank text counts as missing here, which is stricter than registered_device, where a column
  // only has to be present.
  const auto missing = [](const std::optional<std::string>& text) { return !text || is_blank(*text); };
  if (!device || missing(device->server_url) || missing(device->device_short) || missing(device->pos_profile) ||
      missing(device->offline_prefix)) {
    return std::unexpected(CoreError::not_configured("This till is not registered yet"));
  }
  return std::move(*device);
}

// The id is generated only when no row exists, so repeated calls return the same device_id.
Result<DeviceProfile> ensure_device_profile(Connection& connection, Instant now) {
  TRY_ASSIGN(auto existing, load_device_profile(connection));
  if (existing) return std::move(*existing);
  TRY(sqlite_guarded([&]() -> Result<void> {
    connection.execute("INSERT INTO device_profile (id, device_id, created_at, updated_at) VALUES (1, ?1, ?2, ?2)",
                       new_uuid_v4(), format_utc_millis(now));
    return {};
  }));
  // Read back rather than built in memory, so that the caller also gets what the table filled in
  // for the columns the insert left out.
  TRY_ASSIGN(auto inserted, load_device_profile(connection));
  if (!inserted) return std::unexpected(database_error("device profile row missing after insert"));
  return std::move(*inserted);
}

Result<void> save_server_link(Connection& connection, std::string_view server_url, std::string_view erp_user,
                              std::string_view server_version, bool fawtara, bool verify_page, Instant now) {
  // On a new till there is no row yet, and the UPDATE below would match nothing and still report
  // success.
  TRY(ensure_device_profile(connection, now));
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute(
        "UPDATE device_profile SET server_url = ?1, erp_user = ?2, server_version = ?3, fawtara = ?4, "
        "verify_page = ?5, updated_at = ?6 WHERE id = 1",
        server_url, erp_user, server_version, fawtara, verify_page, format_utc_millis(now));
    return {};
  });
}

// Writes only hub or standalone; passing false also turns a terminal into a standalone till. The
// hub address, fingerprint and name are left as they are.
Result<void> set_device_role(Connection& connection, bool hub, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute("UPDATE device_profile SET role = ?1, updated_at = ?2 WHERE id = 1", hub ? "hub" : "standalone",
                       format_utc_millis(now));
    return {};
  });
}

Result<void> save_registration(Connection& connection, std::string_view device_short, std::string_view device_name,
                               std::string_view pos_profile, std::string_view offline_prefix, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    // registered_at and updated_at share one parameter, so both carry the same instant, and
    // registering again moves registered_at forward.
    connection.execute(
        "UPDATE device_profile SET device_short = ?1, device_name = ?2, pos_profile = ?3, offline_prefix = ?4, "
        "registered_at = ?5, updated_at = ?5 WHERE id = 1",
        device_short, device_name, pos_profile, offline_prefix, format_utc_millis(now));
    return {};
  });
}

// device_id and created_at are not in the list, so the till keeps its identity when it is set up
// again.
Result<void> clear_device_setup(Connection& connection, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute(
        "UPDATE device_profile SET server_url = NULL, erp_user = NULL, server_version = NULL, fawtara = 0, "
        "device_short = NULL, device_name = NULL, pos_profile = NULL, offline_prefix = NULL, registered_at = NULL, "
        "verify_page = 0, role = 'standalone', hub_address = NULL, hub_fingerprint = NULL, hub_name = NULL, "
        "erp_url = NULL, updated_at = ?1 WHERE id = 1",
        format_utc_millis(now));
    return {};
  });
}

// Needs four columns to be present and gives nothing if one is not. A missing device name or ERP
// user does not block it and becomes an empty string.
std::optional<RegisteredDevice> registered_device(const DeviceProfile& profile) {
  if (!profile.server_url || !profile.device_short || !profile.pos_profile || !profile.offline_prefix) {
    return std::nullopt;
  }
  return RegisteredDevice{profile.device_id,   *profile.device_short,         profile.device_name.value_or(""),
                          *profile.server_url, profile.erp_user.value_or(""), std::nullopt};
}

Result<DeviceRole> load_device_role_job(Database& database) {
  return database.run([](Connection& connection) { return load_device_role(connection); });
}

// Saves the flags, then refreshes the site timezone from the argument or, when none is given, from
// the cached bootstrap. With neither, the timezone is left as it is.
Result<void> store_capability_flags(Connection& connection, bool fawtara, bool verify_page,
                                    std::optional<std::string_view> site_timezone, Instant now) {
  using Text = std::optional<std::string>;
  TRY_ASSIGN(const Text cached_zone, sqlite_guarded([&]() -> Text {
               connection.execute(
                   "UPDATE device_profile SET fawtara = ?1, verify_page = ?2, updated_at = ?3 WHERE id = 1", fawtara,
                   verify_page, format_utc_millis(now));
               // A timezone from the caller wins, so the cache is not read.
               if (site_timezone) return std::nullopt;
               // json_extract gives NULL when the member is absent or a JSON null, and the cast
               // keeps it NULL, so both end up as no timezone. The cast also makes a value of
               // another kind arrive as text.
               const auto row = connection.query_row<Text>(
                   "SELECT CAST(json_extract(bootstrap_json, '$.site_timezone') AS TEXT) FROM profile_cache "
                   "WHERE id = 1");
               return row ? std::get<0>(*row) : std::nullopt;
             }));
  // Reached only after the flags were written, because a failure above returns first.
  if (site_timezone) return refresh_site_timezone(connection, site_timezone, now);
  if (!cached_zone) return {};
  return refresh_site_timezone(connection, std::string_view(*cached_zone), now);
}

Result<std::optional<std::string>> load_device_name_job(Database& database) {
  return database.run([](Connection& connection) -> std::optional<std::string> {
    const auto row =
        connection.query_row<std::optional<std::string>>("SELECT device_name FROM device_profile WHERE id = 1");
    // A missing row and an unset name look the same to the caller.
    return row ? std::get<0>(*row) : std::nullopt;
  });
}

}  // namespace pos
