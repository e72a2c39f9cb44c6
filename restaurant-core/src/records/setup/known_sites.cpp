/*
 * Keeps site names by origin and uses them to take web addresses out of messages. Storing and
 * looking up both go through site_key, so any address of a site finds the name kept under another
 * with the same origin. mask_site_urls walks a message from left to right, cutting out one address
 * at a time and choosing its replacement.
 */
#include "restaurant-core/src/records/setup/known_sites.hpp"

#include <algorithm>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/erp/server_url.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kErpSite = "the ERPNext site";

// The length of the address that starts the text: up to white space or a
// closing quote or bracket, without the punctuation of the sentence after it.
std::size_t address_length(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && std::string_view("\"')<>]").find(text[end]) == std::string_view::npos) {
    std::size_t next = end;
    const auto code = pos::next_code_point(text, next);
    if (code && pos::is_white_space(*code)) break;
    // Moves on by whole code points, so white space outside ASCII also ends an address.
    end = code ? next : end + 1;  // a byte that is no UTF-8 stays in the address
  }
  while (end > 0 && std::string_view(".,;:").find(text[end - 1]) != std::string_view::npos) --end;
  return end;
}

bool names_an_erp_method(std::string_view address) {
  const auto parsed = pos::parse_url(address);
  return parsed && parsed->path.starts_with("/api/");
}

}  // namespace

pos::JsonResult<KnownSite> read_known_site(const pos::JsonValue& value) {
  using pos::field;
  KnownSite out;
  TRY(pos::read_record(value, {.expecting = "struct KnownSite"}, field("url", out.url), field("name", out.name)));
  return out;
}

pos::JsonValue known_site_value(const KnownSite& site) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("url", site.url);
  out.set("name", site.name);
  return out;
}

std::optional<std::string> site_key(std::string_view address) {
  const auto parsed = pos::parse_url(address);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  std::string key = parsed->scheme + "://" + parsed->host;
  if (parsed->port) key += ":" + *parsed->port;
  return key;
}

void KnownSites::set(std::string key, std::string name) {
  const std::lock_guard lock(mutex_);
  names_.insert_or_assign(std::move(key), std::move(name));
}

std::optional<std::string> KnownSites::find(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  const auto found = names_.find(key);
  if (found == names_.end()) return std::nullopt;
  // Returned as a copy, made while the lock is held, so a later set cannot change it under the
  // caller.
  return found->second;
}

std::optional<std::string> site_name_for(const KnownSites& sites, std::string_view address) {
  const auto key = site_key(address);
  if (!key) return std::nullopt;
  return sites.find(*key);
}

void remember_site_name(KnownSites& sites, std::string_view address, std::string name) {
  if (auto key = site_key(address)) sites.set(std::move(*key), std::move(name));
}

std::string mask_site_urls(const KnownSites& sites, std::string_view message) {
  std::string out;
  std::string_view rest = message;
  while (true) {
    // npos is the largest std::size_t, so the minimum is the nearer match, or npos only when
    // neither scheme occurs.
    const std::size_t start = std::min(rest.find("https://"), rest.find("http://"));
    if (start == std::string_view::npos) break;
    out += rest.substr(0, start);
    rest.remove_prefix(start);
    const std::string_view address = rest.substr(0, address_length(rest));
    // A known name wins over the "/api/" test. It goes straight to the output and is not searched
    // for addresses itself.
    if (auto name = site_name_for(sites, address)) {
      out += *name;
    } else if (names_an_erp_method(address)) {
      out += kErpSite;
    } else {
      out += address;
    }
    rest.remove_prefix(address.size());
  }
  out += rest;
  return out;
}

}  // namespace restaurant
