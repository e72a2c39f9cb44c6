/*
 * Issues short-lived codes on the branch master and spends them when a device asks to join. The
 * two halves meet in the stored code hash: issuing writes it, pairing computes it again from the
 * typed code and looks it up. A request is parsed, its code is checked, and then it either
 * readmits a removed terminal or registers a new device with the back office and inserts its row.
 * The back office is called between database jobs, outside any transaction, so the insert checks
 * device and code once more.
 */
#include "pos-core/src/hub/services/pairing.hpp"

#include <chrono>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/hub/client/status.hpp"
#include "pos-core/src/hub/server/channel.hpp"
#include "pos-core/src/hub/server/secrets.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/hub/services/service.hpp"
#include "pos-core/src/hub/services/terminals.hpp"
#include "pos-core/src/records/device/registration.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/sync/hub_bootstrap.hpp"

namespace pos {

namespace {

using namespace std::chrono_literals;

// Added to the moment of issue to give the stored expiry: a code issued at 10:00:00 carries
// 10:10:00.
constexpr auto kCodeLifetime = 600s;
constexpr std::size_t kNameLimit = 64;
// Also bounds the platform text. Longer values are cut to this many characters, not refused.
constexpr std::size_t kVersionLimit = 32;
constexpr std::string_view kTerminalEntity = "Branch Terminal";
// Shared by malformed, unknown, expired and spent codes, so the answer does not tell which of them
// it was.
constexpr std::string_view kWrongCode = "The pairing code is wrong, expired or already used";
constexpr std::string_view kLockedCodes = "Too many wrong pairing codes; show a new pairing code on the branch master";

// The view points into the caller's string, which must stay alive while the view is used.
std::optional<std::string_view> actor_of(const std::optional<std::string>& actor) {
  return actor ? std::optional<std::string_view>(*actor) : std::nullopt;
}

// The code stored under a hash no live code holds, and the master's settings.
Result<std::pair<std::string, HubConfig>> issue_pairing_code_row(Connection& connection,
                                                                 std::optional<std::string_view> for_terminal,
                                                                 Instant expires_at,
                                                                 const std::optional<std::string>& actor, Instant now) {
  // Role and settings are read before the write transaction opens, so a till that is not the
  // master is refused without taking the write lock.
  TRY_ASSIGN(const DeviceRole role, load_device_role(connection));
  if (role != DeviceRole::hub) return std::unexpected(CoreError::validation("This till is not the branch master"));
  TRY_ASSIGN(std::optional<HubConfig> config, load_hub_config(connection));
  if (!config) return std::unexpected(CoreError::database("branch master settings are missing"));
  return sqlite_guarded([&]() -> Result<std::pair<std::string, HubConfig>> {
    // Immediate takes the write lock at the start: a hash found free below cannot be taken by
    // another writer before it is inserted.
    Transaction transaction(connection, TransactionKind::immediate);
    if (for_terminal) {
      // Checked inside the transaction, so the terminal cannot change between this check and the
      // code stored for it.
      TRY_ASSIGN(const RepairCheck check, check_terminal_repairable(connection, *for_terminal));
      if (const auto* refused = std::get_if<RepairRefusal>(&check)) {
        return std::unexpected(CoreError::validation(refused->text));
      }
    }
    std::string code;
    // Draws again while the hash belongs to a live code, since two live codes with one hash could
    // not be told apart at lookup.
    for (;;) {
      code = random_pairing_code();
      TRY_ASSIGN(const bool free, free_pairing_code_hash(connection, pairing_code_hash(code), now));
      if (free) break;
    }
    TRY(insert_pairing_code(connection, pairing_code_hash(code), for_terminal, expires_at, now));
    // The audit detail names the expiry but leaves out the code itself.
    JsonValue detail = JsonValue::object();
    detail.set("expires_at", JsonValue(format_utc_millis(expires_at)));
    if (for_terminal) {
      TRY(insert_audit_event(connection, "repair_code_issued", kTerminalEntity, *for_terminal, detail, actor_of(actor),
                             now));
    } else {
      TRY(insert_audit_event(connection, "pairing_code_issued", "Branch Hub", "1", detail, actor_of(actor), now));
    }
    transaction.commit();
    return std::pair{std::move(code), std::move(*config)};
  });
}

// ---- "hub.pair" ------------------------------------------------------------

struct PairingRequest {
  std::string code;
  std::string device_id;  // lower case
  std::string device_name;
  std::optional<std::string> app_version;
  std::optional<std::string> platform;
  // Only the device's own claim: it is stored as `claimed_type`, apart from a type that was
  // confirmed.
  std::optional<std::string> device_type;
  bool repair = false;
  // This and the secret are read from each request but used only when `repair` is set.
  std::optional<std::string> terminal_id;
  std::optional<std::string> terminal_secret;
};

// Absent, non-text and blank values all come back as nothing, so callers test for one case only. "
// ab " gives "ab".
std::optional<std::string> trimmed_param(const JsonValue& params, std::string_view name) {
  const auto text = param_text(params, name);
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The first `limit` characters.
std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  // Each step moves `i` past one whole code point, so the cut never splits a multi-byte character:
  // "éab" with a limit of 2 keeps "éa", which is 3 bytes. A text shorter than the limit is kept
  // whole.
  for (std::size_t count = 0; count < limit && i < text.size(); ++count) next_code_point_or_replacement(text, i);
  return std::string(text.substr(0, i));
}

// The checks run in order and the first failure is the answer. No database is touched here, so a
// code that does not even parse is refused without being counted as a wrong attempt.
HubResult<PairingRequest> read_pairing_request(const JsonValue& params) {
  PairingRequest request;
  auto code = parse_pairing_code(param_text(params, "code").value_or(""));
  if (!code) return std::unexpected(hub_pairing_code_error(std::string(kWrongCode)));
  request.code = std::move(*code);

  const auto device_id = trimmed_param(params, "device_id");
  if (!device_id) return std::unexpected(hub_validation_error("device id is required"));
  if (auto checked = check_identifier(*device_id, "device id"); !checked) {
    return std::unexpected(hub_validation_error(checked.error().message));
  }
  // Lower case from here on, so the lookup by device, the registration and the stored row use one
  // spelling.
  request.device_id = lower_case(*device_id);

  auto name = required_text(param_text(params, "device_name").value_or(""), kNameLimit, "Device name");
  if (!name) return std::unexpected(hub_validation_error(name.error().message));
  request.device_name = std::move(*name);

  if (const auto version = trimmed_param(params, "app_version")) {
    request.app_version = first_characters(*version, kVersionLimit);
  }
  if (const auto platform = trimmed_param(params, "platform")) {
    request.platform = first_characters(*platform, kVersionLimit);
  }
  // Refused when malformed, unlike the version and platform above: cutting a type could turn it
  // into a different one.
  if (auto type = trimmed_param(params, "device_type")) {
    if (!is_device_type_code(*type)) {
      return std::unexpected(
          hub_validation_error("device_type must be lower case letters, digits, _ or - (at most 40)"));
    }
    request.device_type = std::move(type);
  }
  const JsonValue* repair = params.is_object() ? params.find("repair") : nullptr;
  // Only a JSON true asks for a repair; a missing value, a number or the text "true" means an
  // ordinary pairing.
  request.repair = repair != nullptr && repair->is_bool() && repair->as_bool();
  request.terminal_id = trimmed_param(params, "terminal_id");
  request.terminal_secret = trimmed_param(params, "terminal_secret");
  return request;
}

// What the code check read in its one job, kept for the rest of the request. `for_terminal` is
// empty for a pairing code and names the one terminal a repair code was issued for.
struct CheckedCode {
  DeviceProfile hub;
  HubConfig config;
  std::optional<std::string> for_terminal;
};

// The code looked up outside a transaction; a wrong one counts against every
// open code, and the count stays.
Result<HubResult<CheckedCode>> check_pairing_code(Connection& connection, std::string_view code_hash, Instant now) {
  // The result has two layers: the outer one fails when the database does, the inner one carries a
  // refusal meant for the device.
  TRY_ASSIGN(const auto usable, usable_pairing_code(connection, code_hash, now));
  if (!usable) {
    // Counted before the lock is read, so the very attempt that reaches the limit is already
    // answered with the locked text.
    TRY(count_pairing_attempt(connection, now));
    TRY_ASSIGN(const bool locked, pairing_codes_locked(connection, now));
    return HubResult<CheckedCode>(
        std::unexpected(hub_pairing_code_error(std::string(locked ? kLockedCodes : kWrongCode))));
  }
  TRY_ASSIGN(DeviceProfile hub, require_registered_device(connection));
  TRY_ASSIGN(std::optional<HubConfig> config, load_hub_config(connection));
  if (!config) return std::unexpected(CoreError::database("branch master settings are missing"));
  return HubResult<CheckedCode>(CheckedCode{std::move(hub), std::move(*config), *usable});
}

// Used by the early check and by the one inside the insert transaction, so both refuse in the same
// words.
HubError already_paired(std::string_view name) {
  return hub_validation_error(fmt::format(
      "This device is already paired with the branch master as \"{}\". A manager removes it there first", name));
}

// The device registered with the back office through the master's link.
HubResult<RegisterResult> register_with_erp(PosApp& app, const PairingRequest& request, const DeviceProfile& hub) {
  TRY_ASSIGN(const ErpClient link, require_erp_link(app));
  JsonValue args = JsonValue::object();
  // Missing texts are sent as empty strings, while a missing device type is left out of the
  // arguments altogether.
  args.set("app_version", JsonValue(request.app_version.value_or("")));
  args.set("device_id", JsonValue(request.device_id));
  args.set("device_name", JsonValue(request.device_name));
  if (request.device_type) args.set("device_type", JsonValue(*request.device_type));
  args.set("platform", JsonValue(request.platform.value_or("")));
  // The master's own profile is what is asked for; the profile stored for the new till is the one
  // that comes back in the answer.
  args.set("pos_profile", JsonValue(hub.pos_profile.value_or("")));
  auto answer = link.call("device.register_device", args);
  if (!answer) {
    const ErpError& error = answer.error();
    // The code is not spent yet at this point, so the device can try again with the same one until
    // it expires.
    if (error.kind == ErpErrorKind::offline || error.kind == ErpErrorKind::timeout) {
      return std::unexpected(hub_unavailable_error(
          "The branch master cannot reach tovira erp to register this till; try again when it is online"));
    }
    // A 403 keeps the back office's message but is answered as a permission error; other failures
    // go through the general mapping.
    if (error.status == 403) return std::unexpected(hub_permission_error(error.message));
    return std::unexpected(hub_error_from_erp(error));
  }
  auto result = read_register_result(*answer);
  if (!result) return std::unexpected(hub_error_from_erp(ErpError::decode(result.error().text())));
  // The answer is checked against the device id that was sent, and anything short of accepted
  // stops the pairing before a row is written.
  if (check_registration(*result, request.device_id) != RegistrationCheck::accepted) {
    return std::unexpected(hub_internal_error("tovira erp returned an invalid device registration"));
  }
  return std::move(*result);
}

// The pairing transaction: the device and the code checked again, the row
// and its audit stored, all or nothing.
Result<HubResult<void>> insert_paired_terminal(Connection& connection, const NewHubTerminal& terminal,
                                               std::string_view code_hash, const std::optional<std::string>& actor,
                                               Instant now) {
  return sqlite_guarded([&]() -> Result<HubResult<void>> {
    Transaction transaction(connection, TransactionKind::immediate);
    // The back office was called since the first check, with no transaction held, so another
    // request may have paired this device in the meantime.
    TRY_ASSIGN(const std::optional<HubTerminal> paired, find_hub_terminal_by_device(connection, terminal.device_id));
    if (paired) return HubResult<void>(std::unexpected(already_paired(paired->name)));
    // Spending the code and inserting the terminal commit together: if the insert or its audit
    // fails, the code stays open, and a code that another request spent first yields no row here.
    TRY_ASSIGN(const bool used, consume_pairing_code(connection, code_hash, terminal.terminal_id, now));
    if (!used) return HubResult<void>(std::unexpected(hub_pairing_code_error(std::string(kWrongCode))));
    TRY(insert_hub_terminal(connection, terminal, now));
    JsonValue detail = JsonValue::object();
    detail.set("claimed_type", json_or_null(terminal.claimed_type));
    detail.set("device_id", JsonValue(terminal.device_id));
    detail.set("device_short", JsonValue(terminal.device_short));
    detail.set("name", JsonValue(terminal.name));
    TRY(insert_audit_event(connection, "terminal_paired", kTerminalEntity, terminal.terminal_id, detail,
                           actor_of(actor), now));
    transaction.commit();
    return HubResult<void>{};
  });
}

// Carries the plain secret, of which the terminal row holds only salt and hash, so it cannot be
// read back later. The fingerprint goes out in its stored form, not the display form that the
// issuing screen gets.
JsonValue pairing_answer(std::string terminal_id, std::string secret, const CheckedCode& checked) {
  JsonValue answer = JsonValue::object();
  answer.set("erp_url", json_or_null(checked.hub.server_url));
  answer.set("fingerprint", JsonValue(checked.config.fingerprint));
  answer.set("hub_name", JsonValue(checked.hub.device_name.value_or("")));
  answer.set("terminal_id", JsonValue(std::move(terminal_id)));
  answer.set("terminal_secret", JsonValue(std::move(secret)));
  return answer;
}

// Works without the back office: the new secret's hash, the code and whatever the device still
// knows of its old pairing go to `readmit_terminal`, which decides and returns the terminal id.
// The new secret is handed out only if that job succeeded.
HubResult<JsonValue> repair_terminal(PosApp& app, const PairingRequest& request, const std::string& code_hash,
                                     const CheckedCode& checked, Instant now) {
  std::string secret = new_secret_hex();
  // `secret_hash` starts empty because it depends on the salt created in this same initializer; it
  // must be filled before the job runs.
  ReadmitRequest readmit{.device_id = request.device_id,
                         .code_hash = code_hash,
                         .for_terminal = checked.for_terminal,
                         .terminal_id = request.terminal_id,
                         .terminal_secret = request.terminal_secret,
                         .secret_salt = new_salt_hex(),
                         .secret_hash = {},
                         .tells_devices_apart = app.config().extensions.terminal_access != nullptr,
                         .actor = checked.hub.erp_user};
  readmit.secret_hash = hash_secret(readmit.secret_salt, secret);
  auto readmitted = app.db_task([&](Connection& connection) { return readmit_terminal(connection, readmit, now); });
  // Two failures are possible: the job itself, mapped to a hub error here, and a refusal, which is
  // already one and is passed on unchanged.
  if (!readmitted) return std::unexpected(hub_error_reply(readmitted.error()));
  if (!*readmitted) return std::unexpected(std::move(readmitted->error()));
  refresh_hub_status(app);
  return pairing_answer(std::move(**readmitted), std::move(secret), checked);
}

}  // namespace

Result<IssuedPairingCode> create_pairing_code(PosApp& app, std::optional<std::string_view> for_terminal) {
  std::optional<std::string> actor;
  // With a session configured it must be unlocked, and its user becomes the audited actor. Without
  // one the code is issued with no actor.
  if (const auto& session = app.config().session) {
    TRY_ASSIGN(actor, session->require_unlocked(app));
  }
  // Asked before the database job, so a master whose service is stopped leaves no code behind that
  // a device could not reach.
  auto addresses = app.hub_lan_addresses();
  if (!addresses) {
    return std::unexpected(CoreError::validation("The branch master service is not running; turn it on first"));
  }
  // One clock reading serves the expiry, the stored row and its audit event.
  const Instant now = app.clock().now();
  const Instant expires_at = now + kCodeLifetime;
  TRY_ASSIGN(auto issued, app.db_task([&](Connection& connection) {
    return issue_pairing_code_row(connection, for_terminal, expires_at, actor, now);
  }));
  return IssuedPairingCode{.code = std::move(issued.first),
                           .expires_at = format_utc_millis(expires_at),
                           .addresses = std::move(*addresses),
                           .fingerprint = fingerprint_display(issued.second.fingerprint)};
}

// The order matters: parse, check the code, branch off to a repair, look for an existing pairing,
// register with the back office, and only then spend the code and store the terminal. A failure
// before that last job leaves the code open.
HubResult<JsonValue> pair_terminal(PosApp& app, const JsonValue& params) {
  TRY_ASSIGN(const PairingRequest request, read_pairing_request(params));
  const Instant now = app.clock().now();
  const std::string code_hash = pairing_code_hash(request.code);
  auto checked_job =
      app.db_task([&](Connection& connection) { return check_pairing_code(connection, code_hash, now); });
  if (!checked_job) return std::unexpected(hub_error_reply(checked_job.error()));
  if (!*checked_job) return std::unexpected(std::move(checked_job->error()));
  // Refers into `checked_job`, which has to stay alive until the answer is built.
  const CheckedCode& checked = **checked_job;
  // Possible only now, because the master's own device id is read together with a usable code.
  // Case and surrounding blanks do not count.
  if (equals_ignoring_ascii_case(trim(request.device_id), trim(checked.hub.device_id))) {
    return std::unexpected(hub_validation_error("A till cannot pair with itself as its own branch master"));
  }
  if (request.repair) return repair_terminal(app, request, code_hash, checked, now);
  // A repair code sent without the repair flag is refused but neither spent nor counted as a wrong
  // attempt.
  if (checked.for_terminal) {
    return std::unexpected(hub_pairing_code_error(
        "This code lets a removed device back in; it cannot pair a new one. Ask the branch master for a pairing "
        "code"));
  }
  // Spares the back office a registration for a device already known here. It is not the final
  // word: the insert transaction looks again.
  auto paired =
      app.db_task([&](Connection& connection) { return find_hub_terminal_by_device(connection, request.device_id); });
  if (!paired) return std::unexpected(hub_error_reply(paired.error()));
  if (*paired) return std::unexpected(already_paired((*paired)->name));

  TRY_ASSIGN(const RegisterResult registered, register_with_erp(app, request, checked.hub));
  // An accepted registration proves that the back office was just reached.
  app.set_server_online(true);
  std::string secret = new_secret_hex();
  // `now` is still the moment the request began, and the insert judges the code by it too: a code
  // given 599 seconds after issue is not lost because the registration took ten seconds more.
  NewHubTerminal terminal{.terminal_id = new_uuid_v7(now),
                          .name = request.device_name,
                          .secret_salt = new_salt_hex(),
                          .secret_hash = {},
                          .device_id = request.device_id,
                          .device_short = registered.device_short,
                          .offline_prefix = registered.offline_prefix,
                          .pos_profile = registered.pos_profile,
                          .app_version = request.app_version,
                          .platform = request.platform,
                          .claimed_type = request.device_type};
  terminal.secret_hash = hash_secret(terminal.secret_salt, secret);
  auto stored = app.db_task([&](Connection& connection) {
    return insert_paired_terminal(connection, terminal, code_hash, checked.hub.erp_user, now);
  });
  if (!stored) return std::unexpected(hub_error_reply(stored.error()));
  if (!*stored) return std::unexpected(std::move(stored->error()));

  // The terminal is already committed here, so a failed fetch is only logged and the pairing still
  // succeeds. `terminal_bootstrap` fetches it again when the till asks and no kept copy is found.
  if (app.config().extensions.branch_duration) {
    if (auto kept = hub_fetch_bootstrap(app, request.device_id); !kept) {
      log_info(fmt::format("till's bootstrap not kept yet: {}", erp_error_text(kept.error())),
               {{"device", request.device_id}});
    }
  }
  return pairing_answer(std::move(terminal.terminal_id), std::move(secret), checked);
}

}  // namespace pos
