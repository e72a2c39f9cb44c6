#pragma once

// The branch master's paired tills as its services see them: the registry
// over `hub_terminal`, a till proving itself on each request, a till leaving
// by itself and a removed till let back in. The transactions are the
// functions' own.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/hub/channel.hpp"
#include "pos-core/src/hub/error.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"

namespace pos {

// The registry over the stored rows.
class StoredHubTerminals final : public HubTerminalRegistry {
 public:
  Result<std::optional<HubTerminalEntry>> get_hub_terminal(Connection& connection,
                                                           std::string_view terminal_id) const override;
  Result<void> touch_hub_terminal(Connection& connection, std::string_view terminal_id,
                                  std::optional<std::string_view> address, Instant now) const override;
};

// The row as its caller: never the salt or the hash.
HubTerminalCaller caller_from_terminal_row(const HubTerminal& row);

// The till behind "token id:secret" in `authorization`, stamped as seen from
// `peer`: 401 for any other shape, an unknown id or a wrong secret, 403 for a
// removed till. Blocking: one database job.
HubResult<HubTerminalCaller> authenticate_terminal(PosApp& app, const HubTerminalRegistry& terminals,
                                                   std::optional<std::string_view> authorization,
                                                   std::optional<std::string_view> peer);

// The till removes itself: revoked and audited "terminal_unpaired" in one
// transaction; a row already revoked changes nothing.
Result<void> unpair_terminal(Connection& connection, std::string_view terminal_id, std::string_view device_id,
                             Instant now);

// What a removed till sends to be let back in with a code.
struct ReadmitRequest {
  std::string device_id;  // lower case
  std::string code_hash;
  std::optional<std::string> for_terminal;  // the code's terminal; none for an ordinary code
  std::optional<std::string> terminal_id;
  std::optional<std::string> terminal_secret;
  std::string secret_salt;  // the new secret's
  std::string secret_hash;
  bool tells_devices_apart = false;  // the core has an application profile
  std::optional<std::string> actor;
};

// Lets the device's latest, revoked row back in under the new secret, in one
// immediate transaction; wrong codes are counted even though the call fails.
HubResult<std::string> readmit_terminal(Connection& connection, const ReadmitRequest& request, Instant now);

}  // namespace pos
