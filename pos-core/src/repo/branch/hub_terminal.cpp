/*
 * Keeps the hub's record of its terminals, of the one-time codes that pair them and of its own
 * server settings. A code is stored, checked with usable_pairing_code and used up by
 * consume_pairing_code, while wrong tries go through count_pairing_attempt. Terminal rows are
 * revoked, not deleted, so check_terminal_repairable can find an old pairing and
 * readmit_hub_terminal can revive it. Times are compared as text, which relies on stamps written
 * by format_utc_millis. No function here opens a transaction, so steps that must hold together
 * need the caller's.
 */
#include "pos-core/src/repo/branch/hub_terminal.hpp"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

using namespace std::chrono_literals;
using Text = std::optional<std::string>;

// The order is a contract: TerminalTuple, the bindings in terminal_from_tuple and the type lists
// of both queries follow it by position. Swapping two columns of the same type would still compile
// and fill the wrong fields.
constexpr std::string_view kTerminalColumns =
    "terminal_id, name, secret_salt, secret_hash, device_id, device_short, offline_prefix, pos_profile, "
    "last_seen_at, pending, revoked, claimed_type, confirmed_type";

using TerminalTuple = std::tuple<std::string, std::string, std::string, std::string, std::string, Text, Text, Text,
                                 Text, std::optional<std::int64_t>, std::int64_t, Text, Text>;

// Takes the tuple by value so that its strings can be moved out. `pending` stays optional, which
// keeps an unknown count apart from 0.
HubTerminal terminal_from_tuple(TerminalTuple row) {
  auto& [terminal_id, name, salt, hash, device_id, device_short, offline_prefix, pos_profile, last_seen_at, pending,
         revoked, claimed_type, confirmed_type] = row;
  return HubTerminal{.terminal_id = std::move(terminal_id),
                     .name = std::move(name),
                     .secret_salt = std::move(salt),
                     .secret_hash = std::move(hash),
                     .device_id = std::move(device_id),
                     .device_short = std::move(device_short),
                     .offline_prefix = std::move(offline_prefix),
                     .pos_profile = std::move(pos_profile),
                     .last_seen_at = std::move(last_seen_at),
                     .pending = pending,
                     .revoked = revoked != 0,
                     .claimed_type = std::move(claimed_type),
                     .confirmed_type = std::move(confirmed_type)};
}

// The first row `condition` picks, ?1 bound to `value`; `condition` is one of
// this file's fixed texts.
Result<std::optional<HubTerminal>> query_hub_terminal_row(Connection& connection, std::string_view condition,
                                                          std::string_view value) {
  const std::string sql = fmt::format("SELECT {} FROM hub_terminal {}", kTerminalColumns, condition);
  return sqlite_guarded([&]() -> std::optional<HubTerminal> {
    auto row = connection.query_row<std::string, std::string, std::string, std::string, std::string, Text, Text, Text,
                                    Text, std::optional<std::int64_t>, std::int64_t, Text, Text>(sql, value);
    if (!row) return std::nullopt;
    return terminal_from_tuple(std::move(*row));
  });
}

}  // namespace

// Returns revoked rows too, so a caller that wants a live terminal must test `revoked` itself.
Result<std::optional<HubTerminal>> get_hub_terminal(Connection& connection, std::string_view terminal_id) {
  return query_hub_terminal_row(connection, "WHERE terminal_id = ?1", terminal_id);
}

// Skips revoked rows and ignores the case of ASCII letters in the device id. Should several live
// rows exist, the newest pairing wins, and `rowid` settles two made in the same millisecond.
Result<std::optional<HubTerminal>> find_hub_terminal_by_device(Connection& connection, std::string_view device_id) {
  return query_hub_terminal_row(
      connection, "WHERE device_id = ?1 COLLATE NOCASE AND revoked = 0 ORDER BY paired_at DESC, rowid DESC LIMIT 1",
      device_id);
}

// The same search with revoked rows included: check_terminal_repairable needs the newest pairing
// whatever its state.
Result<std::optional<HubTerminal>> find_latest_hub_terminal_by_device(Connection& connection,
                                                                      std::string_view device_id) {
  return query_hub_terminal_row(
      connection, "WHERE device_id = ?1 COLLATE NOCASE ORDER BY paired_at DESC, rowid DESC LIMIT 1", device_id);
}

// `revoked` sorts first, so live terminals (0) come before revoked ones (1), each group by name
// without regard to case.
Result<std::vector<HubTerminal>> list_hub_terminals(Connection& connection) {
  const std::string sql =
      fmt::format("SELECT {} FROM hub_terminal ORDER BY revoked, name COLLATE NOCASE, paired_at", kTerminalColumns);
  return sqlite_guarded([&] {
    std::vector<HubTerminal> terminals;
    for (auto row : connection.query<std::string, std::string, std::string, std::string, std::string, Text, Text, Text,
                                     Text, std::optional<std::int64_t>, std::int64_t, Text, Text>(sql)) {
      terminals.push_back(terminal_from_tuple(std::move(row)));
    }
    return terminals;
  });
}

// insert_hub_terminal stores one type as both claimed and registered, and confirm_hub_terminal
// later replaces the registered one. The two differ when a terminal was confirmed as something
// other than it claimed.
Result<std::optional<DeviceTypeStatus>> device_type_status(Connection& connection, std::string_view terminal_id) {
  return sqlite_guarded([&]() -> std::optional<DeviceTypeStatus> {
    auto row = connection.query_row<Text, Text, Text, Text, Text, Text, Text>(
        "SELECT claimed_type, registered_type, confirmed_type, confirmed_by, confirmed_at, app_version, platform "
        "FROM hub_terminal WHERE terminal_id = ?1",
        terminal_id);
    if (!row) return std::nullopt;
    auto& [claimed, registered, confirmed, by, at, version, platform] = *row;
    return DeviceTypeStatus{.claimed_type = std::move(claimed),
                            .registered_type = std::move(registered),
                            .confirmed_type = std::move(confirmed),
                            .confirmed_by = std::move(by),
                            .confirmed_at = std::move(at),
                            .app_version = std::move(version),
                            .platform = std::move(platform)};
  });
}

// Revoked rows come first and newer pairings later. A caller that fills a map in this order and
// lets later rows overwrite earlier ones ends with the live pairing's name for a device.
Result<std::vector<std::pair<std::string, std::string>>> branch_device_rows(Connection& connection) {
  return sqlite_guarded([&] {
    std::vector<std::pair<std::string, std::string>> rows;
    for (auto [device_id, name] : connection.query<std::string, std::string>(
             "SELECT device_id, name FROM hub_terminal ORDER BY revoked DESC, paired_at, rowid")) {
      rows.emplace_back(std::move(device_id), std::move(name));
    }
    return rows;
  });
}

// A live row wins over a revoked one even if the revoked one was paired later; among equals the
// newest pairing gives the name.
Result<std::optional<std::string>> hub_terminal_name(Connection& connection, std::string_view device_id) {
  return sqlite_guarded([&]() -> std::optional<std::string> {
    const auto row = connection.query_row<std::string>(
        "SELECT name FROM hub_terminal WHERE device_id = ?1 COLLATE NOCASE ORDER BY revoked, paired_at DESC LIMIT 1",
        device_id);
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

// The code starts with no failed attempts and no `used_at`, which makes it open until
// `expires_at`. Without `for_terminal` it is not tied to an existing terminal.
Result<void> insert_pairing_code(Connection& connection, std::string_view code_hash,
                                 std::optional<std::string_view> for_terminal, Instant expires_at, Instant now) {
  return sqlite_guarded([&] {
    connection.execute(
        "INSERT INTO hub_pairing_code (code_hash, expires_at, attempts, created_at, for_terminal) "
        "VALUES (?1, ?2, 0, ?3, ?4)",
        code_hash, format_utc_millis(expires_at), format_utc_millis(now), for_terminal);
  });
}

// Clears a used or expired row of this digest first, so what the second query finds is an open
// code. True means that the digest can be stored; false means that the caller has to draw another
// code.
Result<bool> free_pairing_code_hash(Connection& connection, std::string_view code_hash, Instant now) {
  return sqlite_guarded([&] {
    const std::string at = format_utc_millis(now);
    connection.execute(
        "DELETE FROM hub_pairing_code WHERE code_hash = ?1 AND (used_at IS NOT NULL OR expires_at <= ?2)", code_hash,
        at);
    return !connection.query_row<std::int64_t>("SELECT 1 FROM hub_pairing_code WHERE code_hash = ?1", code_hash);
  });
}

// The two optionals say different things: an empty outer one means no usable code, an empty inner
// one a usable code without a terminal. This only looks; consume_pairing_code tests again when the
// code is taken.
Result<std::optional<std::optional<std::string>>> usable_pairing_code(Connection& connection,
                                                                      std::string_view code_hash, Instant now) {
  return sqlite_guarded([&]() -> std::optional<std::optional<std::string>> {
    // A code expiring exactly at `now` is already dead here, matching the `<=` by which
    // free_pairing_code_hash deletes it.
    auto row = connection.query_row<std::optional<std::string>>(
        "SELECT for_terminal FROM hub_pairing_code WHERE code_hash = ?1 AND used_at IS NULL AND expires_at > ?2 "
        "AND attempts < ?3",
        code_hash, format_utc_millis(now), PAIRING_ATTEMPT_LIMIT);
    if (!row) return std::nullopt;
    return std::get<0>(std::move(*row));
  });
}

// One open code at the limit is enough for true, so the answer can be true while a newer code,
// stored with 0 attempts, is still usable.
Result<bool> pairing_codes_locked(Connection& connection, Instant now) {
  return sqlite_guarded([&] {
    return connection
        .query_row<std::int64_t>(
            "SELECT 1 FROM hub_pairing_code WHERE used_at IS NULL AND expires_at > ?1 AND attempts >= ?2 LIMIT 1",
            format_utc_millis(now), PAIRING_ATTEMPT_LIMIT)
        .has_value();
  });
}

// One time serves as both `paired_at` and `updated_at`. The confirmation columns are not written,
// so the type counts as claimed until confirm_hub_terminal runs.
Result<void> insert_hub_terminal(Connection& connection, const NewHubTerminal& terminal, Instant now) {
  return sqlite_guarded([&] {
    connection.execute(
        "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, device_short, "
        "offline_prefix, pos_profile, app_version, platform, revoked, paired_at, updated_at, claimed_type, "
        "registered_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?11, ?12, ?13)",
        terminal.terminal_id, terminal.name, terminal.secret_salt, terminal.secret_hash, terminal.device_id,
        terminal.device_short, terminal.offline_prefix, terminal.pos_profile, terminal.app_version, terminal.platform,
        format_utc_millis(now), terminal.claimed_type, terminal.claimed_type);
  });
}

Result<std::int64_t> count_live_hub_terminals(Connection& connection) {
  return sqlite_guarded([&] {
    // COUNT gives one row even for an empty table, so the result can be dereferenced without a
    // test.
    return std::get<0>(*connection.query_row<std::int64_t>("SELECT COUNT(*) FROM hub_terminal WHERE revoked = 0"));
  });
}

// True when exactly one row changed. Unknown, used, expired and exhausted codes all give false
// without telling which; pairing_codes_locked can tell the last case. The conditions must stay
// those of usable_pairing_code.
Result<bool> consume_pairing_code(Connection& connection, std::string_view code_hash, std::string_view used_by,
                                  Instant now) {
  return sqlite_guarded([&] {
    // Tested and marked in one statement: two requests with one code cannot
    // both use it.
    return connection.execute(
               "UPDATE hub_pairing_code SET used_at = ?1, used_by = ?2 WHERE code_hash = ?3 AND used_at IS NULL "
               "AND expires_at > ?1 AND attempts < ?4",
               format_utc_millis(now), used_by, code_hash, PAIRING_ATTEMPT_LIMIT) == 1;
  });
}

// Open codes with 0 and 3 attempts stand at 1 and 4 after one wrong try. The caller must commit
// although the pairing was refused, or the try is not counted.
Result<void> count_pairing_attempt(Connection& connection, Instant now) {
  return sqlite_guarded([&] {
    // A wrong code matches no row, so it counts against every code still live.
    connection.execute("UPDATE hub_pairing_code SET attempts = attempts + 1 WHERE used_at IS NULL AND expires_at > ?1",
                       format_utc_millis(now));
    // Used codes go too, once their expiry is a day old.
    connection.execute("DELETE FROM hub_pairing_code WHERE expires_at <= ?1", format_utc_millis(now - 24h));
  });
}

// False for an unknown terminal and for one already revoked, whose first `revoked_at` is thereby
// kept.
Result<bool> revoke_hub_terminal(Connection& connection, std::string_view terminal_id, Instant now) {
  return sqlite_guarded([&] {
    return connection.execute(
               "UPDATE hub_terminal SET revoked = 1, revoked_at = ?1, updated_at = ?1 "
               "WHERE terminal_id = ?2 AND revoked = 0",
               format_utc_millis(now), terminal_id) == 1;
  });
}

// Also renames a revoked terminal; an unknown id changes nothing and is no error.
Result<void> rename_hub_terminal(Connection& connection, std::string_view terminal_id, std::string_view name,
                                 Instant now) {
  return sqlite_guarded([&] {
    connection.execute("UPDATE hub_terminal SET name = ?1, updated_at = ?2 WHERE terminal_id = ?3", name,
                       format_utc_millis(now), terminal_id);
  });
}

// Confirming again overwrites the earlier type, person and time, and a missing `confirmed_by`
// clears the stored one. False when the terminal is unknown or revoked.
Result<bool> confirm_hub_terminal(Connection& connection, std::string_view terminal_id, std::string_view device_type,
                                  std::optional<std::string_view> confirmed_by, Instant now) {
  return sqlite_guarded([&] {
    return connection.execute(
               "UPDATE hub_terminal SET confirmed_type = ?1, registered_type = ?1, confirmed_by = ?2, "
               "confirmed_at = ?3, updated_at = ?3 WHERE terminal_id = ?4 AND revoked = 0",
               device_type, confirmed_by, format_utc_millis(now), terminal_id) == 1;
  });
}

// COALESCE keeps the stored value when an argument is missing: with 7 pending, none leaves 7 while
// 0 writes 0. `last_seen_at` is set even if `now` is earlier than the stored time.
Result<void> touch_hub_terminal(Connection& connection, std::string_view terminal_id,
                                std::optional<std::string_view> address, std::optional<std::int64_t> pending,
                                Instant now) {
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE hub_terminal SET last_seen_at = ?1, last_address = COALESCE(?2, last_address), "
        "pending = COALESCE(?3, pending) WHERE terminal_id = ?4",
        format_utc_millis(now), address, pending, terminal_id);
  });
}

// Moves the sighting forward only. With 10:00:05 stored, a stamp of 10:00:03 changes nothing, the
// address included. The NULL test lets the first sighting in, as a comparison with NULL would not
// hold.
Result<void> stamp_hub_terminal_seen(Connection& connection, std::string_view terminal_id,
                                     std::optional<std::string_view> address, Instant at) {
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE hub_terminal SET last_seen_at = ?1, last_address = COALESCE(?2, last_address) "
        "WHERE terminal_id = ?3 AND (last_seen_at IS NULL OR last_seen_at < ?1)",
        format_utc_millis(at), address, terminal_id);
  });
}

// An unknown id changes nothing: the subquery gives NULL, which matches no device, and the second
// update finds no row.
Result<void> readmit_hub_terminal(Connection& connection, std::string_view terminal_id, std::string_view secret_salt,
                                  std::string_view secret_hash, Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    // The device keeps one live row: every other one goes first.
    connection.execute(
        "UPDATE hub_terminal SET revoked = 1, revoked_at = ?1, updated_at = ?1 WHERE revoked = 0 "
        "AND terminal_id != ?2 AND device_id = (SELECT device_id FROM hub_terminal WHERE terminal_id = ?2) "
        "COLLATE NOCASE",
        at, terminal_id);
    // The new salt and hash replace the old pair, so the former secret stops matching. Clearing
    // the confirmation means that the type has to be confirmed again, while `registered_type`
    // stays. Setting `last_seen_at` makes terminal_recently_seen true from this moment.
    connection.execute(
        "UPDATE hub_terminal SET secret_salt = ?1, secret_hash = ?2, revoked = 0, revoked_at = NULL, "
        "confirmed_type = NULL, confirmed_by = NULL, confirmed_at = NULL, last_seen_at = ?3, updated_at = ?3 "
        "WHERE terminal_id = ?4",
        secret_salt, secret_hash, at, terminal_id);
  });
}

Result<bool> terminal_recently_seen(Connection& connection, std::string_view device_id, Instant now) {
  // At 12:02:00 the cutoff is 12:00:00, and a sighting at exactly that time still counts as
  // recent.
  const std::string cutoff = format_utc_millis(now - 120s);
  TRY_ASSIGN(const std::optional<HubTerminal> terminal, find_hub_terminal_by_device(connection, device_id));
  // A device with no live row, or one not seen yet, gives false.
  return terminal && terminal->last_seen_at && *terminal->last_seen_at >= cutoff;
}

// A refusal is a normal result with a text to show; an error is left for a failed read. On success
// the caller gets the revoked row, ready for readmit_hub_terminal.
Result<RepairCheck> check_terminal_repairable(Connection& connection, std::string_view terminal_id) {
  TRY_ASSIGN(std::optional<HubTerminal> terminal, get_hub_terminal(connection, terminal_id));
  if (!terminal) return RepairRefusal{"Terminal not found"};
  if (!terminal->revoked) {
    return RepairRefusal{
        fmt::format("{} is still paired with the branch master; nothing to let back in", terminal->name)};
  }
  // Only the device's newest pairing may come back.
  TRY_ASSIGN(const std::optional<HubTerminal> latest,
             find_latest_hub_terminal_by_device(connection, terminal->device_id));
  // If a device was removed as A and then paired as B, A is refused even when B has been revoked
  // since, because the search includes revoked rows.
  if (!latest || latest->terminal_id != terminal->terminal_id) {
    return RepairRefusal{fmt::format("{} was paired again since it was removed", terminal->name)};
  }
  return std::move(*terminal);
}

Result<std::optional<HubConfig>> load_hub_config(Connection& connection) {
  return sqlite_guarded([&]() -> std::optional<HubConfig> {
    auto row = connection.query_row<std::int64_t, std::string, std::string, std::string>(
        "SELECT port, cert_pem, key_pem, fingerprint FROM hub_config WHERE id = 1");
    if (!row) return std::nullopt;
    auto& [port, cert_pem, key_pem, fingerprint] = *row;
    // Older rows kept the digest in lower case.
    for (char& c : fingerprint) c = ascii_upper(c);
    // The clamp keeps a stored number inside the port type's range: 70000 becomes 65535, where the
    // cast alone would wrap it to 4464.
    return HubConfig{.port = static_cast<std::uint16_t>(std::clamp<std::int64_t>(port, 0, 65535)),
                     .cert_pem = std::move(cert_pem),
                     .key_pem = std::move(key_pem),
                     .fingerprint = std::move(fingerprint)};
  });
}

// A missing config row leaves `config` empty and still succeeds; a failed read of either part
// fails the whole.
Result<HubStartSettings> load_hub_start_settings(Connection& connection) {
  TRY_ASSIGN(const DeviceRole role, load_device_role(connection));
  TRY_ASSIGN(std::optional<HubConfig> config, load_hub_config(connection));
  return HubStartSettings{.role = role, .config = std::move(config)};
}

// Inserts row 1 or overwrites it. `created_at` is absent from the update list, so the first save's
// time survives later ones.
Result<void> save_hub_config(Connection& connection, const HubConfig& config, Instant now) {
  return sqlite_guarded([&] {
    connection.execute(
        "INSERT INTO hub_config (id, port, cert_pem, key_pem, fingerprint, created_at, updated_at) "
        "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT (id) DO UPDATE SET port = excluded.port, "
        "cert_pem = excluded.cert_pem, key_pem = excluded.key_pem, fingerprint = excluded.fingerprint, "
        "updated_at = excluded.updated_at",
        static_cast<std::int64_t>(config.port), config.cert_pem, config.key_pem, config.fingerprint,
        format_utc_millis(now));
  });
}

}  // namespace pos
