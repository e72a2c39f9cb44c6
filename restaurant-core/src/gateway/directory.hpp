#pragma once

// The server directory fetched afresh on every request, with the copy kept on
// the device and the built-in server as fall-backs; every site listed is
// entered into the known sites so that messages name it. Blocking: one HTTPS
// request, then database jobs of the core.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/known_sites.hpp"
#include "restaurant-core/src/records/setup/server_directory.hpp"

namespace restaurant {

// Where the directory is published; the address is checked at start-up.
struct DirectorySource {
  std::string url;  // https with a host
  std::chrono::milliseconds timeout{std::chrono::seconds(8)};
  std::optional<pos::TlsConfig> tls{};  // none: the system's roots
};

enum class DirectoryOrigin : std::uint8_t { online, cached, builtin };

// "online", "cached" or "builtin".
std::string_view directory_origin_name(DirectoryOrigin origin);

struct ServerDirectory {
  std::vector<ServerEntry> servers;
  DirectoryOrigin source = DirectoryOrigin::builtin;
  std::optional<std::string> fetched_at;  // RFC 3339, whole seconds, "Z"

  bool operator==(const ServerDirectory&) const = default;
};

// One GET of the directory: https only, at most 3 redirects, the connection
// within the smaller of the timeout and 5 s, at most 65536 bytes read (a
// longer announced length is refused unread). No source is an address
// refusal.
std::expected<std::vector<ServerEntry>, DirectoryFailure> fetch_server_directory(const DirectorySource* source);

// The kept copy as written: "servers", then "fetchedAt".
Result<void> store_kept_directory(pos::Connection& db, const std::vector<ServerEntry>& servers,
                                  std::string_view fetched_at);

// The fetch, else the kept copy, else the default server named by its host
// (none when it has none or it is refused); the servers entered into `sites`.
// A fetch failure is logged, never returned; only a failed read of the kept
// copy fails. A list fetched but not kept is logged and answered.
Result<ServerDirectory> refresh_server_directory(pos::PosApp& app, KnownSites& sites, const DirectorySource* source);

}  // namespace restaurant
