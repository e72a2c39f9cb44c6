#include "restaurant-core/src/gateway/kept_directory.hpp"

#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {

Result<std::optional<KeptServerDirectory>> kept_server_directory(pos::Connection& db) {
  TRY_ASSIGN(const auto text, rest_meta_get(db, kServerDirectoryKey));
  if (!text) return std::nullopt;
  auto kept = pos::read_json_text(*text, read_kept_server_directory);
  if (!kept) {
    pos::log_warn(fmt::format("server directory kept on the device is unreadable: {}", kept.error().text()));
    return std::nullopt;
  }
  if (kept->servers.empty()) return std::nullopt;
  return std::move(*kept);
}

Result<std::vector<std::string>> StoredSiteDirectory::site_addresses() const {
  TRY_ASSIGN(const auto kept, job_result(app_.db_task([](pos::Connection& db) { return kept_server_directory(db); })));
  std::vector<std::string> addresses;
  if (!kept) return addresses;
  for (const ServerEntry& server : kept->servers) addresses.push_back(server.url);
  return addresses;
}

}  // namespace restaurant
