#pragma once

// What the facade asks of the cashier session. The session sits above the
// facade and implements this.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"

namespace pos {

class PosApp;

// The session as it stands now: who signed in, and whether PINs lock the till.
struct SessionUser {
  std::optional<std::string> user;
  bool pins_in_force = false;

  bool operator==(const SessionUser&) const = default;
};

class SessionSeam {
 public:
  virtual ~SessionSeam() = default;

  // The core has opened: the session starts from the stored cashiers, and
  // the stored and relayed PIN hashes are sealed under the current PIN key.
  // Logs its own problems and never fails the start.
  virtual void core_opened(PosApp& app) = 0;

  virtual SessionUser current_session_user() const = 0;

  // Fails while PIN sign-in is in force and nobody is signed in, and resets
  // the idle-lock timer. Gives the signed-in user, none while PIN sign-in is
  // off.
  virtual Result<std::optional<std::string>> require_unlocked(PosApp& app) = 0;

  // Keeps the PIN seal key the server handed over ("the server's PIN key is
  // not a key" when it is none) and re-seals the PIN hashes under it.
  virtual Result<void> adopt_server_pin_key(PosApp& app, std::string_view key) = 0;
};

// The session's lock check (SessionSeam::require_unlocked); without a session,
// the not-configured error `without_session`.
inline Result<std::optional<std::string>> require_session_unlocked(const std::shared_ptr<SessionSeam>& session,
                                                                   PosApp& app, std::string_view without_session) {
  if (!session) return std::unexpected(CoreError::not_configured(std::string(without_session)));
  return session->require_unlocked(app);
}

}  // namespace pos
