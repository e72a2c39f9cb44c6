#pragma once

// The hub's paired screens (`hub_client`) and their one-time pairing codes
// (`hub_client_code`). Each function runs in the caller's job; pairing keeps
// to one immediate transaction of its own.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// One paired screen; a scope that does not parse reads as null.
struct HubClient {
  std::string client_id;
  std::string ext;
  std::string kind;
  std::string name;
  JsonValue scope;
  std::string secret_salt;
  std::string secret_hash;
  bool revoked = false;
  std::string created_at;
  std::optional<std::string> last_seen_at;
};

// A code to store: its digest and what the screen will be paired as.
struct ScreenCodeRow {
  std::string code_hash;
  std::string ext;
  std::string kind;
  std::string name;
  std::string scope;  // JSON text
  Instant expires_at;
};

// Stores the code unless an open code has the same digest; a used or expired
// row of that digest is then deleted, so the caller's next draw can take it.
// True when stored.
Result<bool> insert_screen_code(Connection& connection, const ScreenCodeRow& code, Instant now);

// The screen to make from a code; `name` none takes the code's.
struct NewHubClient {
  std::string code_hash;
  std::optional<std::string> name;
  std::string client_id;
  std::string secret_salt;
  std::string secret_hash;
  std::optional<std::string> peer;
};

enum class ScreenCodeRefusal { wrong, locked };

inline constexpr int kScreenCodeAttempts = 5;

// Takes an open code with fewer than five wrong attempts and pairs the screen,
// audited "screen_paired". A code not found charges one attempt to every open
// code and purges codes expired a day ago, kept by the commit; `locked` when
// some open code has reached the limit.
Result<std::variant<HubClient, ScreenCodeRefusal>> pair_hub_client(Connection& connection, const NewHubClient& client,
                                                                   Instant now);

// Whether the database has the screens' table at all.
Result<bool> hub_client_table_exists(Connection& connection);

Result<std::optional<HubClient>> get_hub_client(Connection& connection, std::string_view client_id);

// Whether a request at `now` is to be stored as the screen's last sighting:
// never stored yet, or stored more than 30 seconds before (what
// `touch_hub_client` writes).
bool hub_client_sighting_due(const HubClient& client, Instant now);

// Last seen and peer, written at most once in 30 seconds; a missing peer keeps
// the stored one.
Result<void> touch_hub_client(Connection& connection, std::string_view client_id, Instant now,
                              std::optional<std::string_view> peer);

// Revokes the screen, audited "screen_signed_out" once.
Result<void> sign_out_hub_client(Connection& connection, std::string_view client_id, Instant now);

}  // namespace pos
