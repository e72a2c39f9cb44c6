#pragma once

// Devices joining the branch master: the one-time codes a manager shows on
// it (a pairing code for a new device, a repair code for one removed device),
// and the registration behind "hub.pair" that spends a code, registers the
// device with the back office and stores it with a fresh secret. Codes and
// secrets are kept only as digests and never logged. Blocking.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/hub/server/error.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// A code as the screen shows it, with what the other device needs to
// connect.
struct IssuedPairingCode {
  std::string code;
  std::string expires_at;
  std::vector<std::string> addresses;
  std::string fingerprint;  // display form

  bool operator==(const IssuedPairingCode&) const = default;
};

// A code open for 600 seconds: for a new device, or with `for_terminal` for
// that removed terminal alone. Needs the running service; the signed-in
// cashier is audited as its issuer.
Result<IssuedPairingCode> create_pairing_code(PosApp& app, std::optional<std::string_view> for_terminal);

// "hub.pair": {"terminal_id", "terminal_secret", "hub_name", "erp_url",
// "fingerprint"} for a device that gave an open code; with "repair": true a
// removed device comes back under its old id with a new secret.
HubResult<JsonValue> pair_terminal(PosApp& app, const JsonValue& params);

}  // namespace pos
