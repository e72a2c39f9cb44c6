#pragma once

// The branch hub's registry of its paired terminals (`hub_terminal`), the
// one-time pairing codes (`hub_pairing_code`) and the hub's own settings
// (`hub_config`). Runs in the caller's job and opens no transaction: the
// pairing steps that belong together run in the caller's immediate one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

// Wrong codes that spend every live code.
inline constexpr std::int64_t PAIRING_ATTEMPT_LIMIT = 5;

// A registry row as the readers return it; never its confirmation details.
struct HubTerminal {
  std::string terminal_id{};
  std::string name{};
  std::string secret_salt{};
  std::string secret_hash{};
  std::string device_id{};
  std::optional<std::string> device_short{};
  std::optional<std::string> offline_prefix{};
  std::optional<std::string> pos_profile{};
  std::optional<std::string> last_seen_at{};
  std::optional<std::int64_t> pending{};
  bool revoked = false;
  std::optional<std::string> claimed_type{};
  std::optional<std::string> confirmed_type{};

  bool operator==(const HubTerminal&) const = default;
};

Result<std::optional<HubTerminal>> get_hub_terminal(Connection& connection, std::string_view terminal_id);
// The device's live row (its id compared without regard to case), the most
// recently paired first.
Result<std::optional<HubTerminal>> find_hub_terminal_by_device(Connection& connection, std::string_view device_id);
// The device's most recently paired row, revoked or not.
Result<std::optional<HubTerminal>> find_latest_hub_terminal_by_device(Connection& connection,
                                                                      std::string_view device_id);

// Every row: live ones first, by name ignoring ASCII case, then pairing time.
Result<std::vector<HubTerminal>> list_hub_terminals(Connection& connection);

// What the registry knows of a terminal's kind and make.
struct DeviceTypeStatus {
  std::optional<std::string> claimed_type{};
  std::optional<std::string> registered_type{};
  std::optional<std::string> confirmed_type{};
  std::optional<std::string> confirmed_by{};
  std::optional<std::string> confirmed_at{};
  std::optional<std::string> app_version{};
  std::optional<std::string> platform{};

  bool operator==(const DeviceTypeStatus&) const = default;
};

// None for an unknown terminal.
Result<std::optional<DeviceTypeStatus>> device_type_status(Connection& connection, std::string_view terminal_id);

// (device id, name) of every row: revoked ones first, oldest pairing first.
Result<std::vector<std::pair<std::string, std::string>>> branch_device_rows(Connection& connection);

// The name of the terminal paired for that device (its id compared without
// regard to case): a terminal not revoked first, then the latest paired; none
// when the device was never paired.
Result<std::optional<std::string>> hub_terminal_name(Connection& connection, std::string_view device_id);

// A new code by its hash; `for_terminal` makes it a repair code for that
// terminal. A hash already stored fails on the key.
Result<void> insert_pairing_code(Connection& connection, std::string_view code_hash,
                                 std::optional<std::string_view> for_terminal, Instant expires_at, Instant now);
// Makes way for a new code of that hash: a used or expired row of it is
// deleted; false while a live code holds the hash.
Result<bool> free_pairing_code_hash(Connection& connection, std::string_view code_hash, Instant now);
// Uses the code once, while it is unused, not expired and not spent by wrong
// codes; false when it could not be used.
Result<bool> consume_pairing_code(Connection& connection, std::string_view code_hash, std::string_view used_by,
                                  Instant now);
// A wrong code counts against every live code; codes that expired a day or
// more before `now` are then deleted.
Result<void> count_pairing_attempt(Connection& connection, Instant now);

// The code's `for_terminal` when the code is usable at `now` (unused, not
// expired, under the attempt limit): an empty optional inside for an
// ordinary code; none when no usable code has that hash.
Result<std::optional<std::optional<std::string>>> usable_pairing_code(Connection& connection,
                                                                      std::string_view code_hash, Instant now);
// Whether a live code has been spent by wrong codes.
Result<bool> pairing_codes_locked(Connection& connection, Instant now);

// A device just paired, as its row is stored: live and unconfirmed.
struct NewHubTerminal {
  std::string terminal_id{};
  std::string name{};
  std::string secret_salt{};
  std::string secret_hash{};
  std::string device_id{};
  std::string device_short{};
  std::string offline_prefix{};
  std::string pos_profile{};
  std::optional<std::string> app_version{};
  std::optional<std::string> platform{};
  std::optional<std::string> claimed_type{};
};
Result<void> insert_hub_terminal(Connection& connection, const NewHubTerminal& terminal, Instant now);
// Terminals not revoked.
Result<std::int64_t> count_live_hub_terminals(Connection& connection);

// False when the terminal is unknown or already revoked.
Result<bool> revoke_hub_terminal(Connection& connection, std::string_view terminal_id, Instant now);
// The name as given; an unknown terminal changes nothing.
Result<void> rename_hub_terminal(Connection& connection, std::string_view terminal_id, std::string_view name,
                                 Instant now);
// Confirms a live terminal as `device_type` (also its registered type);
// false when it is unknown or revoked.
Result<bool> confirm_hub_terminal(Connection& connection, std::string_view terminal_id, std::string_view device_type,
                                  std::optional<std::string_view> confirmed_by, Instant now);
// Stamps a call: the address and pending figure given replace the stored ones.
Result<void> touch_hub_terminal(Connection& connection, std::string_view terminal_id,
                                std::optional<std::string_view> address, std::optional<std::int64_t> pending,
                                Instant now);
// Stamps the terminal seen at `at` from `address` (when given) unless a
// later sighting is already stored.
Result<void> stamp_hub_terminal_seen(Connection& connection, std::string_view terminal_id,
                                     std::optional<std::string_view> address, Instant at);
// Lets a revoked terminal back in under a new secret, unconfirmed, after
// revoking every other live row of its device.
Result<void> readmit_hub_terminal(Connection& connection, std::string_view terminal_id, std::string_view secret_salt,
                                  std::string_view secret_hash, Instant now);
// The device's live terminal called within the last 120 seconds.
Result<bool> terminal_recently_seen(Connection& connection, std::string_view device_id, Instant now);

// Why no repair code may be given, in words for the user.
struct RepairRefusal {
  std::string text{};

  bool operator==(const RepairRefusal&) const = default;
};
// The removed terminal that may be let back in, or the refusal.
using RepairCheck = std::variant<HubTerminal, RepairRefusal>;

Result<RepairCheck> check_terminal_repairable(Connection& connection, std::string_view terminal_id);

struct HubConfig {
  std::uint16_t port = 0;
  std::string cert_pem{};
  std::string key_pem{};      // empty: the key is in the credential store
  std::string fingerprint{};  // stored form, upper case

  bool operator==(const HubConfig&) const = default;
};

// None when the hub was never set up. The stored port is held to 0..65535.
Result<std::optional<HubConfig>> load_hub_config(Connection& connection);

// What the hub start needs to know.
struct HubStartSettings {
  DeviceRole role = DeviceRole::standalone;
  std::optional<HubConfig> config{};

  bool operator==(const HubStartSettings&) const = default;
};

Result<HubStartSettings> load_hub_start_settings(Connection& connection);

// Row 1 written with `config`; a row already there keeps its `created_at`.
Result<void> save_hub_config(Connection& connection, const HubConfig& config, Instant now);

}  // namespace pos
