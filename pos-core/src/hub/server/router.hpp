#pragma once

// What the hub answers each HTTP request: the method calls of paired tills,
// the screens' session, the extensions' event streams and commands, and the
// static pages. Every failure becomes a reply in the route's error envelope.
// Routing blocks (database jobs, file reads), so it runs on the blocking pool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "pos-core/src/app.hpp"
#include "pos-core/src/hub/server/channel.hpp"
#include "pos-core/src/hub/server/error.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

inline constexpr std::size_t kHubBodyLimit = 8388608;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The listener's read-only settings, copied from the core once at bind time.
struct HubServerConfig {
  std::string core_method_prefix;
  std::vector<std::string> extension_method_prefixes{};
  std::string update_check_method{};
  std::string update_download_method{};
  std::vector<StaticPath> static_mounts{};
  bool client_routes = false;  // screen pairing offered: a hub extension is registered
  // The database wait limit of a request's jobs.
  std::optional<std::chrono::milliseconds> database_wait{};
};

// The settings of `app`; the defaults (core prefix alone, nothing else) when
// the core is gone.
HubServerConfig hub_server_config(const std::shared_ptr<PosApp>& app);

// One request as read off the connection.
struct HubRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query as sent
  HeaderList headers;
  // None when the body was longer than 8 MiB and left unread.
  std::optional<std::string> body;
};

// One method call of a paired till, for the hub's method dispatcher.
struct HubMethodCall {
  std::string method;  // a core method less its prefix; an extension's in full
  bool is_get = false;
  boost::asio::ip::address peer_ip;
  std::optional<std::string> authorization;
  std::optional<std::string> host;
  std::vector<std::pair<std::string, std::string>> query;
  JsonValue body;  // an object
  std::shared_ptr<PosApp> state;
};

// An answer of the back office passed on as it came.
struct RelayedReply {
  std::uint16_t status = 200;
  std::string body;
  std::optional<std::string> content_type;
  std::optional<std::string> content_disposition;
};

struct HubParkedPoll;
struct HubForwardedCall;

// A parked poll is answered later, by the listener, without holding a thread;
// a forwarded call by the listener's pool for the back office.
using HubMethodOutcome =
    std::variant<JsonValue, HubError, RelayedReply, std::shared_ptr<HubParkedPoll>, std::shared_ptr<HubForwardedCall>>;

// A long poll with nothing to answer yet. The listener waits, holding no
// thread, until `watch` passes `seen`, closes, or `deadline` comes, then calls
// `resume` on the blocking pool (the core afresh, none once it has gone),
// which answers or parks again.
struct HubParkedPoll {
  std::shared_ptr<PushSeqWatch> watch;
  std::int64_t seen = 0;
  std::chrono::steady_clock::time_point deadline;
  std::function<HubMethodOutcome(PosApp* app)> resume;
};

// A call the back office answers, its caller, right and parameters checked:
// `forward` waits on the back office, so the listener runs it on a bounded
// pool of its own and the local routes keep their threads however many hang.
struct HubForwardedCall {
  std::function<HubMethodOutcome()> forward;
};

// A subscription to an extension's push events, as the push channel makes it.
class HubEventSubscription {
 public:
  virtual ~HubEventSubscription() = default;
};

// The sending side of an event stream's queue of 16 messages.
class HubEventSender {
 public:
  virtual ~HubEventSender() = default;
  // Waits while 16 messages are queued; false once the client has gone.
  virtual bool send(std::string message) = 0;
  virtual bool gone() const = 0;
  // Calls `hook` once when the client goes (at once when it has gone), on
  // whichever thread sees it go.
  virtual void on_close(std::function<void()> hook) = 0;
};

// What the router hands on to the hub's services. Every call may block; none
// runs on an I/O thread.
class HubRouteServices {
 public:
  virtual ~HubRouteServices() = default;

  // The paired tills' store; null knows no till.
  virtual const HubTerminalRegistry* terminals() const = 0;
  virtual HubMethodOutcome dispatch_hub_method(HubMethodCall call) = 0;
  virtual HubResult<std::shared_ptr<HubEventSubscription>> subscribe_hub_topics(
      std::string_view ext, std::optional<std::string> cursor, std::optional<std::vector<std::string>> topics,
      const HubCaller& caller, PosApp& app) = 0;
  // Feeds the stream until it ends or `sender` refuses; runs on a thread of its own.
  virtual void run_push_stream(std::shared_ptr<HubEventSubscription> subscription, HubEventSender& sender) = 0;
  virtual HubResult<JsonValue> dispatch_hub_command(std::string_view ext, std::string_view command,
                                                    const JsonValue& body, const HubCaller& caller, PosApp& app) = 0;
};

// A reply, or the head of an event stream to feed from the subscription.
struct HubRouted {
  HubResponse response;
  std::shared_ptr<HubEventSubscription> stream{};
  std::shared_ptr<HubParkedPoll> parked{};        // the response comes from `resume_hub_poll`
  std::shared_ptr<HubForwardedCall> forwarded{};  // the response comes from `answer_forwarded_call`
};

// Reads a query string pair by pair: empty pieces skipped, each other piece
// using one unit of the budget, names and values form-decoded.
class QueryPairs {
 public:
  QueryPairs(std::string_view query, std::size_t budget) : rest_(query), budget_(budget) {}
  std::optional<std::pair<std::string, std::string>> next_query_pair();

 private:
  std::string_view rest_;
  std::size_t budget_;
  bool done_ = false;
};

// The header's value when it holds only visible ASCII and tabs.
std::optional<std::string> header_text(const HeaderList& headers, std::string_view name);
// At most 32 pairs of form-decoded names and values.
std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view query);
// Split on ",", each piece trimmed; empty pieces kept.
std::vector<std::string> split_topics(std::string_view text);
bool is_same_site_request(const HeaderList& headers, bool strict);
// (name to pass on, rest after the prefix), or none for an unknown prefix.
std::optional<std::pair<std::string, std::string>> strip_method_prefix(const HubServerConfig& config,
                                                                       std::string_view name);
// 0: the update check, 1: the update download, 2: neither.
int match_update_method(const HubServerConfig& config, std::string_view rest);
// An object; 413 for a body left unread, 417 for anything but an object.
HubResult<JsonValue> read_json_body(const HubRequest& request);

// Called on a thread that may block: its database jobs run there, in place,
// and wait at most the configured database wait (a database held longer
// elsewhere is answered busy).
HubRouted route_hub_request(const HubRequest& request, const boost::asio::ip::address& peer,
                            const std::weak_ptr<PosApp>& state, const HubServerConfig& config,
                            HubRouteServices& services);
// The parked poll's next step, once its watch has moved or its time is up,
// its jobs run as the request's were.
HubRouted resume_hub_poll(const HubParkedPoll& parked, const boost::asio::ip::address& peer,
                          const std::weak_ptr<PosApp>& state, const HubServerConfig& config);
// The forwarded call's reply, once the back office answered (blocks).
HubRouted answer_forwarded_call(const HubForwardedCall& call, const boost::asio::ip::address& peer);
// The reply to a forwarded call that found every place of its pool taken.
HubRouted refuse_forwarded_call();

}  // namespace pos
