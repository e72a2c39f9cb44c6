#pragma once

// The server directory: the list of known sites a new till offers at set-up,
// each a display name and a normal https address, as fetched or as kept on
// the device. Every list, fetched or kept, passes the same checks.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

struct ServerEntry {
  std::string name;  // trimmed
  std::string url;   // normalize_site_url's form

  bool operator==(const ServerEntry&) const = default;
};

inline constexpr std::size_t kDirectoryMaxServers = 200;
inline constexpr std::size_t kDirectoryNameMax = 120;

// One candidate's name and url (each none when missing) as an entry, or the
// reason it is refused: "no name", "control characters in the name", "name
// too long", "no url" or normalize_site_url's reason.
std::expected<ServerEntry, std::string> check_directory_entry(const pos::JsonValue* name, const pos::JsonValue* url);

// The usable entries of the candidates in order, each an object with "name"
// and "url" (anything else has neither): at most 200, no url twice (the
// first wins). Every candidate left out is logged as a warning.
std::vector<ServerEntry> directory_servers(std::span<const pos::JsonValue> candidates);

// The copy kept on the device: {"servers": [{"name", "url"}...], "fetchedAt"}.
struct KeptServerDirectory {
  std::vector<ServerEntry> servers;  // checked again as they were read
  std::string fetched_at;            // RFC 3339, whole seconds, UTC

  bool operator==(const KeptServerDirectory&) const = default;
};

// Both keys required, or the two values as an array; the servers go through
// directory_servers.
pos::JsonResult<KeptServerDirectory> read_kept_server_directory(const pos::JsonValue& value);

// The largest directory answer read.
inline constexpr std::size_t kDirectoryMaxBytes = 65536;

// Why a fetch of the directory gave no list; logged, never shown as an error.
struct DirectoryFailure {
  enum class Kind : std::uint8_t {
    address_refused,  // detail: why the address was not taken
    not_reachable,    // detail: the HTTP client's text
    http_status,      // status
    too_large,        // more than kDirectoryMaxBytes
    not_json,         // detail: the JSON reader's text
    not_a_list,
    no_usable_server,
  };

  Kind kind;
  std::string detail{};
  std::uint16_t status = 0;

  // "directory address refused: {}", "directory not reachable: {}",
  // "directory answered HTTP {}", "directory larger than 65536 bytes",
  // "directory is not JSON: {}", "directory is not a list", "directory has no
  // usable server".
  std::string text() const;

  bool operator==(const DirectoryFailure&) const = default;
};

}  // namespace restaurant
