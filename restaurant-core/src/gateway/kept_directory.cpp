/*
 * Keeps two JSON texts in the device's rest_meta store: the server directory, which is read here,
 * and the setup site, which is read and written. Database failures travel up as errors, while text
 * that does not parse becomes an empty result, so a damaged copy acts like a missing one.
 * StoredSiteDirectory uses the same directory reader from inside a database job and reduces it to
 * URLs.
 */
#include "restaurant-core/src/gateway/kept_directory.hpp"

#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {
namespace {

constexpr std::string_view kSetupSiteKey = "setup_site";

}  // namespace

Result<std::optional<KeptServerDirectory>> kept_server_directory(pos::Connection& db) {
  TRY_ASSIGN(const auto text, rest_meta_get(db, kServerDirectoryKey));
  if (!text) return std::nullopt;
  auto kept = pos::read_json_text(*text, read_kept_server_directory);
  if (!kept) {
    pos::log_warn(fmt::format("server directory kept on the device is unreadable: {}", kept.error().text()));
    return std::nullopt;
  }
  // A directory without servers counts as none, so a caller that gets a value has at least one
  // server.
  if (kept->servers.empty()) return std::nullopt;
  return std::move(*kept);
}

Result<std::optional<KnownSite>> kept_setup_site(pos::Connection& db) {
  TRY_ASSIGN(const auto stored, rest_meta_get(db, kSetupSiteKey));
  if (!stored) return std::nullopt;
  auto site = pos::read_json_text(*stored, read_known_site);
  if (!site) return std::nullopt;
  return std::move(*site);
}

Result<void> keep_setup_site(pos::Connection& db, const KnownSite& site) {
  return rest_meta_set(db, kSetupSiteKey, pos::write_json(known_site_value(site)));
}

Result<std::vector<std::string>> StoredSiteDirectory::site_addresses() const {
  TRY_ASSIGN(const auto kept, job_result(app_.db_task([](pos::Connection& db) { return kept_server_directory(db); })));
  std::vector<std::string> addresses;
  // No kept copy is an empty list, not an error.
  if (!kept) return addresses;
  for (const ServerEntry& server : kept->servers) addresses.push_back(server.url);
  return addresses;
}

}  // namespace restaurant
