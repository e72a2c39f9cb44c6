#pragma once

// The branch master's paired tills as its services see them: the registry
// over `hub_terminal`, a till proving itself on each request, a till leaving
// by itself and a removed till let back in. The transactions are the
// functions' own.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/hub/server/channel.hpp"
#include "pos-core/src/hub/server/error.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"

namespace pos {

// Tills' sightings not yet stored: every accepted request leaves its stamp
// here, the latest of each till kept, and the writer below stores all that
// came within 250 ms in one transaction, so that no request waits for a
// commit of its own.
class HubTerminalStamps {
 public:
  // Keeps the sighting, unless a later one of the till already waits; false
  // once the writer has closed, and the caller stores it itself.
  bool record(std::string_view terminal_id, std::optional<std::string_view> address, Instant at);

 private:
  friend class HubTerminalStampWriter;
  struct Stamp {
    Instant at;
    std::optional<std::string> address;
  };
  using Pending = std::map<std::string, Stamp, std::less<>>;
  // Under the lock: the stamp merged into what waits.
  void keep(const std::string& terminal_id, Stamp stamp);

  std::mutex mutex_;
  std::condition_variable waiting_;
  Pending pending_;
  bool closed_ = false;
};

// Stores the stamps, on a thread of its own, at most one commit each 250 ms
// while they come, and what is left when it is dropped; stamps recorded after
// that are their callers' to store. It shares the database, so no order of
// dropping leaves it writing to a closed one; the running service, which the
// core drops first as it closes, holds it. Never dropped or flushed inside a
// database job.
class HubTerminalStampWriter {
 public:
  explicit HubTerminalStampWriter(std::shared_ptr<Database> database);
  HubTerminalStampWriter(HubTerminalStampWriter&&) noexcept;
  ~HubTerminalStampWriter();

  const std::shared_ptr<HubTerminalStamps>& stamps() const;
  // Stores every stamp recorded before the call; what fails to be stored
  // waits for the next try. Blocking.
  Result<void> flush();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The registry over the stored rows. With `stamps`, a request's stamp is
// written behind it while their writer runs; without, or once it has closed,
// in a job of the request's.
class StoredHubTerminals final : public HubTerminalRegistry {
 public:
  StoredHubTerminals() = default;
  explicit StoredHubTerminals(std::shared_ptr<HubTerminalStamps> stamps) : stamps_(std::move(stamps)) {}

  Result<std::optional<HubTerminalEntry>> get_hub_terminal(Connection& connection,
                                                           std::string_view terminal_id) const override;
  bool stamp_behind(std::string_view terminal_id, std::optional<std::string_view> address, Instant now) const override;
  Result<void> touch_hub_terminal(Connection& connection, std::string_view terminal_id,
                                  std::optional<std::string_view> address, Instant now) const override;

 private:
  std::shared_ptr<HubTerminalStamps> stamps_;
};

// The row as its caller: never the salt or the hash.
HubTerminalCaller caller_from_terminal_row(const HubTerminal& row);

// The till behind "token id:secret" in `authorization`, stamped as seen from
// `peer`: 401 for any other shape, an unknown id or a wrong secret, 403 for a
// removed till. Blocking: a read job, and a job that writes only when the
// stamp cannot be kept behind the request.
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
