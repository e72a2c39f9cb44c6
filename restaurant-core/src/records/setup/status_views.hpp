#pragma once

// The views that tell the interface how the till stands: its links to the
// outlet hub and the server, the lock and the staff signed in, staff and
// manager entries, hubs found on the network and kitchen tickets printed.
//
// Each view's to_value() keeps the order of its fields, as the screens list
// them; to_json() is that value as compact text; texts that may be absent are
// written as null unless a key says it is left out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/device.hpp"

namespace restaurant {

struct HubStatusView {
  pos::DeviceRole role = pos::DeviceRole::standalone;  // "standalone", "hub" or "terminal"
  bool hub_reachable = true;                           // always true off a terminal
  bool server_reachable = false;
  std::optional<std::string> hub_address;
  std::uint32_t devices_online = 0;
  std::int64_t pending = 0;
  std::int64_t blocked = 0;
  std::optional<std::string> last_synced_at;
  bool revoked = false;
  std::int64_t charges = 0;
  std::optional<std::string> sync_error;
  bool auth_required = false;
  bool stalled = false;

  // All thirteen keys, "role" to "stalled".
  pos::JsonValue to_value() const;
  std::string to_json() const;

  bool operator==(const HubStatusView&) const = default;
};

// A staff member as the restaurant's screens show one.
struct StaffEntry {
  std::string user;
  std::string full_name;
  std::optional<std::string> full_name_ar;
  std::vector<std::string> roles;  // role names from the back office
  std::string role;                // "manager", "captain", "kitchen" or "cashier"
  bool has_pin = false;

  // "user", "fullName", "fullNameAr", "roles", "role", "hasPin".
  pos::JsonValue to_value() const;
  std::string to_json() const;

  bool operator==(const StaffEntry&) const = default;
};

struct LockStateView {
  bool locked = false;
  std::optional<StaffEntry> staff;  // who is signed in

  // "locked", "staff" (null when nobody).
  pos::JsonValue to_value() const;
  std::string to_json() const;

  bool operator==(const LockStateView&) const = default;
};

// The manager who unlocked a screen or approved an action.
struct ManagerEntry {
  std::string user;
  std::string full_name;

  // "user", "fullName".
  pos::JsonValue to_value() const;
  std::string to_json() const;

  bool operator==(const ManagerEntry&) const = default;
};

// The entry "manager" of an answer: the manager's entry or null.
pos::JsonValue manager_entry_value(const std::optional<ManagerEntry>& manager);

// An outlet hub found on the network or by probing an address.
struct DiscoveredHubView {
  std::string name;
  std::string address;
  std::string fingerprint;  // of the hub's certificate, for pairing

  // "name", "address", "fingerprint".
  pos::JsonValue to_value() const;
  std::string to_json() const;

  bool operator==(const DiscoveredHubView&) const = default;
};

struct PrintedSlip {
  std::string printer;
  std::string printer_key;
  std::vector<std::string> lines;
  bool ok = false;
  std::optional<std::string> problem;
  std::optional<std::string> reason;
  bool unconfirmed = false;  // the printer took the job without confirming it

  // "printer", "printerKey", "lines", "ok", then "problem", "reason" and
  // "unconfirmed" only when set.
  pos::JsonValue to_value() const;

  bool operator==(const PrintedSlip&) const = default;
};

// How one kitchen order ticket printed.
struct PrintedKot {
  std::string kot;
  std::string station;
  std::optional<std::string> printer;
  bool ok = false;
  std::optional<std::string> problem;
  bool unconfirmed = false;
  std::vector<PrintedSlip> slips;

  // "kot", "station", "printer", "ok", then "problem" when there is one,
  // "unconfirmed" when true and "slips" when there are any.
  pos::JsonValue to_value() const;

  bool operator==(const PrintedKot&) const = default;
};

// Appends `"printed":[...]` to an object being written, after a comma unless
// the entry opens the object.
void serialize_printed_entry(std::string& out, std::span<const PrintedKot> printed);

// Far beyond the tickets and slips of one fire.
inline constexpr std::size_t kMaxPrintedKots = 1000;

// Objects in the written form or positional arrays in its order; the keys
// left out when unset may be missing, other keys are skipped.
pos::JsonResult<PrintedSlip> read_printed_slip(const pos::JsonValue& value);
pos::JsonResult<PrintedKot> read_printed_kot(const pos::JsonValue& value);
// A sequence of at most kMaxPrintedKots.
pos::JsonResult<std::vector<PrintedKot>> read_printed_kots(const pos::JsonValue& value);

}  // namespace restaurant
