#pragma once

// The sites this till knows by name, keyed by their origin, and the scrubbing
// of web addresses out of messages before a person sees them.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

// A site's address and display name as the setup keeps it.
struct KnownSite {
  std::string url;
  std::string name;

  bool operator==(const KnownSite&) const = default;
};

// An object with "url" and "name" (both required, other keys skipped) or the
// two values as an array.
pos::JsonResult<KnownSite> read_known_site(const pos::JsonValue& value);
// The object form: "url", then "name".
pos::JsonValue known_site_value(const KnownSite& site);

// The origin of an address: scheme, "://", the lower-case host and ":" with
// the port when it is not the scheme's default. None when the trimmed text is
// no URL or has no host.
std::optional<std::string> site_key(std::string_view address);

// Site key -> display name, for the whole run. Entries are added or replaced,
// never removed. Each call holds the lock for one lookup or one store.
class KnownSites {
 public:
  void set(std::string key, std::string name);
  std::optional<std::string> find(std::string_view key) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> names_;
};

// The name kept under the address's site key; none without a key or entry.
std::optional<std::string> site_name_for(const KnownSites& sites, std::string_view address);

// Keeps the name under the address's site key; nothing when it has none.
void remember_site_name(KnownSites& sites, std::string_view address, std::string name);

// The message with every "http://" or "https://" address replaced: by the
// name of a known site, else by "the ERPNext site" when its path begins with
// "/api/", else left as it is. An address ends before white space or one of
// " ' ) < > ], and trailing . , ; : stay outside it.
std::string mask_site_urls(const KnownSites& sites, std::string_view message);

}  // namespace restaurant
