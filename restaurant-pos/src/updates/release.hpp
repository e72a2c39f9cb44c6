#pragma once

// The release description a check answers with, and version order.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"
#include "restaurant-pos/src/updates/update_errors.hpp"

namespace tovira {

// The package names this build's platform under "platforms".
inline constexpr std::string_view kUpdateTarget = "linux";
inline constexpr std::string_view kUpdateArch = "x86_64";

// True when `offered` is above `running`: both are numbers joined by dots,
// compared part by part numerically, a missing part counting as 0. None when
// either is not such a version.
std::optional<bool> version_above(std::string_view offered, std::string_view running);

struct Release {
  std::string version;
  std::optional<std::string> notes;     // as sent; blank ones too
  std::optional<std::string> pub_date;  // as sent
  std::string url;                      // the package
  std::string signature;                // Base64 of its signature file
};

// {"version", "notes", "pub_date", "url", "signature"}, the last two directly
// or under "platforms"."linux-x86_64". None when the version is not above
// `running`.
UpdaterResult<std::optional<Release>> read_release(std::string_view body, std::string_view running);

}  // namespace tovira
