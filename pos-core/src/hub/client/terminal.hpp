#pragma once

// A till joining its branch master as a terminal: pairing by code and pinned
// fingerprint, coming back under its old id after the master removed it, and
// telling the master when it leaves. The terminal secret lives in the
// credential store alone; no code, secret or Authorization value is logged,
// audited or put in an error. Blocking.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/device/registration.hpp"
#include "pos-core/src/records/erp/erp_answer.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

// A failed call to the master at `hub_address` as the user sees it: a refused
// certificate first (whatever the connection reported), then an unreachable
// master, its refusals by kind, core_error_from_erp for the rest.
CoreError map_hub_call_error(const ErpError& error, const PinnedVerifier& verifier, std::string_view hub_address);

// The text at `key` of an answer object when it is a string that is not
// blank, as sent.
std::optional<std::string> hub_answer_text(const JsonValue& answer, std::string_view key);

// The terminal id and secret the master issued: server "The master did not
// issue credentials" without them, "The master issued invalid credentials"
// for an id with ':' or over 64 bytes, or a secret over 128 bytes.
Result<ApiCredential> require_issued_credential(const JsonValue& answer);

// The back office's address: the pairing answer's, else the text at
// "hub"."erp_url" of the master's capabilities.
std::optional<std::string> pairing_erp_url(std::optional<std::string> answered, const JsonValue& capabilities);

// What a pairing stores once the master registered the till.
struct TerminalPairing {
  MasterAddress master;
  std::string fingerprint;  // the full one the master presented
  std::string hub_name;
  std::optional<std::string> erp_url;
  Capabilities capabilities;
  RegisterResult registration;
  std::string device_name;
  Bootstrap bootstrap;  // its payment terminals' tokens moved out
};

// In one transaction: the server link, the site zone, the registration, the
// terminal's link, the profile cache, the sync cursors and the revoked mark
// cleared, and "terminal_paired". All or nothing.
Result<void> save_terminal_pairing(Connection& connection, const TerminalPairing& pairing, Instant now);

// Pairs an unregistered till on its own with the master at `address`, the
// code and fingerprint (or its first 16 digits or more) as typed; the device
// name cleaned by the caller. A failure after the master issued credentials
// tells the master the till left and forgets them.
Result<void> pair_with_hub(PosApp& app, std::string_view address, std::string_view code, std::string_view fingerprint,
                           std::string_view device_name);

// A terminal the master removed gets back in with a repair code, under its
// old id with a new secret, stored as soon as the master's answer is read.
Result<void> repair_hub_link(PosApp& app, std::string_view code);

// Tells the master of the link that this terminal (`device`, its stored
// profile) leaves, waiting at most 10 seconds; the outcome is only logged.
// Nothing without a link.
void tell_hub_unpaired(PosApp& app, const DeviceProfile& device);

}  // namespace pos
