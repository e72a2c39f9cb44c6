/*
 * Routes the requests of tills to the branch database, the back office or the push channel. Event
 * polls and extension commands leave first; the others pass the device role, the credentials and,
 * before the method table, the device right. Calls to the back office are returned as deferred
 * callables that own their data, since they run after the request's references are gone. Pushed
 * events go through the intake, which lets requests waiting at the same time share one
 * transaction; each stays on its caller's stack until its outcome is set under the intake's mutex.
 */
#include "pos-core/src/hub/services/service.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/app/outbox_counts.hpp"
#include "pos-core/src/app/runtime/blocking_pool.hpp"
#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/hub/client/status.hpp"
#include "pos-core/src/hub/push/extension_channel.hpp"
#include "pos-core/src/hub/push/push.hpp"
#include "pos-core/src/hub/services/documents.hpp"
#include "pos-core/src/hub/services/ingest.hpp"
#include "pos-core/src/hub/services/pairing.hpp"
#include "pos-core/src/hub/services/terminals.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/payment_terminal/tokens.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/branch/branch_terminal_bootstrap.hpp"
#include "pos-core/src/repo/branch/hub_relay_log.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/src/sync/hub_bootstrap.hpp"

namespace pos {

namespace {

// Open to a device no manager has confirmed yet. "sync.push_batch" is not among them, so where
// device types are checked such a device can set itself up but not push.
constexpr std::array<std::string_view, 6> kSetupMethods = {
    "sync.get_sync_capabilities", "device.register_device", "device.get_bootstrap",
    "sync.pull_changes",          "hub.heartbeat",          "hub.invoice_status"};
// Reached only after the methods answered here and the document methods have declined the name.
constexpr std::array<std::string_view, 4> kForwardedMethods = {"credit.get_status", "credit.get_invoice_outstanding",
                                                               "loyalty.get_details", "fawtara.get_status"};
// Not a method a till calls, but a right asked of the profile in the same way as one.
constexpr std::string_view kPaymentSecretsRight = "payment_terminal_secrets";
// 50 events pass; 51 refuse the whole batch before any of them is recorded.
constexpr std::size_t kBatchLimit = 50;
constexpr std::uint32_t kPullLimit = 1000;
constexpr std::uint32_t kDefaultPullLimit = 500;
constexpr std::size_t kDeviceNameLimit = 64;
constexpr std::int64_t kEventsWaitLimit = 15;
constexpr std::uint32_t kEventsLimit = 500;

// Turns a typed result into the dispatcher's outcome; `T` can be whatever a JsonValue can be built
// from.
template <class T>
HubMethodOutcome outcome_of(HubResult<T> result) {
  if (!result) return std::move(result).error();
  return JsonValue(std::move(*result));
}

// Core errors are not hub replies, so they are mapped first; this is the counterpart of
// `outcome_of` for results that come straight from the core.
HubMethodOutcome core_outcome(Result<JsonValue> result) {
  if (!result) return hub_error_reply(result.error());
  return std::move(*result);
}

// Empty is what `peer_text` gives for an unspecified address and means no peer. The view points
// into the argument, which must outlive it.
std::optional<std::string_view> peer_of(const std::string& peer) {
  return peer.empty() ? std::nullopt : std::optional<std::string_view>(peer);
}

// Null when no terminal access is configured, which switches off the checks by device type
// throughout.
const AppProfile* app_profile(const PosApp& app) { return app.config().extensions.terminal_access.get(); }

// The extension whose prefix the method goes on past, in registration order.
std::shared_ptr<const HubExtension> extension_for(const PosApp& app, std::string_view method) {
  for (const auto& extension : app.registry().hub_extensions) {
    const std::string_view prefix = extension->method_prefix();
    // The method must be longer than the prefix: with the prefix "x.", "x.y" belongs to the
    // extension, but a bare "x." names no command.
    if (!prefix.empty() && method.size() > prefix.size() && method.starts_with(prefix)) return extension;
  }
  return nullptr;
}

// The method less its prefix: the core's callers already come without it.
std::string_view method_rest(const HubServerConfig& config, std::string_view method) {
  // The first matching prefix is cut, so with "x." the method "x.y" gives "y"; a method without a
  // known prefix comes back unchanged.
  for (const auto& prefix : config.extension_method_prefixes) {
    if (!prefix.empty() && method.starts_with(prefix)) return method.substr(prefix.size());
  }
  return method;
}

// ---- "hub.events" ----------------------------------------------------------

HubResult<HubEventsQuery> read_events_query(const JsonValue& params) {
  HubEventsQuery query;
  const JsonValue* ext = params.find("ext");
  if (ext == nullptr || !ext->is_string()) return std::unexpected(hub_validation_error("ext is required"));
  query.ext = ext->as_string();
  // An integer is kept as its written digits, so it is not bound to a 64-bit range here. Other
  // types are ignored and leave the query without a position.
  if (const JsonValue* after = params.find("after")) {
    if (after->is_string()) {
      query.after = after->as_string();
    } else if (after->is_integer()) {
      query.after = std::string(after->number_literal());
    }
  }
  // Stricter than the other optional members: one topic that is not a text refuses the query. A
  // missing list stays unset, which is distinct from an empty one.
  if (const JsonValue* topics = params.find("topics")) {
    if (!topics->is_array()) return std::unexpected(hub_validation_error("topics are strings"));
    std::vector<std::string> names;
    for (const JsonValue& topic : topics->items()) {
      if (!topic.is_string()) return std::unexpected(hub_validation_error("topics are strings"));
      names.push_back(topic.as_string());
    }
    query.topics = std::move(names);
  }
  if (const JsonValue* wait = params.find("wait"); wait != nullptr && wait->is_integer()) {
    // A wait of 60 becomes 15 seconds. A negative or fractional one is ignored and the query keeps
    // its default.
    if (const auto seconds = wait->as_uint64()) {
      query.wait = std::chrono::seconds(std::min<std::uint64_t>(*seconds, kEventsWaitLimit));
    }
  }
  if (const JsonValue* limit = params.find("limit"); limit != nullptr && limit->is_integer()) {
    if (const auto count = limit->as_uint64()) {
      // Clamped, not refused: 0 becomes 1 and 9999 becomes 500.
      query.limit = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*count, 1, kEventsLimit));
    }
  }
  return query;
}

// ---- the sync methods ------------------------------------------------------

struct MethodContext {
  // Only references, valid while the dispatcher's call lasts. Work that runs later must copy what
  // it needs from them.
  const HubDispatcher& hub;
  PosApp& app;
  const HubMethodCall& call;
  const HubTerminalCaller& caller;
  Instant now;
};

// Answered from the stored terminal without asking the back office, which already registered the
// device when it was paired. Only the name can change. A missing device id is refused like a
// foreign one.
HubMethodOutcome register_device(const MethodContext& m) {
  if (check_device_param(m.call.body, m.caller) != DeviceParam::same) {
    return hub_permission_error("A till can only register its own device");
  }
  // The job runs only for a name that differs from the stored one, so repeating a registration
  // writes nothing.
  if (const auto name = param_text(m.call.body, "device_name"); name && *name != m.caller.name) {
    auto cleaned = required_text(*name, kDeviceNameLimit, "Device name");
    if (!cleaned) return hub_error_reply(cleaned.error());
    auto renamed = m.app.db_task(
        [&](Connection& connection) { return rename_hub_terminal(connection, m.caller.terminal_id, *cleaned, m.now); });
    if (!renamed) return hub_error_reply(renamed.error());
  }
  JsonValue answer = JsonValue::object();
  answer.set("device_id", JsonValue(m.caller.device_id));
  answer.set("device_short", json_or_null(m.caller.device_short));
  answer.set("offline_prefix", json_or_null(m.caller.offline_prefix));
  answer.set("pos_profile", json_or_null(m.caller.pos_profile));
  return answer;
}

// The caller's profile as the back office gives it, a kept copy standing in
// while it is fresh or while the back office cannot be reached.
HubResult<JsonValue> terminal_bootstrap(const MethodContext& m, std::chrono::nanoseconds freshness) {
  // The job ends before the back office is called, so no connection is held during the network
  // wait.
  auto kept =
      m.app.db_task([&](Connection& connection) { return load_terminal_bootstrap(connection, m.caller.device_id); });
  if (!kept) return std::unexpected(hub_error_reply(kept.error()));
  if (*kept) {
    // With a freshness of 60 seconds, a copy fetched at 10:00:00 is used up to 10:00:59.999 and
    // fetched again from 10:01:00. A time that cannot be parsed counts as stale.
    const auto fetched = parse_utc_millis((*kept)->fetched_at);
    if (fetched && *fetched + freshness > m.now) return (*kept)->bootstrap;
  }
  auto fetched = hub_fetch_bootstrap(m.app, m.caller.device_id);
  if (fetched) return std::move(*fetched);
  // A failed fetch falls back to the kept copy however old it is; the error reaches the till only
  // when there is no copy at all.
  if (*kept) {
    log_info(fmt::format("till's bootstrap from the kept copy: {}", erp_error_text(fetched.error())));
    return (*kept)->bootstrap;
  }
  if (fetched.error().kind == ErpErrorKind::offline || fetched.error().kind == ErpErrorKind::timeout) {
    return std::unexpected(
        hub_unavailable_error("The branch master cannot reach tovira erp for this till's POS Profile yet"));
  }
  return std::unexpected(hub_error_from_erp(fetched.error()));
}

// The master's own profile, named for the caller.
HubResult<JsonValue> master_bootstrap(const MethodContext& m) {
  auto text = m.app.db_task([](Connection& connection) { return cached_profile_json(connection); });
  if (!text) return std::unexpected(hub_error_reply(text.error()));
  std::optional<JsonValue> profile;
  if (*text) {
    // Cached text that does not parse, or is not an object, is treated as if no profile had been
    // downloaded.
    if (auto parsed = parse_json(**text); parsed && parsed->is_object()) profile = std::move(*parsed);
  }
  if (!profile) {
    return std::unexpected(hub_unavailable_error("The branch master has not downloaded the POS Profile yet"));
  }
  // Replaces any device section of the master's profile, so the till finds its own identity there.
  JsonValue device = JsonValue::object();
  device.set("device_id", JsonValue(m.caller.device_id));
  device.set("device_short", json_or_null(m.caller.device_short));
  device.set("pos_profile", json_or_null(m.caller.pos_profile));
  profile->set("device", std::move(device));
  return std::move(*profile);
}

HubMethodOutcome get_bootstrap(const MethodContext& m) {
  // A missing device id is accepted here, unlike for registering and pushing; only another
  // device's id is refused.
  if (check_device_param(m.call.body, m.caller) == DeviceParam::different) {
    return hub_permission_error("Bootstrap of another device");
  }
  // The check returns an error when the right is missing, so an empty result means the secrets may
  // be included.
  const bool with_secrets = !check_device_right(app_profile(m.app), m.caller, kPaymentSecretsRight);
  // A configured freshness selects the till's own profile from the back office; without it each
  // till gets the master's.
  const auto& freshness = m.app.config().extensions.branch_duration;
  HubResult<JsonValue> answer = freshness ? terminal_bootstrap(m, *freshness) : master_bootstrap(m);
  if (!answer) return std::move(answer).error();
  // Set after the profile is loaded, so that a kept copy also carries the time of this request.
  answer->set("server_time", JsonValue(format_utc_millis(m.now)));
  if (!with_secrets) return std::move(*answer);
  SecretStore& secrets = *m.app.config().secret_store;
  // The tokens are filled into this answer only, after the right was checked above; devices
  // without it have already been answered.
  auto filled = m.app.credential_task([&] { return restore_terminal_tokens(std::move(*answer), secrets); });
  if (!filled) return hub_error_reply(filled.error());
  return std::move(*filled);
}

// From the start: none. "Invalid cursor" for what cannot be a cursor.
HubResult<std::optional<std::int64_t>> read_cursor(const JsonValue& params) {
  const JsonValue* cursor = params.find("cursor");
  if (cursor == nullptr || cursor->is_null()) return std::nullopt;
  // A number that is a fraction, too large or below 1 reads from the start and is not refused.
  if (cursor->is_number()) {
    if (!cursor->is_integer()) return std::nullopt;
    const auto value = cursor->as_int64();
    if (!value || *value < 1) return std::nullopt;
    return *value;
  }
  if (cursor->is_string()) {
    const std::string_view text = trim(cursor->as_string());
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    // The whole text has to be one number: "12" gives 12, while "12a" and digits past the 64-bit
    // range are refused. "0" parses, but means from the start.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
      return std::unexpected(hub_validation_error("Invalid cursor"));
    }
    if (value < 1) return std::nullopt;
    return value;
  }
  return std::unexpected(hub_validation_error("Invalid cursor"));
}

// A missing, negative or non-integer limit gives 500; 0 is raised to 1 and 5000 lowered to 1000.
std::uint32_t read_pull_limit(const JsonValue& params) {
  const JsonValue* limit = params.find("limit");
  if (limit == nullptr || !limit->is_integer()) return kDefaultPullLimit;
  const auto count = limit->as_uint64();
  if (!count) return kDefaultPullLimit;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*count, 1, kPullLimit));
}

// Only entities registered for pulling can be read, so a till cannot ask for other names in the
// relay log.
bool relays_entity(const PosApp& app, std::string_view entity) {
  return std::ranges::any_of(app.registry().pull_entities,
                             [&](const PullEntity& pulled) { return pulled.name == entity; });
}

HubMethodOutcome pull_changes(const MethodContext& m) {
  const auto entity = param_text(m.call.body, "entity");
  if (!entity) return hub_validation_error("entity is required");
  if (!relays_entity(m.app, *entity)) return hub_validation_error(fmt::format("Unknown entity {}", *entity));
  auto cursor = read_cursor(m.call.body);
  if (!cursor) return std::move(cursor).error();
  const std::uint32_t limit = read_pull_limit(m.call.body);
  auto rows = m.app.db_task(
      [&](Connection& connection) { return relay_log_page(connection, *entity, cursor->value_or(0), limit); });
  if (!rows) return hub_error_reply(rows.error());
  JsonValue records = JsonValue::array();
  JsonValue tombstones = JsonValue::array();
  // Rows beyond the limit are not sent; they only show that more is waiting. With a limit of 2 and
  // rows 5, 6 and 7, the first two are sent, `has_more` is true and the next cursor is "6".
  const std::size_t used = std::min<std::size_t>(rows->size(), limit);
  for (std::size_t i = 0; i < used; ++i) {
    const RelayEntry& row = (*rows)[i];
    // A row without a record, or marked as a tombstone, tells the till just the name to remove.
    if (!row.record_json || row.tombstone) {
      tombstones.push_back(JsonValue(row.name));
      continue;
    }
    auto record = parse_json(*row.record_json);
    // One unreadable record fails the page. Skipping it would move the cursor past it, and the
    // till would never learn of the gap.
    if (!record) return hub_internal_error(record.error().text());
    records.push_back(std::move(*record));
  }
  // An empty page returns the cursor that came in, so a till that is up to date keeps its place;
  // at the very start it stays null.
  JsonValue next = cursor->has_value() ? JsonValue(std::to_string(**cursor)) : JsonValue();
  // Taken from the last row sent, not the last one read, or the next pull would skip the row held
  // back. Sent as text, which `read_cursor` accepts.
  if (used > 0) next = JsonValue(std::to_string((*rows)[used - 1].seq));
  JsonValue answer = JsonValue::object();
  answer.set("entity", JsonValue(*entity));
  answer.set("has_more", JsonValue(rows->size() > limit));
  answer.set("next_cursor", std::move(next));
  answer.set("records", std::move(records));
  answer.set("server_time", JsonValue(format_utc_millis(m.now)));
  answer.set("tombstones", std::move(tombstones));
  // Only a device a manager confirmed learns the key the PINs are sealed under.
  const bool confirmed = app_profile(m.app) == nullptr || m.caller.confirmed_type.has_value();
  if (*entity == "cashier" && confirmed && m.hub.session != nullptr) {
    // Without a key the field is left out and the cashiers are still delivered.
    if (const auto key = m.hub.session->pin_key(m.app)) answer.set("pin_seal_key", JsonValue(lower_hex(key->bytes())));
  }
  return answer;
}

// The device id is required and must be the caller's. Refusals of single events come back among
// the answers, whereas an error here means that the request as a whole failed.
HubMethodOutcome push_batch(const MethodContext& m) {
  if (check_device_param(m.call.body, m.caller) != DeviceParam::same) {
    return hub_permission_error("A till can only push its own documents");
  }
  const JsonValue* events = m.call.body.find("events");
  if (events == nullptr || !events->is_array()) return hub_validation_error("events are required");
  if (events->items().size() > kBatchLimit) {
    return hub_validation_error(fmt::format("At most {} events per batch", kBatchLimit));
  }
  // Blocks until the group this request joined has been recorded or has failed.
  auto ingested = m.hub.intake->ingest(m.app, m.caller, events->items(), app_profile(m.app), m.now);
  if (!ingested) return hub_error_reply(ingested.error());
  JsonValue answers = JsonValue::array();
  for (IngestedEvent& event : ingested->answers) answers.push_back(std::move(event.answer));
  if (!ingested->answers.empty()) {
    log_event(LogLevel::debug, "branch push",
              {{"terminal", m.caller.terminal_id},
               {"events", std::to_string(ingested->answers.size())},
               {"items", std::to_string(ingested->item_codes.size())}});
  }
  return answers;
}

HubMethodOutcome heartbeat(const MethodContext& m) {
  // Stays empty when the till sends no integer, which keeps an unknown backlog apart from a
  // backlog of zero.
  std::optional<std::int64_t> pending;
  if (const JsonValue* given = m.call.body.find("pending"); given != nullptr && given->is_integer()) {
    // Past the 64-bit range a count is as good as unknown.
    pending = given->as_int64();
    // A negative number beyond the 64-bit range is still known to be below zero, so it counts as
    // none: "-99999999999999999999" gives 0, the same digits without the sign stay unknown.
    if (!pending && given->number_literal().starts_with('-')) pending = 0;
  }
  // The device list is meant for branches only and, where device types are checked, for confirmed
  // devices.
  const bool with_devices =
      m.app.registry().branch && (app_profile(m.app) == nullptr || m.caller.confirmed_type.has_value());
  auto beat = m.app.db_task([&](Connection& connection) {
    return record_terminal_heartbeat(connection, m.caller.terminal_id, pending, m.now, with_devices);
  });
  if (!beat) return hub_error_reply(beat.error());
  refresh_hub_status(m.app);
  JsonValue answer = JsonValue::object();
  answer.set("relay_seq", JsonValue(beat->relay_seq));
  answer.set("server_time", JsonValue(format_utc_millis(m.now)));
  // Left out, not sent empty, when the list was not asked for.
  if (beat->devices) {
    JsonValue devices = JsonValue::array();
    for (const BranchDevice& device : *beat->devices) {
      JsonValue entry = JsonValue::object();
      entry.set("device_id", JsonValue(device.device_id));
      entry.set("is_master", JsonValue(device.is_master));
      entry.set("name", JsonValue(device.name));
      devices.push_back(std::move(entry));
    }
    answer.set("devices", std::move(devices));
  }
  return answer;
}

// The method table of an authenticated till, after its device right.
std::optional<HubMethodOutcome> answer_method(const MethodContext& m, std::string_view method) {
  if (method == "sync.get_sync_capabilities") {
    return core_outcome(hub_capabilities(m.app, m.app.env().app_version, m.now));
  }
  if (method == "device.register_device") return register_device(m);
  if (method == "device.get_bootstrap") return get_bootstrap(m);
  if (method == "sync.pull_changes") return pull_changes(m);
  if (method == "sync.push_batch") return push_batch(m);
  if (method == "hub.heartbeat") return heartbeat(m);
  const HubDocumentCall document{
      .app = m.app, .method = method, .params = m.call.body, .caller = m.caller, .now = m.now};
  // Nothing returned means that the name is no document method, so the search goes on; a refusal
  // by one is an answer and ends it.
  if (auto answered = answer_document_method(document)) return answered;
  if (std::ranges::find(kForwardedMethods, method) != kForwardedMethods.end()) {
    return forward_to_erp(m.app, m.call.method, m.call.body, m.caller);
  }
  // The dispatcher turns this into its not-found reply.
  return std::nullopt;
}

}  // namespace

bool is_setup_method(std::string_view method) {
  return std::ranges::find(kSetupMethods, method) != kSetupMethods.end();
}

// An empty result means allowed. Without a profile everything is; with one, setup methods pass
// first, so an unconfirmed till may send "hub.heartbeat" but gets the unavailable error for
// "sync.push_batch".
std::optional<HubError> check_device_right(const AppProfile* profile, const HubTerminalCaller& caller,
                                           std::string_view method) {
  if (profile == nullptr || is_setup_method(method)) return std::nullopt;
  if (!caller.confirmed_type) {
    return hub_unavailable_error(
        "A manager has not confirmed this device on the branch master yet; it can only set itself up until then");
  }
  // The confirmed type decides, not the one the device claimed when it was paired.
  if (profile->may_call(*caller.confirmed_type, method)) return std::nullopt;
  return hub_device_kind_error(
      fmt::format("A {} device may not do this on the branch master ({})", *caller.confirmed_type, method));
}

// Values of another type count as missing, and so does every name when the parameters are no
// object. The text is not trimmed; callers do that where it matters.
std::optional<std::string> param_text(const JsonValue& params, std::string_view name) {
  const JsonValue* value = params.is_object() ? params.find(name) : nullptr;
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

// Absent is kept apart from different because the methods treat it differently. A blank text
// counts as given and is compared like any other id.
DeviceParam check_device_param(const JsonValue& params, const HubTerminalCaller& caller) {
  const auto given = param_text(params, "device_id");
  if (!given) return DeviceParam::absent;
  return equals_ignoring_ascii_case(trim(*given), trim(caller.device_id)) ? DeviceParam::same : DeviceParam::different;
}

// Names already carrying the core's or an extension's prefix stay as they are; with a core prefix
// "a.b.", "sync.x" becomes "a.b.sync.x".
std::string erp_method_path(const HubServerConfig& config, std::string_view method) {
  if (method.starts_with(config.core_method_prefix)) return std::string(method);
  for (const auto& prefix : config.extension_method_prefixes) {
    if (!prefix.empty() && method.starts_with(prefix)) return std::string(method);
  }
  return config.core_method_prefix + std::string(method);
}

HubResult<ErpClient> require_erp_link(const PosApp& app) {
  auto link = app.erp_link();
  if (!link) return std::unexpected(hub_unavailable_error("The branch master is not connected to tovira erp"));
  return std::move(*link);
}

// A missing link is reported at once, but the call itself is made only when the returned object is
// run.
HubMethodOutcome forward_to_erp(PosApp& app, std::string_view method, const JsonValue& params,
                                const HubTerminalCaller& caller) {
  auto link = require_erp_link(app);
  if (!link) return std::move(link).error();
  // Copied because it is changed and outlives this call; parameters that are no object are
  // replaced by an empty one.
  JsonValue forwarded = params.is_object() ? params : JsonValue::object();
  // Overwrites whatever id was sent, so the back office sees the authenticated till.
  forwarded.set("device_id", JsonValue(caller.device_id));
  return std::make_shared<HubForwardedCall>(
      [link = std::move(*link), method = std::string(method), forwarded = std::move(forwarded)]() -> HubMethodOutcome {
        auto answer = link.call(method, forwarded);
        if (!answer) return hub_error_from_erp(answer.error());
        return std::move(*answer);
      });
}

HubMethodOutcome forward_raw_to_erp(PosApp& app, const HubMethodCall& call, const HubTerminalCaller& caller,
                                    bool update_check) {
  auto link = require_erp_link(app);
  if (!link) return std::move(link).error();
  std::vector<QueryPair> pairs;
  // The query wins over the body. From a body only text members are taken, since the pairs hold
  // nothing else.
  if (!call.query.empty()) {
    pairs = call.query;
  } else if (call.body.is_object()) {
    for (const auto& [name, value] : call.body.members()) {
      if (value.is_string()) pairs.emplace_back(name, value.as_string());
    }
  }
  // Pairs may repeat a name, so every sent `device_id` is removed before the authenticated one is
  // added; adding alone would leave two.
  std::erase_if(pairs, [](const QueryPair& pair) { return pair.first == "device_id"; });
  pairs.emplace_back("device_id", caller.device_id);
  // Set for the update check alone, so other raw replies are relayed without their body being
  // parsed.
  const std::optional<std::string> host = update_check ? call.host : std::nullopt;
  return std::make_shared<HubForwardedCall>(
      [link = std::move(*link), method = call.method, pairs = std::move(pairs), host]() -> HubMethodOutcome {
        auto raw = link.get_raw(method, pairs);
        if (!raw) return hub_error_from_erp(raw.error());
        // The body is touched only if it is a successful JSON object whose url contains a method
        // path; in other cases it goes on as received.
        if (host && raw->status == 200) {
          if (auto body = parse_json(raw->body); body && body->is_object()) {
            const JsonValue* url = body->find("url");
            if (url != nullptr && url->is_string()) {
              if (const auto at = find_method_path(url->as_string())) {
                // Keeps the url from the method path on and puts this call's host before it, so
                // the download also goes through the branch master.
                const std::string moved = "https://" + *host + url->as_string().substr(*at);
                body->set("url", JsonValue(moved));
                raw->body = write_json(*body);
              }
            }
          }
        }
        // Error statuses from the back office are relayed in the same way, with their body and
        // headers.
        return RelayedReply{.status = raw->status,
                            .body = std::move(raw->body),
                            .content_type = std::move(raw->content_type),
                            .content_disposition = std::move(raw->content_disposition)};
      });
}

// The role and a terminal's or a screen's credentials, read in one read job,
// then the caller's sighting: a caller's road needs no second job for the
// role.
HubCallerCheck role_and_caller_check(const HubDispatcher& hub, PosApp& app,
                                     const std::optional<std::pair<std::string, std::string>>& token,
                                     const std::string& peer, Instant now) {
  // The callbacks hold `hub`, `token` and `peer` by reference, so these must outlive the returned
  // check. Inside, the role comes first: a PC that is no master says so before it judges any
  // credentials.
  return HubCallerCheck{.read = [&hub, &token](Connection& connection) -> HubResult<HubCaller> {
                          auto role = load_device_role(connection);
                          if (!role) return std::unexpected(hub_error_reply(role.error()));
                          if (*role != DeviceRole::hub)
                            return std::unexpected(hub_unavailable_error("This PC is not a branch master"));
                          if (!token) return std::unexpected(invalid_credentials_error());
                          return check_hub_credentials(connection, hub.terminals.get(), token->first, token->second);
                        },
                        .sighted =
                            [&app, &hub, &peer, now](const HubCaller& caller) {
                              return note_hub_sighting(app, hub.terminals.get(), caller, now, std::string_view(peer));
                            }};
}

std::string peer_text(const HubMethodCall& call) {
  return call.peer_ip.is_unspecified() ? std::string() : call.peer_ip.to_string();
}

// "hub.events": the role and the caller are checked in the push channel's
// own read job, which also subscribes and reads the first page. The query is
// refused only once the caller passed.
HubMethodOutcome poll_events(const HubDispatcher& hub, const HubMethodCall& call) {
  PosApp& app = *call.state;
  const auto token = call.authorization ? token_from_authorization(*call.authorization) : std::nullopt;
  const std::string peer = peer_text(call);
  const HubCallerCheck check = role_and_caller_check(hub, app, token, peer, app.clock().now());
  // Parsed before the check but not reported yet, because a good query is needed to start the
  // poll.
  auto query = read_events_query(call.body);
  if (!query) {
    // With a bad query no poll will run the check, so it is run here; wrong credentials are thus
    // reported ahead of the bad query.
    auto caller = run_hub_caller_check(app, check);
    if (!caller) return std::move(caller).error();
    return std::move(query).error();
  }
  return hub.push->poll_hub_events(*query, check, app);
}

// An extension's command, once no earlier step of the routing took the
// method: the role and the caller in one read job, then the channel.
HubMethodOutcome call_extension(const HubDispatcher& hub, const HubMethodCall& call, const HubExtension& extension) {
  PosApp& app = *call.state;
  const auto token = call.authorization ? token_from_authorization(*call.authorization) : std::nullopt;
  const std::string peer = peer_text(call);
  auto caller = run_hub_caller_check(app, role_and_caller_check(hub, app, token, peer, app.clock().now()));
  if (!caller) return std::move(caller).error();
  // Cutting the prefix is within bounds because `extension_for` matches only methods longer than
  // it.
  return outcome_of(hub.push->call_extension_method(
      extension, std::string_view(call.method).substr(extension.method_prefix().size()), call.body, *caller, app));
}

HubMethodOutcome dispatch_hub_request(const HubDispatcher& hub, HubMethodCall call) {
  PosApp& app = *call.state;
  // An extension whose prefix covers this name takes it instead, further down.
  if (hub.push && call.method == "hub.events" && !extension_for(app, call.method)) return poll_events(hub, call);
  // 0 is the update check, whose url is rewritten; other values below 2 are relayed raw and
  // unchanged; from 2 on the method is no update.
  const int update = match_update_method(hub.config, method_rest(hub.config, call.method));
  // "hub.info" and "hub.pair" are kept out, so no extension prefix can take them over. This comes
  // before the role job below because the extension road reads the role itself.
  if (hub.push && update >= 2 && call.method != "hub.info" && call.method != "hub.pair") {
    if (const auto extension = extension_for(app, call.method)) return call_extension(hub, call, *extension);
  }
  auto role = app.db_read_task([](Connection& connection) { return load_device_role(connection); });
  if (!role) return hub_error_reply(role.error());
  if (*role != DeviceRole::hub) return hub_unavailable_error("This PC is not a branch master");

  const std::string method = call.method;
  // This and pairing are answered before any credentials are asked for, as a joining device has
  // none yet.
  if (method == "hub.info") return core_outcome(hub_information(app, app.env().app_version));
  if (method == "hub.pair") {
    auto paired = pair_terminal(app, call.body);
    if (paired) refresh_hub_status(app);
    return outcome_of(std::move(paired));
  }

  const std::string peer = peer_text(call);
  const auto authenticate = [&]() -> HubResult<HubTerminalCaller> {
    // Without a terminal service no credentials can be valid, so the till gets the same reply as
    // for wrong ones.
    if (!hub.terminals) return std::unexpected(invalid_credentials_error());
    return authenticate_terminal(app, *hub.terminals, call.authorization, peer_of(peer));
  };

  // Updates need valid credentials but no device right, so a till still waiting for confirmation
  // can fetch them.
  if (update < 2) {
    auto caller = authenticate();
    if (!caller) return std::move(caller).error();
    return forward_raw_to_erp(app, call, *caller, update == 0);
  }

  auto caller = authenticate();
  if (!caller) return std::move(caller).error();
  const Instant now = app.clock().now();
  // Handled before the device right, so an unconfirmed till can leave the branch too.
  if (method == "hub.unpair") {
    auto unpaired = app.db_task([&](Connection& connection) {
      return unpair_terminal(connection, caller->terminal_id, caller->device_id, now);
    });
    if (!unpaired) return hub_error_reply(unpaired.error());
    refresh_hub_status(app);
    JsonValue ok = JsonValue::object();
    ok.set("ok", JsonValue(true));
    return ok;
  }
  if (method == "auth.login")
    return hub_permission_error("Tills of a branch sign in by pairing with the branch master");
  if (auto refused = check_device_right(app_profile(app), *caller, method)) return std::move(*refused);
  const MethodContext context{.hub = hub, .app = app, .call = call, .caller = *caller, .now = now};
  if (auto answered = answer_method(context, method)) return std::move(*answered);
  return hub_not_found_error(fmt::format("Failed to get method for command {}", erp_method_path(hub.config, method)));
}

// A request, with what the group's job left for it.
struct TillEventIntake::Waiting {
  // Lives on the stack of the request's `ingest` call and is queued by pointer, so that call may
  // not return while it is queued or being recorded.
  IntakeRequest request;
  std::optional<Result<IngestOutcome>> outcome{};
  std::condition_variable woken{};
};

// A till's events checked first, then queued. A request that finds no job
// waiting for the writer starts one at once; that job records the group:
// every request queued when it holds the writer, its own among them. From
// then on the next request that comes starts the next job, which waits for
// the writer behind this one. Each recorded group's transaction ends with
// what follows a recorded change: the outbox counted, the push events stored
// counted toward the prune, and the newest push event read. Once the job is
// over the counts are shown, the sync is woken and the waiting streams hear
// of the change (a group that answered no event leaves them as they were),
// and each request gets its outcome.
Result<IngestOutcome> TillEventIntake::ingest(PosApp& app, const HubTerminalCaller& till,
                                              std::span<const JsonValue> events, const AppProfile* profile,
                                              Instant now) {
  // The queued request points at this and at `prepared`, so both stay in this frame until the
  // outcome is there.
  const IngestCaller caller{.terminal_id = till.terminal_id,
                            .device_id = till.device_id,
                            .name = till.name,
                            .device_short = till.device_short,
                            .confirmed_type = till.confirmed_type};
  // Done before the lock is taken, so tills prepare their events side by side and hold up neither
  // the queue nor the writer.
  const std::vector<PreparedEvent> prepared = prepare_terminal_events(events, app.registry());
  Waiting mine{.request = {.events = prepared, .caller = &caller, .profile = profile, .now = now}};
  {
    std::unique_lock lock(mutex_);
    waiting_.push_back(&mine);
    // True while a job has been started that has not taken its group yet. If A starts one and B
    // and C arrive while it waits for the writer, all three share a transaction; D, coming after
    // the group was taken, starts the next.
    if (gathering_) {
      // The condition guards against waking without a reason: only a stored outcome ends the wait.
      mine.woken.wait(lock, [&] { return mine.outcome.has_value(); });
      return std::move(*mine.outcome);
    }
    // Set under the same lock that queued the request, so two arriving together cannot both start
    // a job.
    gathering_ = true;
  }
  // The job runs on this thread, which waits for it either way: with the
  // requests of the pool's own threads waiting on it, it must need none.
  const BlockingThread may_block;
  record_group(app);
  // Read without the lock: `record_group` ran on this thread and has already set this request's
  // outcome.
  return std::move(*mine.outcome);
}

void TillEventIntake::record_group(PosApp& app) {
  std::vector<Waiting*> group;
  // Filled inside the transaction but shown only after it is over. It stays empty when the group
  // recorded nothing.
  std::optional<ReadOutboxCounts> counts;
  std::optional<std::int64_t> newest;
  const BeforeEventCommit before_commit = [&](Connection& connection) {
    counts = read_outbox_counts(connection);
    // The group cannot be empty here, since this runs only after one of its events was recorded.
    maybe_prune_push_events(app, connection, group.front()->request.now);
    if (auto seq = newest_push_seq(connection)) {
      newest = *seq;
    } else {
      // The streams still wake at their next tick or publication.
      log_warn(fmt::format("push sequence not read: {}", seq.error().message));
    }
  };
  // The caller must hold `mutex_`. Emptying the queue and clearing the flag belong together: were
  // the flag left set, the next request would wait for a job that nobody starts.
  const auto take_group = [&] {
    group.assign(waiting_.begin(), waiting_.end());
    waiting_.clear();
    gathering_ = false;
  };
  auto ingested = app.db_task([&](Connection& connection) {
    {
      const std::lock_guard lock(mutex_);
      // Taken inside the job and not before it, so requests that arrive while it waits for the
      // writer still join.
      take_group();
    }
    // Built in the group's order, which lets the outcomes be matched by index below.
    std::vector<IntakeRequest> requests;
    requests.reserve(group.size());
    for (const Waiting* waiting : group) requests.push_back(waiting->request);
    return ingest_terminal_events(connection, requests, app.registry(), before_commit);
  });
  // A refusal is an answer too, so this can hold for a group that recorded nothing; the counts and
  // the sequence are then empty and are tested one by one.
  const bool answered = ingested && std::ranges::any_of(*ingested, [](const Result<IngestOutcome>& outcome) {
                          return outcome && !outcome->answers.empty();
                        });
  if (answered) {
    if (counts) show_outbox_counts(app, *counts);
    // After the job, so that whoever wakes up finds the recorded rows already committed.
    app.wake_sync();
    if (newest) app.push_watch()->raise(*newest);
  }
  const std::lock_guard lock(mutex_);
  // A job that never held the writer within its wait limit: the requests
  // queued for it give up with it, as their own jobs would have.
  if (group.empty()) take_group();
  for (std::size_t i = 0; i < group.size(); ++i) {
    // When the job failed as a whole every request gets the same error; otherwise each gets its
    // own, so one till's failure does not reach the others.
    group[i]->outcome = ingested ? std::move((*ingested)[i]) : Result<IngestOutcome>(std::unexpected(ingested.error()));
    // Told under the lock: once it sees its outcome the request is gone.
    group[i]->woken.notify_one();
  }
}

// Takes one event outside a batch but under the same right as "sync.push_batch", and through the
// same group recording.
HubResult<JsonValue> TillEventIntake::accept_event(PosApp& app, const HubTerminalCaller& till, const JsonValue& event) {
  const AppProfile* profile = app_profile(app);
  if (auto refused = check_device_right(profile, till, "sync.push_batch")) return std::unexpected(std::move(*refused));
  // The event is viewed in place as a list of one, not copied; that works because `ingest` returns
  // only after it is recorded or has failed.
  auto ingested = ingest(app, till, std::span(&event, 1), profile, app.clock().now());
  if (!ingested) return std::unexpected(hub_error_reply(ingested.error()));
  if (ingested->answers.empty()) return std::unexpected(hub_internal_error("The till's change was not recorded"));
  IngestedEvent& one = ingested->answers.front();
  // Added for this caller only: the batch answers leave out whether an event was already known.
  one.answer.set("recorded_before", JsonValue(one.recorded_before));
  return std::move(one.answer);
}

}  // namespace pos
