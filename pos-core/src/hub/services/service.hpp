#pragma once

// The branch master's answers to the method calls of its paired tills: who
// may call what, the calls answered from its own tables (sync, registration,
// bootstrap, pulls, pushes, heartbeats) and the ones it forwards to the back
// office with the caller's device id. Blocking; runs off the I/O threads.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/seams/terminal_access.hpp"
#include "pos-core/src/hub/push/extension_channel.hpp"
#include "pos-core/src/hub/server/channel.hpp"
#include "pos-core/src/hub/server/error.hpp"
#include "pos-core/src/hub/server/router.hpp"
#include "pos-core/src/hub/services/ingest.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

class Session;

// What "hub.events" asks of the push channel.
struct HubEventsQuery {
  std::string ext;
  std::optional<std::string> after;
  std::optional<std::vector<std::string>> topics;
  std::chrono::seconds wait{0};  // at most 15
  std::uint32_t limit = 500;     // 1..500
};

// The hub's push channel as the dispatcher uses it: extension methods, the
// events long poll and the raised push sequence after a till's push.
class HubPushChannel {
 public:
  virtual ~HubPushChannel() = default;
  // `rest` is the method less the extension's prefix.
  virtual HubResult<JsonValue> call_extension_method(const HubExtension& extension, std::string_view rest,
                                                     const JsonValue& params, const HubCaller& caller, PosApp& app) = 0;
  // The events after the cursor, or a poll parked up to `query.wait` for them;
  // `check` names the caller, inside the channel's database job.
  virtual HubMethodOutcome poll_hub_events(const HubEventsQuery& query, const HubCallerCheck& check, PosApp& app) = 0;
};

// The intake of a branch master's tills: a till's events recorded as its
// push. Requests that come while a job waits for the writer join it, and the
// job records all of them in one transaction, in the order they came; a
// request that finds no job waiting starts one at once, never waiting for
// others to join it. After each job the outbox counts are shown, the sync is
// woken and the push streams are told, once for the group.
//
// `accept_event` is what an extension's command records of the calling till
// through `HubCtx::accept_event`: the one event stored as a push of the till
// ("sync.push_batch" must be its right). The answer is the pushed event's,
// with "recorded_before" true when the hub had stored that event already.
class TillEventIntake final : public HubEventIntake {
 public:
  HubResult<JsonValue> accept_event(PosApp& app, const HubTerminalCaller& till, const JsonValue& event) override;

  // The answers to the till's events, in their order, or the failure of the
  // whole request. Blocking; never from a database job.
  Result<IngestOutcome> ingest(PosApp& app, const HubTerminalCaller& till, std::span<const JsonValue> events,
                               const AppProfile* profile, Instant now);

 private:
  struct Waiting;
  void record_group(PosApp& app);

  std::mutex mutex_;
  std::vector<Waiting*> waiting_;  // in the order the requests came
  bool gathering_ = false;         // a job waits for the writer to take them
};

// The dispatcher's parts, fixed when the hub starts.
struct HubDispatcher {
  HubServerConfig config;
  std::shared_ptr<const HubTerminalRegistry> terminals;
  Session* session = nullptr;            // null: pulls never carry the PIN seal key
  std::shared_ptr<HubPushChannel> push;  // null: no push events and no extension methods
  std::shared_ptr<TillEventIntake> intake = std::make_shared<TillEventIntake>();  // of "sync.push_batch"
};

// One method call of a paired device, in the order the hub decides it: the
// role, the calls without credentials, the update pass-through, extension
// methods, "hub.events", then an authenticated till's methods.
HubMethodOutcome dispatch_hub_request(const HubDispatcher& hub, HubMethodCall call);

// The six methods every paired device may call before a manager confirms it.
bool is_setup_method(std::string_view method);
// None when the caller may call `method`; else 503 for an unconfirmed device
// or the device-kind refusal. Everything passes without `profile`.
std::optional<HubError> check_device_right(const AppProfile* profile, const HubTerminalCaller& caller,
                                           std::string_view method);

// The member when `params` is an object and the member a string.
std::optional<std::string> param_text(const JsonValue& params, std::string_view name);

enum class DeviceParam : std::uint8_t { absent, same, different };
// "device_id" against the caller's, both trimmed, ASCII case ignored.
DeviceParam check_device_param(const JsonValue& params, const HubTerminalCaller& caller);

// `method` when it begins with one of the prefixes, else the core prefix
// (the first) before it.
std::string erp_method_path(const HubServerConfig& config, std::string_view method);

// The master's link to the back office, or 503 "The branch master is not
// connected to tovira erp".
HubResult<ErpClient> require_erp_link(const PosApp& app);

// The call passed on with "device_id" set to the caller's, as a call the
// listener forwards apart from the local routes; 503 without a link.
HubMethodOutcome forward_to_erp(PosApp& app, std::string_view method, const JsonValue& params,
                                const HubTerminalCaller& caller);
// An update check or download passed on as it comes back, forwarded the same
// way; the check's download address rewritten to go through the master.
HubMethodOutcome forward_raw_to_erp(PosApp& app, const HubMethodCall& call, const HubTerminalCaller& caller,
                                    bool update_check);

}  // namespace pos
