/*
 * Manages the screens that connect to a branch hub, from one-time pairing codes to sign-out. A
 * code is stored by its hash, then exchanged once for a client row that copies the code's kind and
 * scope; later calls load that client, note when it was last seen, or revoke it. Pairing and
 * sign-out change several rows and write an audit event, so each runs in an immediate transaction.
 * Times are stored as UTC text and compared as text, which requires one format throughout.
 */
#include "pos-core/src/repo/branch/hub_client.hpp"

#include <chrono>
#include <tuple>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/sales/audit.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

// A screen's sighting is stored at most this often.
constexpr std::chrono::seconds kSightingEvery{30};

// A stored scope that does not parse becomes JSON null instead of failing the load, so callers
// must expect null here.
JsonValue scope_value(std::string_view text) {
  auto parsed = parse_json(text);
  return parsed ? std::move(*parsed) : JsonValue();
}

}  // namespace

// True means the code was stored. False means its hash was already taken and nothing was stored;
// the caller has to try again or choose another code.
Result<bool> insert_screen_code(Connection& connection, const ScreenCodeRow& code, Instant now) {
  return sqlite_guarded([&]() -> bool {
    const std::string at = format_utc_millis(now);
    const std::string expires = format_utc_millis(code.expires_at);
    // NOT EXISTS refuses a hash that a live code holds. OR IGNORE turns a uniqueness clash with a
    // used or expired row into zero inserted rows instead of an error.
    const auto inserted = connection.execute(
        "INSERT OR IGNORE INTO hub_client_code\n"
        "(code_hash, ext, kind, name, scope, expires_at, attempts, created_at)\n"
        "SELECT ?1, ?2, ?3, ?4, ?5, ?6, 0, ?7\n"
        "WHERE NOT EXISTS (SELECT 1 FROM hub_client_code WHERE code_hash = ?1 AND used_at IS NULL AND expires_at > ?7)",
        code.code_hash, code.ext, code.kind, code.name, code.scope, expires, at);
    if (inserted == 1) return true;
    // Clears a dead row that blocked the insert, so a later try with the same hash can succeed.
    // The condition is the exact opposite of "live" above, so a live code is not deleted.
    connection.execute("DELETE FROM hub_client_code WHERE code_hash = ?1 AND (used_at IS NOT NULL OR expires_at <= ?2)",
                       code.code_hash, at);
    return false;
  });
}

Result<std::variant<HubClient, ScreenCodeRefusal>> pair_hub_client(Connection& connection, const NewHubClient& client,
                                                                   Instant now) {
  using Outcome = std::variant<HubClient, ScreenCodeRefusal>;
  return sqlite_guarded([&]() -> Result<Outcome> {
    const std::string at = format_utc_millis(now);
    // Immediate takes the write lock before the code is read, so two screens presenting the same
    // code cannot both find it unused.
    Transaction transaction(connection, TransactionKind::immediate);
    const auto code = connection.query_row<std::string, std::string, std::string, std::string>(
        "SELECT ext, kind, name, scope FROM hub_client_code\n"
        "WHERE code_hash = ?1 AND used_at IS NULL AND expires_at > ?2 AND attempts < ?3",
        client.code_hash, at, kScreenCodeAttempts);
    if (!code) {
      // An unmatched hash does not tell which code was meant, so the failed attempt is charged to
      // every live code. A code stops matching the query above once its count reaches
      // kScreenCodeAttempts.
      connection.execute("UPDATE hub_client_code SET attempts = attempts + 1 WHERE used_at IS NULL AND expires_at > ?1",
                         at);
      // Codes, used or not, are removed once they have been expired for 86400 seconds, one day.
      const std::string purge_before = format_utc_millis(now - std::chrono::seconds(86400));
      connection.execute("DELETE FROM hub_client_code WHERE expires_at <= ?1", purge_before);
      // Checked after the increment, so the very attempt that brings a code up to the limit is
      // already answered with `locked`. One such live code is enough for that answer.
      const bool locked =
          connection
              .query_row<std::int64_t>(
                  "SELECT 1 FROM hub_client_code WHERE used_at IS NULL AND expires_at > ?1 AND attempts >= ?2 LIMIT 1",
                  at, kScreenCodeAttempts)
              .has_value();
      // A refusal is a normal outcome and must be committed too, otherwise the raised attempt
      // counts would be lost.
      transaction.commit();
      return Outcome(locked ? ScreenCodeRefusal::locked : ScreenCodeRefusal::wrong);
    }
    const auto& [ext, kind, code_name, scope] = *code;
    // The name given by the screen wins over the one stored with the code.
    const std::string name = client.name.value_or(code_name);
    // Setting used_at makes the code single-use, since the query above requires it to be NULL.
    connection.execute("UPDATE hub_client_code SET used_at = ?1, used_by = ?2 WHERE code_hash = ?3", at,
                       client.client_id, client.code_hash);
    // ?8 fills both created_at and last_seen_at, so a new client counts as just seen and its next
    // sighting is not due for 30 seconds.
    connection.execute(
        "INSERT INTO hub_client\n"
        "(client_id, ext, kind, name, scope, secret_salt, secret_hash, revoked, created_at, last_seen_at, last_peer)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?8, ?9)",
        client.client_id, ext, kind, name, scope, client.secret_salt, client.secret_hash, at, client.peer);
    // The audit detail describes the screen only; the secret's salt and hash are not put in it.
    JsonValue detail = JsonValue::object();
    detail.set("ext", JsonValue(ext));
    detail.set("kind", JsonValue(kind));
    detail.set("name", JsonValue(name));
    detail.set("peer", client.peer ? JsonValue(*client.peer) : JsonValue());
    // A failed audit write returns before the commit, so a pairing is not committed without its
    // audit event.
    TRY(insert_audit_event(connection, "screen_paired", "Branch Screen", client.client_id, detail, std::nullopt, now));
    transaction.commit();
    return Outcome(HubClient{.client_id = client.client_id,
                             .ext = ext,
                             .kind = kind,
                             .name = name,
                             .scope = scope_value(scope),
                             .secret_salt = client.secret_salt,
                             .secret_hash = client.secret_hash,
                             .revoked = false,
                             .created_at = at,
                             .last_seen_at = at});
  });
}

// Asks sqlite_master, so a missing table gives false where a query on the table itself would fail.
Result<bool> hub_client_table_exists(Connection& connection) {
  return sqlite_guarded([&] {
    const auto row = connection.query_row<std::int64_t>(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'hub_client'");
    return row && std::get<0>(*row) > 0;
  });
}

// Revoked clients are returned as well, so the caller must look at `revoked` before accepting one.
Result<std::optional<HubClient>> get_hub_client(Connection& connection, std::string_view client_id) {
  return sqlite_guarded([&]() -> std::optional<HubClient> {
    const auto row = connection.query_row<std::string, std::string, std::string, std::string, std::string, std::string,
                                          std::string, std::int64_t, std::string, Text>(
        "SELECT client_id, ext, kind, name, scope, secret_salt, secret_hash, revoked, created_at, last_seen_at FROM "
        "hub_client WHERE client_id = ?1",
        client_id);
    if (!row) return std::nullopt;
    auto& [id, ext, kind, name, scope, salt, hash, revoked, created_at, last_seen_at] = *row;
    return HubClient{.client_id = std::move(id),
                     .ext = std::move(ext),
                     .kind = std::move(kind),
                     .name = std::move(name),
                     .scope = scope_value(scope),
                     .secret_salt = std::move(salt),
                     .secret_hash = std::move(hash),
                     .revoked = revoked != 0,
                     .created_at = std::move(created_at),
                     .last_seen_at = std::move(last_seen_at)};
  });
}

// Tells from an already loaded client whether a write is worthwhile. The comparison is strict:
// last seen at 12:00:00.000, it is not due at 12:00:30.000 but is at 12:00:30.001. A client
// without a sighting is always due.
bool hub_client_sighting_due(const HubClient& client, Instant now) {
  // The stored text compared byte by byte, as the update's condition does.
  return !client.last_seen_at || *client.last_seen_at < format_utc_millis(now - kSightingEvery);
}

Result<void> touch_hub_client(Connection& connection, std::string_view client_id, Instant now,
                              std::optional<std::string_view> peer) {
  return sqlite_guarded([&] {
    // The age condition is repeated in the UPDATE because the loaded client may be out of date; if
    // another call stored a sighting meanwhile, no row changes. COALESCE keeps the earlier peer
    // when none is given.
    connection.execute(
        "UPDATE hub_client SET last_seen_at = ?1, last_peer = COALESCE(?2, last_peer)\n"
        "WHERE client_id = ?3 AND (last_seen_at IS NULL OR last_seen_at < ?4)",
        format_utc_millis(now), peer, client_id, format_utc_millis(now - kSightingEvery));
  });
}

Result<void> sign_out_hub_client(Connection& connection, std::string_view client_id, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    Transaction transaction(connection, TransactionKind::immediate);
    // Only the change from 0 to 1 counts as a sign-out. A repeated call or an unknown id changes
    // no row, writes no audit event and still succeeds.
    if (connection.execute("UPDATE hub_client SET revoked = 1 WHERE client_id = ?1 AND revoked = 0", client_id) == 1) {
      // A failure here returns before the commit, so the revocation and its audit event are
      // committed together or not at all.
      TRY(insert_audit_event(connection, "screen_signed_out", "Branch Screen", client_id, JsonValue::object(),
                             std::nullopt, now));
    }
    transaction.commit();
    return {};
  });
}

}  // namespace pos
