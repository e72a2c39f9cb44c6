/*
 * Identifies who calls the hub and pairs new screens with it. Credentials arrive as an id and
 * secret in a header or cookie; the id is looked up among the tills, then among the screens, and
 * the secret is checked against a salted hash. A successful lookup is followed by noting the
 * sighting, apart from the read job. Pairing has two halves: the master stores the hash of a
 * short-lived code with the screen's settings, and a screen presenting that code receives a client
 * id and a secret, of which only salt and hash go to the database.
 */
#include "pos-core/src/hub/server/channel.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "pos-core/src/app/services/terminal_refusal.hpp"
#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/hub/server/error.hpp"
#include "pos-core/src/hub/server/secrets.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"

namespace pos {

namespace {

constexpr std::chrono::seconds kScreenCodeLifetime{600};
constexpr std::size_t kScreenNameLimit = 64;
constexpr std::size_t kScopeLimit = 4096;
// Serves malformed codes as well as those the pairing job refuses without a lock, so the reply
// does not tell which case it was.
constexpr std::string_view kWrongCode = "The pairing code is wrong, expired or already used";
constexpr std::string_view kTooManyCodes = "Too many wrong pairing codes; show a new pairing code on the branch master";

// Space, control characters and every byte of a non-ASCII UTF-8 character fail, whether char is
// signed or not: such bytes are either negative or above 126.
bool visible_ascii(std::string_view text) {
  for (const char c : text) {
    if (c < 33 || c > 126) return false;
  }
  return true;
}

// From 1 to 32 bytes: "kitchen_2" passes, while "Kitchen", "bar-1" and an empty kind do not.
bool valid_kind(std::string_view kind) {
  if (kind.empty() || kind.size() > 32) return false;
  for (const char c : kind) {
    if (!(c >= 'a' && c <= 'z') && !is_ascii_digit(c) && c != '_') return false;
  }
  return true;
}

// Takes the first hub_client cookie whose value parses, so a malformed one does not hide a good
// one after it. In "a=1; hub_client=x:y" the second piece is trimmed, split at its first equals
// sign and gives the pair x and y.
std::optional<std::pair<std::string, std::string>> token_from_cookie(std::string_view header) {
  std::size_t start = 0;
  while (start <= header.size()) {
    const auto end = header.find(';', start);
    const std::string_view piece = trim(header.substr(start, end == std::string_view::npos ? end : end - start));
    // After the last piece start goes one past the size, which ends the loop. A trailing semicolon
    // leaves start equal to the size, which substr still accepts and which gives one empty piece
    // that is skipped.
    start = end == std::string_view::npos ? header.size() + 1 : end + 1;
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos || piece.substr(0, equals) != "hub_client") continue;
    if (auto token = parse_client_token(piece.substr(equals + 1))) return token;
  }
  return std::nullopt;
}

// The secret is checked before the revoked flag, so only a caller that knows the secret learns
// that the till was removed; others get the plain credentials error.
HubResult<HubTerminalCaller> check_terminal(const HubTerminalEntry& entry, std::string_view secret) {
  if (!verify_secret(entry.secret_salt, entry.secret_hash, secret)) return std::unexpected(invalid_credentials_error());
  if (entry.revoked) {
    return std::unexpected(hub_terminal_removed_error(std::string(kTerminalRemovedMessage)));
  }
  return entry.terminal;
}

// The sighting stored in a job of its own.
template <class Store>
HubResult<void> store_sighting(PosApp& app, Store&& store) {
  if (auto stored = app.db_task(std::forward<Store>(store)); !stored) {
    return std::unexpected(hub_error_reply(stored.error()));
  }
  return {};
}

}  // namespace

// A caller that is no screen must be a till, since the terminal pointer is dereferenced unchecked.
// The type field tells the reader which set of fields follows; a screen's stored salt and hash are
// left out.
JsonValue HubCaller::to_session_json() const {
  JsonValue session = JsonValue::object();
  if (const HubClient* screen = client()) {
    session.set("type", JsonValue("client"));
    session.set("clientId", JsonValue(screen->client_id));
    session.set("ext", JsonValue(screen->ext));
    session.set("kind", JsonValue(screen->kind));
    session.set("name", JsonValue(screen->name));
    session.set("scope", screen->scope);
  } else {
    const HubTerminalCaller& till = *terminal();
    session.set("type", JsonValue("terminal"));
    session.set("terminalId", JsonValue(till.terminal_id));
    session.set("name", JsonValue(till.name));
    session.set("deviceId", JsonValue(till.device_id));
  }
  return session;
}

std::shared_ptr<const HubExtension> find_hub_extension(const PosApp& app, std::string_view name) {
  for (const auto& extension : app.registry().hub_extensions) {
    if (extension->name() == name) return extension;
  }
  return nullptr;
}

// Splits at the first colon, so "hc-1:ab:cd" gives the id "hc-1" and the secret "ab:cd": a secret
// may contain a colon, an id may not. Length and character checks here keep malformed tokens away
// from the database lookup and the hashing.
std::optional<std::pair<std::string, std::string>> parse_client_token(std::string_view text) {
  text = trim(text);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view id = text.substr(0, colon);
  const std::string_view secret = text.substr(colon + 1);
  if (id.empty() || id.size() > 128 || secret.empty() || secret.size() > 128) return std::nullopt;
  if (!visible_ascii(id) || !visible_ascii(secret)) return std::nullopt;
  return std::pair{std::string(id), std::string(secret)};
}

// White space is dropped wherever it stands, so "123 456" is read as "123456". Decoding whole code
// points lets Unicode spaces be recognised too, and the bytes of other characters are copied
// unchanged. A full-width digit therefore stays several bytes long and fails the test for six
// ASCII digits.
Result<std::string> parse_pairing_code(std::string_view text) {
  std::string code;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = next_code_point_or_replacement(text, i);
    if (is_white_space(c)) continue;
    code.append(text.substr(start, i - start));
  }
  if (code.size() != 6 || !std::ranges::all_of(code, is_ascii_digit)) {
    return std::unexpected(CoreError::validation("The pairing code has 6 digits"));
  }
  return code;
}

// Both accepted prefixes are six characters long, which is what substr(6) skips. Other spellings,
// such as "TOKEN", give no token.
std::optional<std::pair<std::string, std::string>> token_from_authorization(std::string_view header) {
  header = trim(header);
  if (!header.starts_with("token ") && !header.starts_with("Token ")) return std::nullopt;
  return parse_client_token(header.substr(6));
}

// A semicolon would end the value and let the rest be read as cookie attributes, and a line break
// could end the header, so a value with either gives no header at all. The cookie name must stay
// the one that token_from_cookie looks for.
std::optional<std::string> client_cookie_header(std::string_view value, std::uint64_t max_age) {
  for (const char c : value) {
    if (c < 32 || c > 126 || c == ';') return std::nullopt;
  }
  // Browsers send this cookie back only over secure connections, for paths under /hub/ and with
  // same-site requests, and hide it from page scripts.
  return fmt::format("hub_client={}; Path=/hub/; Max-Age={}; HttpOnly; Secure; SameSite=Strict", value, max_age);
}

// Knows tills only, so a screen's id counts as unknown here. An unknown id and a wrong secret give
// the same error, which keeps the reply from showing which ids exist.
HubResult<HubTerminalCaller> check_terminal_credentials(Connection& connection, const HubTerminalRegistry& terminals,
                                                        std::string_view id, std::string_view secret) {
  auto entry = terminals.get_hub_terminal(connection, id);
  if (!entry) return std::unexpected(hub_error_reply(entry.error()));
  if (!*entry) return std::unexpected(invalid_credentials_error());
  return check_terminal(**entry, secret);
}

HubResult<HubCaller> check_hub_credentials(Connection& connection, const HubTerminalRegistry* terminals,
                                           std::string_view id, std::string_view secret) {
  if (terminals) {
    auto entry = terminals->get_hub_terminal(connection, id);
    if (!entry) return std::unexpected(hub_error_reply(entry.error()));
    // An id found among the tills is settled here: a wrong secret or a removed till is refused
    // without trying the screens. Only an id the registry does not know, or a null registry, leads
    // on to the client table.
    if (*entry) {
      auto till = check_terminal(**entry, secret);
      if (!till) return std::unexpected(std::move(till).error());
      return HubCaller{std::move(*till)};
    }
  }
  // The client table can be absent. Asking first turns that case into a credentials error instead
  // of a failed query.
  auto table = hub_client_table_exists(connection);
  if (!table) return std::unexpected(hub_error_reply(table.error()));
  if (!*table) return std::unexpected(invalid_credentials_error());
  auto client = get_hub_client(connection, id);
  if (!client) return std::unexpected(hub_error_reply(client.error()));
  if (!*client || !verify_secret((*client)->secret_salt, (*client)->secret_hash, secret)) {
    return std::unexpected(invalid_credentials_error());
  }
  // As with tills, removal is reported only once the secret has matched.
  if ((*client)->revoked) {
    return std::unexpected(hub_permission_error("This screen was removed from the branch master; pair it again"));
  }
  return HubCaller{std::move(**client)};
}

HubResult<void> note_terminal_sighting(PosApp& app, const HubTerminalRegistry& terminals, const HubTerminalCaller& till,
                                       Instant now, std::optional<std::string_view> peer) {
  // When stamp_behind answers true, no job is run here. Otherwise the sighting is stored before
  // this returns, and a failed store becomes the caller's error.
  if (terminals.stamp_behind(till.terminal_id, peer, now)) return {};
  return store_sighting(app, [&](Connection& connection) {
    return terminals.touch_hub_terminal(connection, till.terminal_id, peer, now);
  });
}

HubResult<void> note_hub_sighting(PosApp& app, const HubTerminalRegistry* terminals, const HubCaller& caller,
                                  Instant now, std::optional<std::string_view> peer) {
  // A till caller came from the registry.
  if (const HubTerminalCaller* till = caller.terminal())
    return note_terminal_sighting(app, *terminals, *till, now, peer);
  const HubClient& screen = *caller.client();
  // A sighting that is not yet due costs no write job, so frequent requests from one screen need
  // not each write its row.
  if (!hub_client_sighting_due(screen, now)) return {};
  return store_sighting(
      app, [&](Connection& connection) { return touch_hub_client(connection, screen.client_id, now, peer); });
}

HubResult<HubCaller> lookup_hub_caller(PosApp& app, const HubTerminalRegistry* terminals,
                                       std::optional<std::string_view> authorization,
                                       std::optional<std::string_view> cookie, std::optional<std::string> peer) {
  std::optional<std::pair<std::string, std::string>> token;
  if (authorization) token = token_from_authorization(*authorization);
  // The cookie is tried only when the header gave no well-formed token. A well-formed header token
  // with a wrong secret is therefore refused even if the cookie holds a good one.
  if (!token && cookie) token = token_from_cookie(*cookie);
  if (!token) return std::unexpected(invalid_credentials_error());
  const Instant now = app.clock().now();
  // Two results are nested: the outer one fails when the job could not run, the inner one when the
  // caller is refused. A refusal thus travels as the value of a job that succeeded.
  auto checked = app.db_read_task([&](Connection& connection) -> Result<HubResult<HubCaller>> {
    return check_hub_credentials(connection, terminals, token->first, token->second);
  });
  if (!checked) return std::unexpected(hub_error_reply(checked.error()));
  if (!*checked) return std::move(*checked);
  // A sighting that cannot be stored fails the whole lookup, even though the credentials were
  // right.
  if (auto noted = note_hub_sighting(app, terminals, **checked, now, peer); !noted) {
    return std::unexpected(std::move(noted).error());
  }
  return std::move(*checked);
}

// The extension list, the form of the code and the name are checked before a secret is made or a
// job is started. The returned token holds the only plain copy of the secret that is handed out;
// it cannot be read back from the stored salt and hash.
HubResult<PairedScreen> pair_screen_with_code(PosApp& app, std::string_view code_text,
                                              std::optional<std::string_view> name, std::optional<std::string> peer) {
  if (app.registry().hub_extensions.empty()) {
    return std::unexpected(hub_not_found_error("This branch master pairs no screens"));
  }
  const auto code = parse_pairing_code(code_text);
  if (!code) return std::unexpected(hub_pairing_code_error(std::string(kWrongCode)));
  // No name and a blank name differ: without one this stays empty and goes to the pairing job that
  // way, while a blank one becomes "Screen".
  std::optional<std::string> chosen_name;
  if (name) {
    const std::string_view trimmed = trim(*name);
    auto cleaned =
        required_text(trimmed.empty() ? std::string_view("Screen") : trimmed, kScreenNameLimit, "Screen name");
    if (!cleaned) return std::unexpected(hub_error_reply(cleaned.error()));
    chosen_name = std::move(*cleaned);
  }
  const Instant now = app.clock().now();
  const std::string secret = new_secret_hex();
  const std::string salt = new_salt_hex();
  NewHubClient client{.code_hash = pairing_code_hash(*code),
                      .name = std::move(chosen_name),
                      .client_id = "hc-" + new_uuid_v7(now),
                      .secret_salt = salt,
                      .secret_hash = hash_secret(salt, secret),
                      .peer = std::move(peer)};
  auto paired = app.db_task([&](Connection& connection) { return pair_hub_client(connection, client, now); });
  if (!paired) return std::unexpected(hub_error_reply(paired.error()));
  // The job returns a refusal as a value, apart from database errors. Only the locked case has its
  // own text, which asks for a new code.
  if (const auto* refusal = std::get_if<ScreenCodeRefusal>(&*paired)) {
    return std::unexpected(
        hub_pairing_code_error(std::string(*refusal == ScreenCodeRefusal::locked ? kTooManyCodes : kWrongCode)));
  }
  HubClient made = std::get<HubClient>(std::move(*paired));
  // This is the form parse_client_token takes apart. The id is "hc-" and a UUID and so has no
  // colon, which makes the first colon the separator.
  std::string token = made.client_id + ":" + secret;
  return PairedScreen{std::move(made), std::move(token)};
}

Result<void> sign_out_screen(PosApp& app, std::string_view client_id) {
  const Instant now = app.clock().now();
  return app.db_task([&](Connection& connection) { return sign_out_hub_client(connection, client_id, now); });
}

JsonValue ScreenPairingCode::to_json() const {
  JsonValue value = JsonValue::object();
  value.set("code", JsonValue(code));
  value.set("expiresAt", JsonValue(expires_at));
  value.set("ext", JsonValue(ext));
  value.set("kind", JsonValue(kind));
  value.set("name", JsonValue(name));
  JsonValue list = JsonValue::array();
  for (const auto& address : addresses) list.push_back(JsonValue(address));
  value.set("addresses", std::move(list));
  value.set("fingerprint", JsonValue(fingerprint));
  return value;
}

// Works on the caller's connection, so the role and settings are read in the same job that stores
// the code and its audit event. Only the hash goes into the row; the plain code exists just in the
// returned pair, next to the fingerprint from the settings.
Result<std::pair<std::string, std::string>> store_screen_pairing_code(Connection& connection, const ScreenCodeRow& row,
                                                                      Instant now,
                                                                      std::optional<std::string_view> actor) {
  TRY_ASSIGN(const DeviceRole role, load_device_role(connection));
  if (role != DeviceRole::hub) return std::unexpected(CoreError::validation("This till is not the branch master"));
  TRY_ASSIGN(const auto config, load_hub_config(connection));
  if (!config) return std::unexpected(CoreError::database("branch master settings are missing"));
  for (;;) {
    std::string code = random_pairing_code();
    ScreenCodeRow drawn = row;
    drawn.code_hash = pairing_code_hash(code);
    TRY_ASSIGN(const bool stored, insert_screen_code(connection, drawn, now));
    // When the insert reports that nothing was stored, a new code is drawn, and so on until one is
    // accepted. A database error leaves the loop through TRY_ASSIGN instead of being retried.
    if (!stored) continue;
    // The audit detail describes the screen and the expiry but holds neither the code nor its
    // hash.
    JsonValue detail = JsonValue::object();
    detail.set("ext", JsonValue(row.ext));
    detail.set("kind", JsonValue(row.kind));
    detail.set("name", JsonValue(row.name));
    detail.set("expires_at", JsonValue(format_utc_millis(row.expires_at)));
    TRY(insert_audit_event(connection, "screen_code_issued", "Branch Hub", "1", detail, actor, now));
    return std::pair{std::move(code), config->fingerprint};
  }
}

Result<ScreenPairingCode> create_screen_pairing_code(PosApp& app, std::string_view ext, std::string_view kind,
                                                     const JsonValue& scope, std::optional<std::string_view> name,
                                                     std::optional<std::string_view> actor) {
  const auto extension = find_hub_extension(app, ext);
  if (!extension) return std::unexpected(CoreError::validation(fmt::format("No hub extension \"{}\"", ext)));
  if (!valid_kind(kind)) return std::unexpected(CoreError::validation("Invalid screen kind"));
  // The extension judges the kind and scope itself, after the general form of the kind has passed.
  TRY(extension->check_screen_kind(kind, scope));
  const std::string_view given = name ? trim(*name) : std::string_view();
  // A missing or blank name falls back to the kind, which valid_kind has already held to 32 bytes,
  // well within the limit of 64.
  TRY_ASSIGN(std::string screen_name, required_text(given.empty() ? kind : given, kScreenNameLimit, "Screen name"));
  // The limit of 4096 bytes applies to the canonical text, which is also what gets stored, so the
  // layout of the scope as received does not count.
  std::string scope_text = canonical_json(scope);
  if (scope_text.size() > kScopeLimit) return std::unexpected(CoreError::validation("Screen settings are too large"));
  // Asked before a code is stored: without addresses a screen would have nothing to connect to,
  // and the code could not be used.
  auto addresses = app.hub_lan_addresses();
  if (!addresses) {
    return std::unexpected(CoreError::validation("The branch master service is not running; turn it on first"));
  }
  const Instant now = app.clock().now();
  // The hash stays empty here; store_screen_pairing_code fills it in on a copy for each code it
  // draws. The expiry is set before the job starts, so time spent waiting for the job counts
  // against the ten minutes.
  const ScreenCodeRow row{.code_hash = {},
                          .ext = std::string(ext),
                          .kind = std::string(kind),
                          .name = screen_name,
                          .scope = std::move(scope_text),
                          .expires_at = now + kScreenCodeLifetime};
  TRY_ASSIGN(auto stored, app.db_task([&](Connection& connection) {
    return store_screen_pairing_code(connection, row, now, actor);
  }));
  // The expiry shown is formatted from the stored row, so the screen's operator and the database
  // go by the same moment.
  return ScreenPairingCode{.code = std::move(stored.first),
                           .expires_at = format_utc_millis(row.expires_at),
                           .ext = row.ext,
                           .kind = row.kind,
                           .name = std::move(screen_name),
                           .addresses = std::move(*addresses),
                           .fingerprint = fingerprint_display(stored.second)};
}

}  // namespace pos
