/*
 * Gets the list of servers a device can be set up against, trying the network, then the copy kept
 * in the database, then the app's default address. refresh_server_directory drives the three steps
 * and stops at the first that answers; a successful fetch also replaces what later calls fall back
 * on. Whichever list wins is entered into the caller's KnownSites before it is returned. Network
 * trouble therefore shows in the answer's source and in the log, not as an error.
 */
#include "restaurant-core/src/gateway/directory.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/http_session.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/gateway/kept_directory.hpp"
#include "restaurant-core/src/gateway/site_finder.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/setup/site_address.hpp"

namespace restaurant {

namespace {

// An upper bound beside the source's own timeout: 8 s in total gives 5 s to connect, while 3 s in
// total gives 3 s.
constexpr std::chrono::milliseconds kMaxConnectTime = std::chrono::seconds(5);
constexpr long kMaxRedirects = 3;

DirectoryFailure failure(DirectoryFailure::Kind kind, std::string detail = {}) {
  return DirectoryFailure{.kind = kind, .detail = std::move(detail)};
}

// "2025-01-31T08:15:00Z": the kept copy's time, unlike the tables' millisecond text.
std::string whole_seconds_utc(pos::Instant now) {
  // The first 19 characters run from the year to the seconds, "2025-01-31T08:15:00"; the fraction
  // and zone after them are cut and "Z" is put back.
  return pos::format_utc_millis(std::chrono::floor<std::chrono::seconds>(now)).substr(0, 19) + "Z";
}

void enter_known_sites(KnownSites& sites, const std::vector<ServerEntry>& servers) {
  for (const ServerEntry& server : servers) remember_site_name(sites, server.url, server.name);
}

// The default server as the one entry, named by its host.
std::vector<ServerEntry> built_in_servers(const std::optional<std::string>& address) {
  if (!address) return {};
  auto normal = normalize_site_url(*address);
  if (!normal) {
    // A default address that cannot be normalised counts as none: the caller gets an empty list,
    // not a failure.
    pos::log_warn(fmt::format("built-in server address not offered ({})", normal.error()));
    return {};
  }
  // The name is worked out before the next line moves the address away; an address that yields no
  // host is its own name.
  std::string name = site_host(*normal).value_or(*normal);
  return {ServerEntry{.name = std::move(name), .url = std::move(*normal)}};
}

}  // namespace

std::string_view directory_origin_name(DirectoryOrigin origin) {
  switch (origin) {
    case DirectoryOrigin::online: return "online";
    case DirectoryOrigin::cached: return "cached";
    case DirectoryOrigin::builtin: return "builtin";
  }
  return "builtin";
}

std::expected<std::vector<ServerEntry>, DirectoryFailure> fetch_server_directory(const DirectorySource* source) {
  using Kind = DirectoryFailure::Kind;
  if (source == nullptr) return std::unexpected(failure(Kind::address_refused, "none built into the app"));
  pos::ErpHttpOptions options;
  options.total_timeout = source->timeout;
  options.connect_timeout = std::min(source->timeout, kMaxConnectTime);
  auto http = pos::HttpSession::open(options, source->tls);
  if (!http) return std::unexpected(failure(Kind::not_reachable, pos::erp_error_text(http.error())));
  const pos::HttpRequest request{.url = source->url,
                                 .timeout = source->timeout,
                                 .json = true,
                                 .user_agent = std::string(kSetupUserAgent),
                                 .max_body = kDirectoryMaxBytes,
                                 .max_redirects = kMaxRedirects};
  auto reply = (*http)->perform(request);
  if (!reply) return std::unexpected(failure(Kind::not_reachable, pos::erp_error_text(reply.error())));
  // Checked ahead of the body, so an error page is reported by its status even when it is too long
  // or not JSON.
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected(DirectoryFailure{.kind = Kind::http_status, .status = reply->status});
  }
  if (reply->body_dropped) return std::unexpected(failure(Kind::too_large));
  auto document = pos::parse_json(reply->body, kDirectoryMaxBytes);
  if (!document) return std::unexpected(failure(Kind::not_json, document.error().text()));
  // The published document is a bare array, unlike the kept copy, which wraps its list in an
  // object with the time.
  if (!document->is_array()) return std::unexpected(failure(Kind::not_a_list));
  std::vector<ServerEntry> servers = directory_servers(document->items());
  // An empty outcome counts as a failure, so that refresh_server_directory falls back to the kept
  // copy instead of overwriting it with nothing.
  if (servers.empty()) return std::unexpected(failure(Kind::no_usable_server));
  return servers;
}

Result<void> store_kept_directory(pos::Connection& db, const std::vector<ServerEntry>& servers,
                                  std::string_view fetched_at) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const ServerEntry& server : servers) {
    pos::JsonValue entry = pos::JsonValue::object();
    entry.set("name", server.name);
    entry.set("url", server.url);
    list.push_back(std::move(entry));
  }
  pos::JsonValue kept = pos::JsonValue::object();
  kept.set("servers", std::move(list));
  kept.set("fetchedAt", fetched_at);
  return rest_meta_set(db, kServerDirectoryKey, pos::write_json(kept));
}

Result<ServerDirectory> refresh_server_directory(pos::PosApp& app, KnownSites& sites, const DirectorySource* source) {
  auto fetched = fetch_server_directory(source);
  if (fetched) {
    enter_known_sites(sites, *fetched);
    std::string fetched_at = whole_seconds_utc(app.clock().now());
    // Two failures can occur, the job not running and the write failing inside it; job_result
    // folds both into one. The lambda borrows the list and the time, which are moved into the
    // answer only after the job is done.
    auto kept =
        job_result(app.db_task([&](pos::Connection& db) { return store_kept_directory(db, *fetched, fetched_at); }));
    if (!kept) pos::log_warn(fmt::format("server directory not kept on the device: {}", kept.error().message));
    return ServerDirectory{
        .servers = std::move(*fetched), .source = DirectoryOrigin::online, .fetched_at = std::move(fetched_at)};
  }
  pos::log_warn(fetched.error().text());
  // The one step whose failure leaves this function as an error; a device that simply has no kept
  // copy goes on to the default server.
  TRY_ASSIGN(auto kept, job_result(app.db_task([](pos::Connection& db) { return kept_server_directory(db); })));
  if (kept) {
    enter_known_sites(sites, kept->servers);
    return ServerDirectory{.servers = std::move(kept->servers),
                           .source = DirectoryOrigin::cached,
                           .fetched_at = std::move(kept->fetched_at)};
  }
  // The last resort can be an empty list, still returned as a success, so callers must cope with
  // no servers at all.
  std::vector<ServerEntry> servers = built_in_servers(app.env().default_server_url);
  enter_known_sites(sites, servers);
  return ServerDirectory{.servers = std::move(servers), .source = DirectoryOrigin::builtin, .fetched_at = std::nullopt};
}

}  // namespace restaurant
