/*
 * Turns raw JSON candidates into a clean list of servers, and words the reasons why a fetched
 * directory gave none. check_directory_entry judges one candidate; directory_servers applies it to
 * a list and adds the rules that span entries, the size limit and the ban on repeats. The kept
 * copy is read through the same path, so an entry that no longer passes is dropped on reading.
 */
#include "restaurant-core/src/records/setup/server_directory.hpp"

#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "restaurant-core/src/records/setup/site_address.hpp"

namespace restaurant {

namespace {

// The reason a trimmed name is refused, if any.
std::optional<std::string_view> name_fault(std::string_view name) {
  if (name.empty()) return "no name";
  // The byte length is never below the number of code points, so this call can only fail on the
  // characters; the length rule is the next line's, with its own reason.
  if (!pos::is_plain_text_within(name, name.size())) return "control characters in the name";
  if (pos::code_point_count(name) > kDirectoryNameMax) return "name too long";
  return std::nullopt;
}

}  // namespace

std::expected<ServerEntry, std::string> check_directory_entry(const pos::JsonValue* name, const pos::JsonValue* url) {
  if (name == nullptr || !name->is_string()) return std::unexpected(std::string("no name"));
  const std::string_view trimmed = pos::trim(name->as_string());
  // The name is judged before the url, so a candidate with both at fault reports only the name.
  if (const auto fault = name_fault(trimmed)) return std::unexpected(std::string(*fault));
  if (url == nullptr || !url->is_string()) return std::unexpected(std::string("no url"));
  auto normal = normalize_site_url(url->as_string());
  if (!normal) return std::unexpected(std::move(normal).error());
  return ServerEntry{.name = std::string(trimmed), .url = std::move(*normal)};
}

std::vector<ServerEntry> directory_servers(std::span<const pos::JsonValue> candidates) {
  std::vector<ServerEntry> servers;
  std::set<std::string, std::less<>> urls;
  for (std::size_t position = 0; position < candidates.size(); ++position) {
    // Tested only while a candidate remains, so a list of exactly 200 usable servers gives no
    // warning. Only accepted entries count, and one warning covers the whole remainder.
    if (servers.size() == kDirectoryMaxServers) {
      pos::log_warn(fmt::format("server directory: servers after the first {} dropped", kDirectoryMaxServers));
      break;
    }
    const pos::JsonValue& candidate = candidates[position];
    const bool object = candidate.is_object();
    auto entry =
        check_directory_entry(object ? candidate.find("name") : nullptr, object ? candidate.find("url") : nullptr);
    // Counted from zero over all candidates, dropped ones included, so it points into the list as
    // received.
    const std::string entry_text = std::to_string(position);
    if (!entry) {
      pos::log_warn(fmt::format("server directory: entry dropped ({})", entry.error()), {{"entry", entry_text}});
      continue;
    }
    // Compares normal forms, so two spellings that normalize alike count as one server. The set
    // takes a copy, which leaves the entry whole for the log and for the move below.
    if (!urls.insert(entry->url).second) {
      pos::log_warn("server directory: repeated server dropped", {{"entry", entry_text}, {"url", entry->url}});
      continue;
    }
    servers.push_back(std::move(*entry));
  }
  return servers;
}

pos::JsonResult<KeptServerDirectory> read_kept_server_directory(const pos::JsonValue& value) {
  using pos::field;
  std::vector<pos::JsonValue> candidates;
  KeptServerDirectory out;
  // The servers are read as raw values first, so one bad entry is dropped with a warning and does
  // not fail the whole record.
  TRY(pos::read_record(value, {.expecting = "struct Kept"}, field("servers", candidates),
                       field("fetchedAt", out.fetched_at)));
  out.servers = directory_servers(candidates);
  return out;
}

std::string DirectoryFailure::text() const {
  switch (kind) {
    case Kind::address_refused: return fmt::format("directory address refused: {}", detail);
    case Kind::not_reachable: return fmt::format("directory not reachable: {}", detail);
    case Kind::http_status: return fmt::format("directory answered HTTP {}", status);
    case Kind::too_large: return fmt::format("directory larger than {} bytes", kDirectoryMaxBytes);
    case Kind::not_json: return fmt::format("directory is not JSON: {}", detail);
    case Kind::not_a_list: return "directory is not a list";
    case Kind::no_usable_server: return "directory has no usable server";
  }
  // Reached only when kind holds none of the listed values. Without a default case, a compiler can
  // warn about a kind that has no text.
  return {};
}

}  // namespace restaurant
