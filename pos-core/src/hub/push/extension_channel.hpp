#pragma once

// The hub's extension channel: on the branch master, one command of a hub
// extension for an identified caller, an event subscription with the topics
// the caller may follow, its pages, and publication; on a paired till, one
// command sent to its branch master.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/runtime/push_watch.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/hub/push/push.hpp"
#include "pos-core/src/hub/server/channel.hpp"
#include "pos-core/src/hub/server/error.hpp"
#include "pos-core/src/hub/server/router.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// Stores a calling till's event among the events the branch master received
// from its tills; the hub's services implement it.
class HubEventIntake {
 public:
  virtual ~HubEventIntake() = default;
  virtual HubResult<JsonValue> accept_event(PosApp& app, const HubTerminalCaller& till, const JsonValue& event) = 0;
};

// What an extension's command handler is given.
class HubCtx {
 public:
  HubCtx(PosApp& app, const HubCaller& caller, std::string extension, HubEventIntake* intake)
      : app_(app), caller_(caller), extension_(std::move(extension)), intake_(intake) {}

  PosApp& app() const { return app_; }
  const HubCaller& caller() const { return caller_; }
  const std::string& extension() const { return extension_; }
  // Has the calling till's event stored; screens have none to store.
  HubResult<JsonValue> accept_event(const JsonValue& event) const;

 private:
  PosApp& app_;
  const HubCaller& caller_;
  std::string extension_;
  HubEventIntake* intake_;
};

// The extension of that name for the caller: 404 "No hub extension "{}"",
// 403 for a screen paired for another.
HubResult<std::shared_ptr<const HubExtension>> resolve_hub_extension(const PosApp& app, std::string_view extension,
                                                                     const HubCaller& caller);

// Runs one command; a till's command carrying {"event": {"event_id"}} is
// answered only once that event is found recorded for the till. Blocking.
HubResult<JsonValue> dispatch_hub_command(PosApp& app, std::string_view extension, std::string_view command,
                                          const JsonValue& arguments, const HubCaller& caller, HubEventIntake* intake);

// An extension's events as one caller follows them.
struct PushSubscription final : HubEventSubscription {
  std::string extension;
  HubCaller caller;
  std::vector<std::string> topics;
  StreamStart start;
  std::shared_ptr<PushSeqWatch> watch;
  std::int64_t seen = 0;  // the push sequence when subscribed

  PushSubscription(std::string extension, HubCaller caller, std::vector<std::string> topics, StreamStart start,
                   std::shared_ptr<PushSeqWatch> watch)
      : extension(std::move(extension)),
        caller(std::move(caller)),
        topics(std::move(topics)),
        start(std::move(start)),
        watch(std::move(watch)),
        seen(this->watch->current()) {}
};

// The caller's allowed topics and its own ("client:{}", "device:{}"),
// narrowed to the requested ones when any are asked for (at most 32 valid
// topics, else "Invalid topics"); then where it starts. A read job, in which
// the extension's `allowed_topics` is asked too; a job that writes only for
// the journal's first subscription. Blocking.
HubResult<std::shared_ptr<PushSubscription>> subscribe_hub_topics(
    PosApp& app, std::string_view extension, std::optional<std::string_view> cursor,
    const std::optional<std::vector<std::string>>& requested, const HubCaller& caller);

// Whether the job subscribing may write: a job that writes makes the
// journal's stream on first use; a read job cannot, and gets no subscription
// (null) while there is none.
enum class StreamAccess : std::uint8_t { write, read };

// The same in the caller's job.
HubResult<std::shared_ptr<PushSubscription>> subscribe_hub_topics(
    Connection& connection, PosApp& app, std::string_view extension, std::optional<std::string_view> cursor,
    const std::optional<std::vector<std::string>>& requested, const HubCaller& caller, StreamAccess access);

// What names the caller of a request: `read` (the device's role, the
// credentials) inside the read job of the work it guards, then `sighted` with
// the caller that passed, once that job is done (`note_hub_sighting`).
struct HubCallerCheck {
  std::function<HubResult<HubCaller>(Connection& connection)> read;
  std::function<HubResult<void>(const HubCaller& caller)> sighted;
};

// The check on its own: its read as a read job, then the sighting. Blocking.
HubResult<HubCaller> run_hub_caller_check(PosApp& app, const HubCallerCheck& check);

struct NewPushEvent {
  std::string_view extension;
  std::string_view kind;
  std::span<const std::string> topics;
  const JsonValue& data;
};

// Counts one publication, and on every 128th of the process prunes the stored
// push events, inside the job that wrote them. A failed prune is logged.
void maybe_prune_push_events(PosApp& app, Connection& connection, Instant now);

// Stores the event, counting it toward the prune, and wakes every reader; its
// sequence number. Blocking.
Result<std::int64_t> publish_hub_event(PosApp& app, const NewPushEvent& event);

// On a paired till: the branch master's answer to the extension's command,
// its reachability noted. Refused before any network use on a till that is
// not a paired terminal. Blocking.
Result<JsonValue> call_hub_extension(PosApp& app, std::string_view extension, std::string_view command,
                                     const JsonValue& arguments);

}  // namespace pos
