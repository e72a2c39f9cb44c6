/*
 * Takes a hub request from its target to a reply: the query is cut off, then the path picks the
 * method, session, events, command or static route. Method calls have their name, verb and body
 * checked before the app is locked, and then go to the services. Their outcome becomes a reply at
 * once, or a parked or forwarded call whose later result passes through the same conversion. The
 * screen routes lock the app and, except when pairing, settle who is calling before they act. The
 * app is held weakly, so those routes answer 503 once it is gone.
 */
#include "pos-core/src/hub/server/router.hpp"

#include <fmt/format.h>

#include "pos-core/src/app/runtime/blocking_pool.hpp"
#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/hub/server/static_files.hpp"
#include "pos-core/src/json/parse.hpp"

namespace pos {

namespace {

constexpr std::string_view kMethodRoute = "/api/method/";
constexpr std::string_view kShuttingDown = "The branch master is shutting down";
// 365 days in seconds: 365 * 86400.
constexpr std::uint64_t kCookieMaxAge = 31536000;

bool header_value_ok(std::string_view value) {
  for (const char c : value) {
    // Bytes from 128 up fail whether char is signed or not: they are negative and below 32 in one
    // case, above 126 in the other. Carriage return and line feed fail as well, so a value that
    // passes cannot end its header line early.
    if ((c < 32 || c > 126) && c != '\t') return false;
  }
  return true;
}

// Takes 1 to 64 characters of lower-case letters, digits, "_" and ".", so "update.check" passes
// while "Update" or "a/b" is answered as an unknown method.
bool valid_method_rest(std::string_view rest) {
  if (rest.empty() || rest.size() > 64) return false;
  for (const char c : rest) {
    if (!(c >= 'a' && c <= 'z') && !is_ascii_digit(c) && c != '_' && c != '.') return false;
  }
  return true;
}

std::string peer_text(const boost::asio::ip::address& peer) { return peer.to_string(); }

// The one place where a method's outcome becomes a reply, used for the first dispatch, a resumed
// poll and a forwarded call alike. A parked or forwarded outcome leaves the response empty, and
// the caller has to look at those two members before sending anything.
HubRouted method_outcome_response(HubMethodOutcome outcome, const boost::asio::ip::address& peer) {
  if (auto* parked = std::get_if<std::shared_ptr<HubParkedPoll>>(&outcome)) return {.response = {}, .parked = *parked};
  if (auto* forwarded = std::get_if<std::shared_ptr<HubForwardedCall>>(&outcome)) {
    return {.response = {}, .forwarded = *forwarded};
  }
  if (auto* value = std::get_if<JsonValue>(&outcome)) {
    JsonValue wrapped = JsonValue::object();
    wrapped.set("message", std::move(*value));
    return {json_response(200, wrapped)};
  }
  if (auto* error = std::get_if<HubError>(&outcome)) {
    // Logged here because method_error_response does not log, and because the peer is known here.
    if (error->status >= 500) {
      log_warn(fmt::format("hub request failed: {}", error->message), {{"peer", peer_text(peer)}});
    }
    HubResponse response = method_error_response(*error);
    if (error->status == 429) response.headers.emplace_back("retry-after", "60");
    return {response};
  }
  // The last alternative left: std::get throws for any other, so a new kind of outcome needs its
  // branch above this line.
  auto& relayed = std::get<RelayedReply>(outcome);
  // A relayed status that is not three digits long becomes 502, since the fault lies with the
  // upstream reply. The content headers below are dropped one by one when their text cannot stand
  // in a header, and the body is still sent.
  HubResponse response{.status = relayed.status >= 100 && relayed.status <= 999 ? relayed.status : std::uint16_t{502},
                       .headers = {},
                       .body = std::move(relayed.body)};
  if (relayed.content_type && header_value_ok(*relayed.content_type)) {
    response.headers.emplace_back("content-type", *relayed.content_type);
  }
  if (relayed.content_disposition && header_value_ok(*relayed.content_disposition)) {
    response.headers.emplace_back("content-disposition", *relayed.content_disposition);
  }
  return {response};
}

HubRouted method_route(const HubRequest& request, std::string_view path, const boost::asio::ip::address& peer,
                       const std::weak_ptr<PosApp>& state, const HubServerConfig& config, HubRouteServices& services,
                       std::string_view query) {
  const std::string_view name = path.substr(kMethodRoute.size());
  // Yields two names: the first is dispatched, the second is the part after the prefix, on which
  // the checks here run.
  const auto stripped = strip_method_prefix(config, name);
  if (!stripped || !valid_method_rest(stripped->second)) {
    return {method_error_response(hub_not_found_error(fmt::format("Failed to get method for {}", path)))};
  }
  const bool is_get = request.method == "GET";
  // GET is open only to names that start with "update." and to the two configured update methods,
  // for which match_update_method returns 0 or 1. Any other method needs POST.
  const bool get_allowed = stripped->second.starts_with("update.") || match_update_method(config, stripped->second) < 2;
  if (request.method != "POST" && !(is_get && get_allowed)) return {method_error_response(method_not_allowed_error())};
  auto body = read_json_body(request);
  if (!body) return {method_error_response(body.error())};
  const auto app = state.lock();
  if (!app) return {method_error_response(hub_unavailable_error(std::string(kShuttingDown)))};
  // The call carries the shared pointer, so the app stays alive as long as the call does.
  // Credentials are not checked in this route; the authorization header travels with the call.
  HubMethodCall call{.method = stripped->first,
                     .is_get = is_get,
                     .peer_ip = peer,
                     .authorization = header_text(request.headers, "authorization"),
                     .host = header_text(request.headers, "host"),
                     .query = parse_query_pairs(query),
                     .body = std::move(*body),
                     .state = app};
  return method_outcome_response(services.dispatch_hub_method(std::move(call)), peer);
}

// A request without an Authorization header may be living on its cookie, which a browser attaches
// by itself, so it must first pass the same-site test. A caller that sends the header skips that
// test. With strict set, the test also asks for a JSON content type.
HubResult<HubCaller> resolve_hub_caller(const HubRequest& request, bool strict, PosApp& app, HubRouteServices& services,
                                        const boost::asio::ip::address& peer) {
  const auto authorization = header_text(request.headers, "authorization");
  if (!authorization && !is_same_site_request(request.headers, strict)) {
    return std::unexpected(hub_permission_error("Cross-site request refused"));
  }
  const auto cookie = header_text(request.headers, "cookie");
  return lookup_hub_caller(app, services.terminals(), authorization, cookie, peer_text(peer));
}

HubResponse pair_screen(const HubRequest& request, PosApp& app, const boost::asio::ip::address& peer) {
  if (!is_same_site_request(request.headers, true)) {
    return hub_error_response(hub_permission_error("Cross-site request refused"));
  }
  auto body = read_json_body(request);
  if (!body) return hub_error_response(body.error());
  const JsonValue* code = body->find("code");
  const JsonValue* name = body->find("name");
  const JsonValue* want_token = body->find("want_token");
  std::optional<std::string_view> given_name;
  if (name && name->is_string()) given_name = name->as_string();
  // A code that is absent or not a string, such as the number 123456, is passed on as empty text,
  // so the pairing call has the one say on what a valid code is.
  auto paired = pair_screen_with_code(app, code && code->is_string() ? code->as_string() : std::string_view(),
                                      given_name, peer_text(peer));
  if (!paired) return hub_error_response(paired.error());
  JsonValue session = HubCaller{paired->client}.to_session_json();
  // The token appears in the body only when want_token is exactly true; otherwise the screen gets
  // it through the cookie alone, which is HttpOnly and so hidden from page scripts.
  if (want_token && want_token->is_bool() && want_token->as_bool()) session.set("token", JsonValue(paired->token));
  HubResponse response = json_response(200, session);
  if (auto cookie = client_cookie_header(paired->token, kCookieMaxAge)) {
    response.headers.emplace_back("set-cookie", std::move(*cookie));
  }
  return response;
}

HubResponse session_route(const HubRequest& request, const boost::asio::ip::address& peer,
                          const std::weak_ptr<PosApp>& state, HubRouteServices& services) {
  const auto app = state.lock();
  if (!app) return hub_error_response(hub_unavailable_error(std::string(kShuttingDown)));
  if (request.method == "GET") {
    // Not strict, because a GET carries no JSON body whose content type could be tested; the
    // DELETE below is treated the same way.
    auto caller = resolve_hub_caller(request, false, *app, services, peer);
    if (!caller) return hub_error_response(caller.error());
    return json_response(200, caller->to_session_json());
  }
  if (request.method == "POST") return pair_screen(request, *app, peer);
  if (request.method == "DELETE") {
    auto caller = resolve_hub_caller(request, false, *app, services, peer);
    if (!caller) return hub_error_response(caller.error());
    // Only a screen has a session to revoke. A till that sends DELETE stays paired and gets the
    // same "ok" reply.
    if (const HubClient* client = caller->client()) {
      if (auto signed_out = sign_out_screen(*app, client->client_id); !signed_out) {
        return hub_error_response(hub_error_reply(signed_out.error()));
      }
    }
    JsonValue ok = JsonValue::object();
    ok.set("ok", JsonValue(true));
    HubResponse response = json_response(200, ok);
    // Max-Age 0 makes the browser drop the cookie at once. The name, path and attributes come from
    // the same builder as at pairing, so it is the same cookie that goes.
    if (auto cookie = client_cookie_header("", 0)) response.headers.emplace_back("set-cookie", std::move(*cookie));
    return response;
  }
  return hub_error_response(method_not_allowed_error());
}

// When a name is repeated the first value wins: "after=1&after=2" gives "1".
std::optional<std::string> first_query_value(const std::vector<std::pair<std::string, std::string>>& pairs,
                                             std::string_view name) {
  for (const auto& [key, value] : pairs) {
    if (key == name) return value;
  }
  return std::nullopt;
}

HubRouted events_route(const HubRequest& request, std::string_view ext, std::string_view query,
                       const boost::asio::ip::address& peer, const std::weak_ptr<PosApp>& state,
                       HubRouteServices& services) {
  if (request.method != "GET") return {hub_error_response(method_not_allowed_error())};
  const auto app = state.lock();
  if (!app) return {hub_error_response(hub_unavailable_error(std::string(kShuttingDown)))};
  auto caller = resolve_hub_caller(request, false, *app, services, peer);
  if (!caller) return {hub_error_response(caller.error())};
  const auto pairs = parse_query_pairs(query);
  // A browser's event source sends Last-Event-ID when it reconnects while its URL stays the same,
  // so the header has to win over "after"; otherwise each reconnect would start again from the old
  // position.
  std::optional<std::string> cursor = header_text(request.headers, "last-event-id");
  if (!cursor) {
    if (auto after = first_query_value(pairs, "after"); after && !after->empty()) cursor = std::move(after);
  }
  std::optional<std::vector<std::string>> topics;
  // An empty "topics" counts as not given. Splitting it would yield a single empty topic, which is
  // not the same as naming none.
  if (auto text = first_query_value(pairs, "topics"); text && !text->empty()) topics = split_topics(*text);
  auto subscription = services.subscribe_hub_topics(ext, std::move(cursor), std::move(topics), *caller, *app);
  if (!subscription) return {hub_error_response(subscription.error())};
  // Only the head is built here; the events come from the subscription returned with it. The last
  // header tells an nginx proxy not to buffer the stream, which would hold events back.
  HubResponse head{.status = 200,
                   .headers = {{"content-type", "text/event-stream"},
                               {"cache-control", "no-cache, no-store"},
                               {"x-accel-buffering", "no"}},
                   .body = {}};
  return {std::move(head), std::move(*subscription)};
}

HubResponse commands_route(const HubRequest& request, std::string_view ext, std::string_view command,
                           const boost::asio::ip::address& peer, const std::weak_ptr<PosApp>& state,
                           HubRouteServices& services) {
  if (request.method != "POST") return hub_error_response(method_not_allowed_error());
  const auto app = state.lock();
  if (!app) return hub_error_response(hub_unavailable_error(std::string(kShuttingDown)));
  // Strict, since a command changes things on the master's side of the wire: a cookie caller must
  // send JSON. The caller is settled before the body is parsed, so an unknown one hears about its
  // credentials, not its JSON.
  auto caller = resolve_hub_caller(request, true, *app, services, peer);
  if (!caller) return hub_error_response(caller.error());
  auto body = read_json_body(request);
  if (!body) return hub_error_response(body.error());
  auto answer = services.dispatch_hub_command(ext, command, *body, *caller, *app);
  if (!answer) return hub_error_response(answer.error());
  return json_response(200, *answer);
}

HubResponse static_route(const HubRequest& request, std::string_view path, const HubServerConfig& config) {
  const auto not_found = [&] {
    return method_error_response(hub_not_found_error(fmt::format("Failed to get method for {}", path)));
  };
  const bool head = request.method == "HEAD";
  if (request.method != "GET" && !head) return not_found();
  // Mounts are tried in their configured order and the first whose prefix fits decides: if the
  // file is not there the answer is 404, and later mounts are not tried. A nested mount must
  // therefore stand before the one that contains it.
  for (const auto& mount : config.static_mounts) {
    std::string_view bare = mount.url_path;
    while (bare.ends_with('/')) bare.remove_suffix(1);
    // For a mount at "/app/", the path "/app" is redirected to "/app/", so that relative links in
    // the page resolve inside the folder.
    if (path == bare) {
      return HubResponse{.status = 308, .headers = {{"location", mount.url_path}}, .body = {}};
    }
    if (!path.starts_with(mount.url_path)) continue;
    auto file = read_static_file(mount.folder, path.substr(mount.url_path.size()));
    if (!file) return method_error_response(hub_not_found_error("File not found"));
    const bool html = file->path.extension() == ".html";
    // Braced members are evaluated in order, so the length is read before the bytes are moved into
    // the body. A HEAD reply thus states the file's real length with an empty body. Pages are
    // revalidated on each use, while other files may be cached for an hour.
    HubResponse response{.status = 200,
                         .headers = {{"content-type", std::string(content_type_for_path(file->path))},
                                     {"content-length", std::to_string(file->bytes.size())},
                                     {"cache-control", html ? "no-cache" : "public, max-age=3600"},
                                     {"x-content-type-options", "nosniff"},
                                     {"referrer-policy", "no-referrer"},
                                     {"x-frame-options", "DENY"}},
                         .body = head ? std::string() : std::move(file->bytes)};
    return response;
  }
  return not_found();
}

}  // namespace

// Without an app only the default method prefix is set. With one, the screen routes are switched
// on when at least one hub extension is registered.
HubServerConfig hub_server_config(const std::shared_ptr<PosApp>& app) {
  if (!app) {
    HubServerConfig defaults;
    defaults.core_method_prefix = kDefaultMethodPrefix;
    return defaults;
  }
  const ApplicationProfile& profile = app->config().profile;
  return HubServerConfig{.core_method_prefix = profile.primary_method_prefix,
                         .extension_method_prefixes = profile.extra_method_prefixes,
                         .update_check_method = profile.update_check_method,
                         .update_download_method = profile.update_download_method,
                         .static_mounts = app->config().extensions.static_paths,
                         .client_routes = !app->registry().hub_extensions.empty(),
                         .database_wait = app->config().hub_database_wait};
}

// Only the first header of that name is looked at: when its value has characters outside printable
// ASCII and tab, the result is none, even if a later one would do.
std::optional<std::string> header_text(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (!equals_ignoring_ascii_case(key, name)) continue;
    if (!header_value_ok(value)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// Hands out one decoded pair per call. Empty pieces are skipped and cost no budget, so "a=1&&b"
// gives ("a", "1") and ("b", ""). Once the text or the budget is used up, further calls keep
// returning none.
std::optional<std::pair<std::string, std::string>> QueryPairs::next_query_pair() {
  while (!done_ && budget_ > 0) {
    const auto end = rest_.find('&');
    const std::string_view piece = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(end + 1);
    }
    if (piece.empty()) continue;
    --budget_;
    // Split at the first "=" and decoded afterwards, so "x=1=2" has the value "1=2" and an encoded
    // "=" or "&" stays part of its name or value.
    const auto equals = piece.find('=');
    return std::pair{percent_decode_path(piece.substr(0, equals)),
                     equals == std::string_view::npos ? std::string() : percent_decode_path(piece.substr(equals + 1))};
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // At most 32 pairs are read; those after them are ignored without an error.
  QueryPairs reader(query, 32);
  while (auto pair = reader.next_query_pair()) pairs.push_back(std::move(*pair));
  return pairs;
}

// Empty parts are kept: "a, b," gives "a", "b" and "". There is always at least one element.
std::vector<std::string> split_topics(std::string_view text) {
  std::vector<std::string> topics;
  std::size_t start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    topics.emplace_back(trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) return topics;
    start = comma + 1;
  }
}

// Absent Sec-Fetch-Site and Origin headers count as no objection, since not every client sends
// them; when present they must agree. "none" is what a browser sends for a navigation the user
// started.
bool is_same_site_request(const HeaderList& headers, bool strict) {
  if (strict) {
    const auto type = header_text(headers, "content-type");
    if (!type) return false;
    const std::string lowered = lower_case(trim(*type));
    // A prefix test after trimming and lowering, so "Application/JSON; charset=utf-8" is accepted.
    if (lowered.size() < 16 || !lowered.starts_with("application/json")) return false;
  }
  if (const auto site = header_text(headers, "sec-fetch-site"); site && *site != "none" && *site != "same-origin") {
    return false;
  }
  if (const auto origin = header_text(headers, "origin")) {
    const auto host = header_text(headers, "host");
    if (!host || !equals_ignoring_ascii_case(*origin, "https://" + *host)) return false;
  }
  return true;
}

// Returns the name to dispatch and the part after the prefix. With core prefix "core." the name
// "core.ping" gives "ping" twice; with extension prefix "ext." the name "ext.ping" gives
// "ext.ping" and "ping", so an extension's method keeps its full name and cannot be taken for a
// core one. The core prefix is tried first, and empty prefixes are passed over because they would
// match every name.
std::optional<std::pair<std::string, std::string>> strip_method_prefix(const HubServerConfig& config,
                                                                       std::string_view name) {
  if (!config.core_method_prefix.empty() && name.starts_with(config.core_method_prefix)) {
    std::string rest(name.substr(config.core_method_prefix.size()));
    return std::pair{rest, rest};
  }
  for (const auto& prefix : config.extension_method_prefixes) {
    if (!prefix.empty() && name.starts_with(prefix)) {
      return std::pair{std::string(name), std::string(name.substr(prefix.size()))};
    }
  }
  return std::nullopt;
}

// Returns 0 for the check method, 1 for the download method and 2 for neither. The configured
// names are full names and are stripped like the request's, so one without a known prefix never
// matches.
int match_update_method(const HubServerConfig& config, std::string_view rest) {
  const std::string* names[] = {&config.update_check_method, &config.update_download_method};
  for (int i = 0; i < 2; ++i) {
    const auto stripped = strip_method_prefix(config, *names[i]);
    if (stripped && stripped->second == rest) return i;
  }
  return 2;
}

// An absent body means it went over the limit and gives 413, whereas an empty one is read as an
// empty object, so calls without arguments need not send "{}". Arrays and bare values are refused,
// which lets callers use find on the result.
HubResult<JsonValue> read_json_body(const HubRequest& request) {
  if (!request.body) return std::unexpected(request_too_large_error());
  if (request.body->empty()) return JsonValue::object();
  auto parsed = parse_json(*request.body, kHubBodyLimit);
  if (!parsed || !parsed->is_object()) {
    return std::unexpected(hub_validation_error("Request body must be a JSON object"));
  }
  return std::move(*parsed);
}

HubRouted route_hub_request(const HubRequest& request, const boost::asio::ip::address& peer,
                            const std::weak_ptr<PosApp>& state, const HubServerConfig& config,
                            HubRouteServices& services) {
  // A request thread only waits while a job runs: running it here saves a
  // hop to the core's pool and back for every job.
  const BlockingThread may_block;
  // Both guards last until the return, so the whole request runs under the configured database
  // wait.
  const DatabaseWaitLimit waits(config.database_wait);
  // The path, the query and the pieces cut from them below are views into the request's target, so
  // the request must outlive the routing.
  const std::string_view target = request.target;
  const auto question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  if (path.starts_with(kMethodRoute)) return method_route(request, path, peer, state, config, services, query);
  // Without hub extensions these paths are not special and fall through to the static mounts, as
  // does a "/hub/x/" path that fits neither form below.
  if (config.client_routes) {
    if (path == "/hub/session") return {session_route(request, peer, state, services)};
    if (path.starts_with("/hub/x/")) {
      // Skips the 7 characters of "/hub/x/". From "/hub/x/board/rpc/done" this leaves
      // "board/rpc/done": the extension is "board" and the command, after the 4 characters of
      // "rpc/", is "done".
      const std::string_view rest = path.substr(7);
      const auto slash = rest.find('/');
      if (slash != std::string_view::npos) {
        const std::string_view ext = rest.substr(0, slash);
        const std::string_view after = rest.substr(slash + 1);
        if (after == "events") return events_route(request, ext, query, peer, state, services);
        if (after.starts_with("rpc/")) {
          return {commands_route(request, ext, after.substr(4), peer, state, services)};
        }
      }
    }
  }
  return {static_route(request, path, config)};
}

// Runs as a new piece of work, so it sets up the same two guards as the first pass. The app may
// have gone while the poll was parked; resume then receives null. The outcome may be another
// parked poll.
HubRouted resume_hub_poll(const HubParkedPoll& parked, const boost::asio::ip::address& peer,
                          const std::weak_ptr<PosApp>& state, const HubServerConfig& config) {
  const BlockingThread may_block;
  const DatabaseWaitLimit waits(config.database_wait);
  const auto app = state.lock();
  return method_outcome_response(parked.resume(app.get()), peer);
}

// Takes neither the app nor the database guards: the call object brings what forward needs.
HubRouted answer_forwarded_call(const HubForwardedCall& call, const boost::asio::ip::address& peer) {
  return method_outcome_response(call.forward(), peer);
}

HubRouted refuse_forwarded_call() {
  // The back office is holding every call already: the caller hears what a
  // back office that does not answer would tell it, without the wait.
  return {method_error_response(hub_unavailable_error(std::string(kErpUnreachable)))};
}

}  // namespace pos
