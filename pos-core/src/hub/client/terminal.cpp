/*
 * Joins a till to a branch master, readmits it after a removal and announces its departure, all
 * over connections pinned to the master's certificate fingerprint. A pairing uses two links in
 * turn: an anonymous one that trades the typed code for a credential, then one signed with that
 * credential that reads the capabilities, registers the device and fetches the bootstrap. The
 * secret goes to the credential store under the master's base URL before the database records the
 * pairing, so a failure in between has to undo it at both ends. Pairing and repair finish in the
 * same upkeep, which publishes the new link and wakes the sync.
 */
#include "pos-core/src/hub/client/terminal.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/app/upstream.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/erp/device_methods.hpp"
#include "pos-core/src/hub/client/status.hpp"
#include "pos-core/src/hub/server/channel.hpp"
#include "pos-core/src/payment_terminal/tokens.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/branch/hub_link.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sync/sync_cursor.hpp"
#include "pos-core/src/service/branch_master_call.hpp"

namespace pos {

namespace {

using namespace std::chrono_literals;

// The sync protocol this till speaks.
constexpr std::int64_t kSyncProtocol = 1;
// Compared with std::string::size(), so both limits count bytes and include their own value: an id
// of 64 bytes passes, one of 65 is refused.
constexpr std::size_t kTerminalIdLimit = 64;
constexpr std::size_t kTerminalSecretLimit = 128;
constexpr std::size_t kDeviceNameLimit = 64;
constexpr auto kUnpairWait = 10s;
constexpr std::string_view kNotPaired = "This till is not paired with a branch master";

// The link options cut down so that a master which does not answer is given
// up on after the unpairing wait.
ErpHttpOptions unpair_options(const PosApp& app) {
  // Starting from the ordinary link options keeps everything else they set. The minimum can only
  // shorten a wait: a configured total of 5 seconds stays 5, one of 30 becomes 10.
  ErpHttpOptions options = link_options(app);
  // std::min needs both arguments of one type, so the seconds become milliseconds first.
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kUnpairWait);
  options.total_timeout = std::min(options.total_timeout, wait);
  options.connect_timeout = std::min(options.connect_timeout, wait);
  return options;
}

// Absent and blank count alike as missing; once this returned true the optional may be
// dereferenced.
bool filled(const std::optional<std::string>& text) { return text && !is_blank(*text); }

// Tells the master at `hub_url` that the till holding `credential` leaves it;
// a master that does not answer is given up on after the unpairing wait.
void unpair_at(const PosApp& app, std::string_view hub_url, std::string_view fingerprint,
               const ApiCredential& credential) {
  // The link is built from the credential passed in, not taken from the app: when a pairing fails
  // midway, the app has not been given a link to this master yet.
  auto link = connect_branch_master(hub_url, fingerprint, credential, app.config().profile, unpair_options(app));
  if (!link) {
    log_info(fmt::format("the branch master was not told of the unpairing: {}", erp_error_text(link.error())));
    return;
  }
  // The outcome ends in the log and is not returned, so a caller carries on with its own clean-up
  // whether or not the master heard.
  const auto answer = link->link.call("hub.unpair", JsonValue::object());
  if (answer) {
    log_info("the branch master removed this till");
  } else if (answer.error().kind == ErpErrorKind::timeout) {
    // Kept apart from the other failures because a timeout leaves open whether the master acted on
    // the call.
    log_info("the branch master did not answer the unpairing in time");
  } else {
    log_info(fmt::format("the branch master was not told of the unpairing: {}", erp_error_text(answer.error())));
  }
}

// The master keeps a till it issued credentials to as paired: a pairing that
// fails after that gives them back, so that the next try is not refused as
// already paired, and forgets them.
void give_back_credential(PosApp& app, const MasterAddress& master, std::string_view fingerprint,
                          const ApiCredential& credential) {
  // Uses the credential in memory, so it works even when the store refused to keep it. The
  // deletion follows whatever the master said, and its own result is dropped so that the caller
  // reports the error that broke the pairing.
  unpair_at(app, master.base_url, fingerprint, credential);
  SecretStore& store = *app.config().secret_store;
  (void)app.credential_task([&] { return store.delete_secret(master.base_url); });
}

// Turns a link's error type into the core's, so that TRY_ASSIGN can pass it on. The verifier has
// to belong to the link that made the call, because its mismatch flag outranks the error reported.
template <class T>
Result<T> from_hub(ErpResult<T> result, const PinnedVerifier& verifier, std::string_view hub_address) {
  if (!result) return std::unexpected(map_hub_call_error(result.error(), verifier, hub_address));
  return std::move(*result);
}

// The part a first pairing and a repair have in common. pair_with_hub adds "device_type" when the
// profile names one; repair_hub_link adds the repair mark and the old credential.
JsonValue pair_request(const PosApp& app, std::string_view code, std::string_view device_id,
                       std::string_view device_name) {
  JsonValue request = JsonValue::object();
  request.set("app_version", JsonValue(app.env().app_version));
  request.set("code", JsonValue(code));
  request.set("device_id", JsonValue(device_id));
  request.set("device_name", JsonValue(device_name));
  request.set("platform", JsonValue(app.env().platform));
  return request;
}

// Steps 11 on of a pairing: everything the master answers with the new
// credential, then stored; the new link.
Result<ErpClient> finish_pairing(PosApp& app, const MasterAddress& master, const std::string& fingerprint,
                                 const ApiCredential& credential, std::string hub_name,
                                 std::optional<std::string> erp_url, std::string_view device_name) {
  const CoreConfig& config = app.config();
  // Pinned to the full fingerprint seen during the first connection, even if the user typed just
  // its first digits, so both connections must meet the same certificate.
  auto connected = connect_branch_master(master.base_url, fingerprint, credential, config.profile, link_options(app));
  if (!connected) return std::unexpected(core_error_from_erp(connected.error()));
  const ErpClient& link = connected->link;
  const PinnedVerifier& verifier = *connected->verifier;

  TRY_ASSIGN(const JsonValue raw,
             from_hub(link.call("sync.get_sync_capabilities", JsonValue::object()), verifier, master.address));
  auto capabilities = read_capabilities(raw);
  if (!capabilities) {
    return std::unexpected(
        CoreError::server(fmt::format("unexpected master response: {}", capabilities.error().text())));
  }
  // A newer master is accepted: with the till at 1, version 0 is refused while 1 and 2 pass.
  if (capabilities->protocol_version < kSyncProtocol) {
    return std::unexpected(
        CoreError::server(fmt::format("The branch master speaks sync protocol {}, this till needs {}",
                                      capabilities->protocol_version, kSyncProtocol)));
  }
  erp_url = pairing_erp_url(std::move(erp_url), raw);

  // pair_with_hub made sure of the row before calling the master, so a missing one is a database
  // error here, not a mistake of the user.
  TRY_ASSIGN(const std::optional<DeviceProfile> device,
             app.db_task([](Connection& connection) { return load_device_profile(connection); }));
  if (!device) return std::unexpected(CoreError::database("device row missing"));

  const std::optional<std::string>& device_type = config.profile.product_device_type;
  TRY_ASSIGN(RegisterResult registered,
             from_hub(register_device(link, {.device_id = device->device_id,
                                             .device_name = device_name,
                                             .pos_profile = "",
                                             .app_version = app.env().app_version,
                                             .platform = app.env().platform,
                                             .device_type = device_type ? std::optional<std::string_view>(*device_type)
                                                                        : std::nullopt}),
                      verifier, master.address));
  // Ends the pairing before the bootstrap is fetched and before anything of the registration is
  // saved.
  if (check_registration(registered, device->device_id) != RegistrationCheck::accepted) {
    return std::unexpected(CoreError::server("The branch master returned an invalid device registration"));
  }
  // Asked for by device id, so it has to follow the registration of that id. The profile check
  // comes before the tokens are stored, so an unsuitable bootstrap leaves none behind.
  TRY_ASSIGN(Bootstrap bootstrap, from_hub(get_bootstrap(link, device->device_id), verifier, master.address));
  TRY(check_pos_profile(bootstrap));
  // Has to run before the bootstrap moves into the pairing: it takes the payment terminals' tokens
  // out for the credential store, and save_profile_cache later writes what remains to the
  // database.
  TRY(app.credential_task([&]() -> Result<void> {
    store_terminal_tokens(app.database(), *config.secret_store, bootstrap);
    return {};
  }));

  const TerminalPairing pairing{.master = master,
                                .fingerprint = fingerprint,
                                .hub_name = std::move(hub_name),
                                .erp_url = std::move(erp_url),
                                .capabilities = std::move(*capabilities),
                                .registration = std::move(registered),
                                .device_name = std::string(device_name),
                                .bootstrap = std::move(bootstrap)};
  const Instant now = app.clock().now();
  // The last step that can fail here. An error before it leaves the server link and the
  // registration unsaved, and one inside it rolls its own writes back.
  TRY(app.db_task([&](Connection& connection) { return save_terminal_pairing(connection, pairing, now); }));
  // Copies the client, because `link` refers into `connected`, which ends with this method.
  return link;
}

// The link's upkeep once the setup changed: the session checked against the
// stored cashiers, the master marked as reached, the sync woken, the hub
// status and the context read afresh.
Result<void> after_link_change(PosApp& app, ErpClient link) {
  // Published first, so that the sync woken below finds the new client and not the one it
  // replaces.
  app.set_erp_link(std::move(link));
  // The extension is optional; without it no cashier is rechecked.
  if (const auto& seam = app.config().extensions.device_reset) seam->recheck_cashier(app);
  note_hub_reachability(app, {.answered = true, .succeeded = true});
  app.wake_sync();
  refresh_hub_status(app);
  // The one step whose failure reaches the caller. By then the pairing or repair is stored and the
  // link is live, so an error from here does not mean the till is unpaired, and the credential is
  // not given back.
  TRY(app.load_context());
  return {};
}

}  // namespace

CoreError map_hub_call_error(const ErpError& error, const PinnedVerifier& verifier, std::string_view hub_address) {
  // Comes before the kinds because a handshake broken off over the certificate can surface as a
  // plain connection error, which would send the user looking for a network problem.
  if (verifier.mismatch()) {
    return CoreError::certificate_mismatch(
        "The branch master's certificate does not match the fingerprint entered. Compare it with the one shown on "
        "the master.");
  }
  switch (error.kind) {
    case ErpErrorKind::offline:
    case ErpErrorKind::timeout:
      return CoreError::offline(fmt::format("Could not reach the branch master at {}", hub_address));
    case ErpErrorKind::auth: return CoreError::auth(error.message);
    case ErpErrorKind::server:
      // A 503 counts as the master being unavailable for now, with its own message kept. Another
      // status, such as 500, leaves the switch for the general mapping.
      if (error.status == 503) return CoreError::offline(error.message);
      break;
    case ErpErrorKind::frappe:
      // The exception type alone tells a refused code from the master's other refusals, which
      // become validation errors.
      if (error.exception_type == "PairingCodeError") return CoreError::pairing_code(error.message);
      return CoreError::validation(error.message);
    default: break;
  }
  return core_error_from_erp(error);
}

std::optional<std::string> hub_answer_text(const JsonValue& answer, std::string_view key) {
  if (!answer.is_object()) return std::nullopt;
  const JsonValue* value = answer.find(key);
  // A number, a null or a blank text counts as missing and not as an error; the caller decides
  // what that means. Without "hub_name" the pairing goes on under the master's address, without
  // "terminal_id" it ends.
  if (value == nullptr || !value->is_string() || is_blank(value->as_string())) return std::nullopt;
  return value->as_string();
}

Result<ApiCredential> require_issued_credential(const JsonValue& answer) {
  std::optional<std::string> id = hub_answer_text(answer, "terminal_id");
  std::optional<std::string> secret = hub_answer_text(answer, "terminal_secret");
  if (!id || !secret) return std::unexpected(CoreError::server("The master did not issue credentials"));
  // The colon rule is for the id alone: "till:7" is refused however short it is, while a secret
  // may contain one.
  if (id->find(':') != std::string::npos || id->size() > kTerminalIdLimit || secret->size() > kTerminalSecretLimit) {
    return std::unexpected(CoreError::server("The master issued invalid credentials"));
  }
  return ApiCredential{.key = std::move(*id), .secret = std::move(*secret)};
}

std::optional<std::string> pairing_erp_url(std::optional<std::string> answered, const JsonValue& capabilities) {
  // The pairing's own answer wins even if the capabilities name another address. Otherwise each
  // level is checked for its type before it is entered, so a "hub" that is absent or no object
  // gives none and does not fail the pairing.
  if (answered) return answered;
  const JsonValue* hub = capabilities.is_object() ? capabilities.find("hub") : nullptr;
  const JsonValue* url = hub != nullptr && hub->is_object() ? hub->find("erp_url") : nullptr;
  if (url == nullptr || !url->is_string()) return std::nullopt;
  return url->as_string();
}

Result<void> save_terminal_pairing(Connection& connection, const TerminalPairing& pairing, Instant now) {
  const Capabilities& capabilities = pairing.capabilities;
  const RegisterResult& registered = pairing.registration;
  return sqlite_guarded([&]() -> Result<void> {
    // An immediate transaction takes SQLite's write lock at once, so a competing writer is met
    // here and not halfway through the steps. A TRY that returns early never reaches commit().
    Transaction transaction(connection, TransactionKind::immediate);
    TRY(save_server_link(connection, pairing.master.base_url, capabilities.user,
                         fmt::format("branch master {}", pairing.hub_name), capabilities.features.fawtara,
                         capabilities.features.verify_page, now));
    TRY(refresh_site_timezone(connection, capabilities.site_timezone, now));
    TRY(save_registration(connection, registered.device_short, pairing.device_name, registered.pos_profile,
                          registered.offline_prefix, now));
    TRY(save_terminal_link(connection, pairing.master.address, pairing.fingerprint, pairing.hub_name, pairing.erp_url,
                           now));
    TRY(save_profile_cache(connection, pairing.bootstrap, pairing.bootstrap.document.value(), now));
    // Positions reached against an earlier server say nothing about this master's data, so the
    // sync begins afresh.
    TRY(clear_sync_cursors(connection));
    // A mark left from an earlier pairing would make repair_hub_link take this till for a removed
    // one.
    TRY(clear_terminal_revoked(connection));
    JsonValue detail = JsonValue::object();
    detail.set("device_short", JsonValue(registered.device_short));
    detail.set("hub", JsonValue(pairing.master.address));
    // Part of the same transaction, so a pairing is not stored without its record. The actor is
    // the user named by the master's capabilities, not the cashier at the till.
    TRY(insert_audit_event(connection, "terminal_paired", "Device", registered.device_id, detail, capabilities.user,
                           now));
    transaction.commit();
    return {};
  });
}

Result<void> pair_with_hub(PosApp& app, std::string_view address, std::string_view code, std::string_view fingerprint,
                           std::string_view device_name) {
  // Everything typed is checked before the database or the network is touched.
  TRY_ASSIGN(const MasterAddress master, parse_master_address(address));
  TRY_ASSIGN(const std::string pairing_code, parse_pairing_code(code));
  TRY_ASSIGN(const std::string pin, parse_fingerprint(fingerprint, true));
  TRY_ASSIGN(const std::string name, required_text(device_name, kDeviceNameLimit, "Device name"));

  const Instant now = app.clock().now();
  TRY_ASSIGN(const DeviceProfile device,
             app.db_task([&](Connection& connection) { return ensure_device_profile(connection, now); }));
  // Two separate grounds: a standalone till that is already registered, and a till in another role
  // whether registered or not. Checked before the master is called, so that no credential is
  // issued for a pairing that cannot go on.
  if (registered_device(device) || device.role != DeviceRole::standalone) {
    return std::unexpected(
        CoreError::validation("This till is already set up; reset it before pairing it with a branch master"));
  }

  const CoreConfig& config = app.config();
  // There is no credential yet, so this link is anonymous; the typed fingerprint still decides
  // which certificate may receive the code.
  auto anonymous = connect_branch_master(master.base_url, pin, std::nullopt, config.profile, link_options(app));
  if (!anonymous) return std::unexpected(core_error_from_erp(anonymous.error()));
  JsonValue request = pair_request(app, pairing_code, device.device_id, name);
  if (config.profile.product_device_type) request.set("device_type", JsonValue(*config.profile.product_device_type));
  TRY_ASSIGN(const JsonValue answer,
             from_hub(anonymous->link.call("hub.pair", request), *anonymous->verifier, master.address));
  // Known only once a call has made the handshake. This full value is what gets pinned and stored,
  // since the typed one may be shortened.
  const std::optional<std::string> seen = anonymous->verifier->seen_fingerprint();
  if (!seen) return std::unexpected(CoreError::database("the master's certificate was not checked"));
  // The last early return. Once a credential is held, a failure to store it and a failure in
  // finish_pairing both end up in `linked`, so that either one gives the credential back.
  TRY_ASSIGN(const ApiCredential credential, require_issued_credential(answer));
  std::string hub_name = hub_answer_text(answer, "hub_name").value_or(master.address);
  std::optional<std::string> erp_url = hub_answer_text(answer, "erp_url");

  SecretStore& store = *config.secret_store;
  const Result<void> kept = app.credential_task([&]() -> Result<void> {
    // Secrets are filed by server URL: one under a different earlier URL is deleted, one under the
    // same URL is overwritten by the next step. If the deletion fails, the new secret is not
    // written and `kept` carries the error.
    if (device.server_url && *device.server_url != master.base_url) TRY(store.delete_secret(*device.server_url));
    return store.set_secret(master.base_url, join_api_token(credential));
  });
  Result<ErpClient> linked =
      kept ? finish_pairing(app, master, *seen, credential, std::move(hub_name), std::move(erp_url), name)
           : Result<ErpClient>(std::unexpected(kept.error()));
  if (!linked) {
    give_back_credential(app, master, *seen, credential);
    return std::unexpected(std::move(linked.error()));
  }
  log_info("paired with the branch master", {{"hub", master.address}});
  return after_link_change(app, std::move(*linked));
}

Result<void> repair_hub_link(PosApp& app, std::string_view code) {
  TRY_ASSIGN(const std::string repair_code, parse_pairing_code(code));
  // Both values come from one database task, so the checks below judge a single reading.
  struct Read {
    std::optional<DeviceProfile> device;
    bool revoked = false;
  };
  TRY_ASSIGN(const Read read, app.db_task([](Connection& connection) -> Result<Read> {
    Read stored;
    TRY_ASSIGN(stored.device, load_device_profile(connection));
    TRY_ASSIGN(stored.revoked, terminal_revoked(connection));
    return stored;
  }));
  const std::optional<DeviceProfile>& device = read.device;
  if (!device || device->role != DeviceRole::terminal || !registered_device(*device)) {
    return std::unexpected(CoreError::validation(std::string(kNotPaired)));
  }
  // Turns away a terminal the master still accepts, before its working secret could be replaced.
  if (!read.revoked) {
    return std::unexpected(CoreError::validation("This till has not been removed from the branch master"));
  }
  // Past this check the three optionals may be dereferenced.
  if (!filled(device->server_url) || !filled(device->hub_address) || !filled(device->hub_fingerprint)) {
    return std::unexpected(CoreError::validation(std::string(kNotPaired)));
  }
  const std::string& hub_url = *device->server_url;
  const std::string& hub_address = *device->hub_address;
  const std::string& fingerprint = *device->hub_fingerprint;

  SecretStore& store = *app.config().secret_store;
  TRY_ASSIGN(const std::optional<ApiCredential> old,
             app.credential_task([&] { return stored_credential(store, *device); }));
  // The old id and secret travel in the request to show which till is coming back, so without them
  // just a new pairing is left.
  if (!old) {
    return std::unexpected(
        CoreError::validation("This till no longer holds its branch token; reset it and pair it as a new till"));
  }

  const CoreConfig& config = app.config();
  auto anonymous = connect_branch_master(hub_url, fingerprint, std::nullopt, config.profile, link_options(app));
  if (!anonymous) return std::unexpected(core_error_from_erp(anonymous.error()));
  JsonValue request = pair_request(app, repair_code, device->device_id, device->device_name.value_or(""));
  request.set("repair", JsonValue(true));
  request.set("terminal_id", JsonValue(old->key));
  request.set("terminal_secret", JsonValue(old->secret));
  TRY_ASSIGN(const JsonValue answer,
             from_hub(anonymous->link.call("hub.pair", request), *anonymous->verifier, hub_address));
  TRY_ASSIGN(const ApiCredential credential, require_issued_credential(answer));

  // The old secret is dead once the master answered: the new one is kept
  // before anything else can fail.
  TRY(app.credential_task([&] { return store.set_secret(hub_url, join_api_token(credential)); }));
  // Unlike in pair_with_hub, a failure from here on keeps the new secret and does not tell the
  // master that the till left. Registration and bootstrap are not repeated, as the till returns
  // under its old id.
  auto connected = connect_branch_master(hub_url, fingerprint, credential, config.profile, link_options(app));
  if (!connected) return std::unexpected(core_error_from_erp(connected.error()));
  const Instant now = app.clock().now();
  TRY(app.db_task([&](Connection& connection) { return save_terminal_repaired(connection, now); }));
  app.clear_auth_required();
  log_info("the branch master took this till back", {{"hub", hub_address}});
  return after_link_change(app, std::move(connected->link));
}

void tell_hub_unpaired(PosApp& app, const DeviceProfile& device) {
  // Without a live link the master is not contacted, even if the stored profile would be enough to
  // reach it.
  if (!app.erp_link()) return;
  if (!filled(device.server_url) || !filled(device.hub_fingerprint)) return;
  SecretStore& store = *app.config().secret_store;
  // The token is read here, so this has to run before a reset deletes it from the store.
  const auto credential = app.credential_task([&] { return stored_credential(store, device); });
  // The outer check catches a store that failed, the inner one a working store without a token;
  // both end the same way.
  if (!credential || !*credential) {
    log_info("the branch master was not told of the unpairing: this till holds no branch token");
    return;
  }
  unpair_at(app, *device.server_url, *device.hub_fingerprint, **credential);
}

}  // namespace pos
