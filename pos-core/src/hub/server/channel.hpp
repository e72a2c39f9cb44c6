#pragma once

// The hub's callers: paired tills and paired screens. Screens pair with a
// one-time code issued on the branch master and carry a secret of their own
// (cookie or token); every request's credentials are checked here.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/hub/server/error.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/branch/hub_client.hpp"

namespace pos {

// A paired till as the hub's terminal registry holds it.
struct HubTerminalCaller {
  std::string terminal_id;
  std::string name;
  std::string device_id;
  std::optional<std::string> device_short{};
  std::optional<std::string> offline_prefix{};
  std::optional<std::string> pos_profile{};
  std::optional<std::string> claimed_type{};
  std::optional<std::string> confirmed_type{};
};

// One registered till with what its secret is checked against.
struct HubTerminalEntry {
  HubTerminalCaller terminal;
  std::string secret_salt;
  std::string secret_hash;
  bool revoked = false;
};

// The store of paired tills, which the hub's services own; the calls given a
// connection run in the caller's database job.
class HubTerminalRegistry {
 public:
  virtual ~HubTerminalRegistry() = default;
  // Only reads: a read connection will do.
  virtual Result<std::optional<HubTerminalEntry>> get_hub_terminal(Connection& connection,
                                                                   std::string_view terminal_id) const = 0;
  // Keeps the stamp of an accepted request of the till, to be stored behind
  // the request without a job of its own; false when the caller stores it
  // (`touch_hub_terminal`).
  virtual bool stamp_behind(std::string_view /*terminal_id*/, std::optional<std::string_view> /*address*/,
                            Instant /*now*/) const {
    return false;
  }
  // Stamps an accepted request of the till, in a job that may write.
  virtual Result<void> touch_hub_terminal(Connection& connection, std::string_view terminal_id,
                                          std::optional<std::string_view> address, Instant now) const = 0;
};

// The identified caller of a hub request.
struct HubCaller {
  std::variant<HubTerminalCaller, HubClient> who;

  const HubTerminalCaller* terminal() const { return std::get_if<HubTerminalCaller>(&who); }
  const HubClient* client() const { return std::get_if<HubClient>(&who); }
  // {"type":"client","clientId","ext","kind","name","scope"} or
  // {"type":"terminal","terminalId","name","deviceId"}.
  JsonValue to_session_json() const;
};

// The registered extension of that name, or null.
std::shared_ptr<const HubExtension> find_hub_extension(const PosApp& app, std::string_view name);

// "id:secret", each part 1..128 visible ASCII characters (the secret may hold
// ":"); none otherwise.
std::optional<std::pair<std::string, std::string>> parse_client_token(std::string_view text);

// The id and secret of "token id:secret" (or "Token "), the header trimmed;
// none for any other shape.
std::optional<std::pair<std::string, std::string>> token_from_authorization(std::string_view header);

// White space removed, exactly six ASCII digits; validation "The pairing code
// has 6 digits" otherwise.
Result<std::string> parse_pairing_code(std::string_view text);

// "hub_client={}; Path=/hub/; Max-Age={}; HttpOnly; Secure; SameSite=Strict";
// none when the value cannot stand in a header.
std::optional<std::string> client_cookie_header(std::string_view value, std::uint64_t max_age);

// A till first, then a screen: the caller, or 401 for unknown ids and wrong
// secrets (also without a screens' table), 403 for a removed till or screen.
// Only reads, in the caller's database job (a read connection will do); the
// request's sighting is `note_hub_sighting`'s. `terminals` null knows no till.
HubResult<HubCaller> check_hub_credentials(Connection& connection, const HubTerminalRegistry* terminals,
                                           std::string_view id, std::string_view secret);
// The same for tills alone.
HubResult<HubTerminalCaller> check_terminal_credentials(Connection& connection, const HubTerminalRegistry& terminals,
                                                        std::string_view id, std::string_view secret);

// Stamps the request of a caller whose credentials passed as seen at `now`
// from `peer`: a till's stamp kept for the registry's writer when it can be,
// a screen's stored at most once in 30 seconds. A database job, which
// writes, runs only when there is something to write. Blocking.
HubResult<void> note_hub_sighting(PosApp& app, const HubTerminalRegistry* terminals, const HubCaller& caller,
                                  Instant now, std::optional<std::string_view> peer);
// The same for a till.
HubResult<void> note_terminal_sighting(PosApp& app, const HubTerminalRegistry& terminals, const HubTerminalCaller& till,
                                       Instant now, std::optional<std::string_view> peer);

// From "token id:secret" in Authorization, else the first "hub_client" cookie
// that parses; the check runs as a read job, the sighting after it. Blocking.
HubResult<HubCaller> lookup_hub_caller(PosApp& app, const HubTerminalRegistry* terminals,
                                       std::optional<std::string_view> authorization,
                                       std::optional<std::string_view> cookie, std::optional<std::string> peer);

// A new screen and its token "client_id:secret"; blocking.
struct PairedScreen {
  HubClient client;
  std::string token;
};
HubResult<PairedScreen> pair_screen_with_code(PosApp& app, std::string_view code_text,
                                              std::optional<std::string_view> name, std::optional<std::string> peer);

// Revokes the screen; a second sign-out changes nothing. Blocking.
Result<void> sign_out_screen(PosApp& app, std::string_view client_id);

// The answer of a new screen pairing code.
struct ScreenPairingCode {
  std::string code;
  std::string expires_at;
  std::string ext;
  std::string kind;
  std::string name;
  std::vector<std::string> addresses;
  std::string fingerprint;  // display form

  // {code, expiresAt, ext, kind, name, addresses, fingerprint}
  JsonValue to_json() const;
};

// Issues a code valid for 600 seconds for a screen of the extension, audited
// "screen_code_issued" with `actor`. Blocking.
Result<ScreenPairingCode> create_screen_pairing_code(PosApp& app, std::string_view ext, std::string_view kind,
                                                     const JsonValue& scope, std::optional<std::string_view> name,
                                                     std::optional<std::string_view> actor);

// Stores a new code under the master's settings: the code and the stored
// fingerprint. Runs in the caller's job.
Result<std::pair<std::string, std::string>> store_screen_pairing_code(Connection& connection, const ScreenCodeRow& row,
                                                                      Instant now,
                                                                      std::optional<std::string_view> actor);

}  // namespace pos
