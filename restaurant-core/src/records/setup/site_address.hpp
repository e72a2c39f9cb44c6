#pragma once

// The rules every site address passes before the till uses or keeps it: the
// normal https form of an address and the host of an absolute URL.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace restaurant {

// "https://" with the lower-case host, ":" and the port when it is not 443,
// and the path without its trailing slashes, read by the URL Standard after
// trimming. A refused address gives its reason: "not a URL", "not https",
// "has a user or password" or "has a query or fragment".
std::expected<std::string, std::string> normalize_site_url(std::string_view text);

// The host of an absolute URL in ASCII lower case; none when the text is no
// absolute URL or names no host.
std::optional<std::string> site_host(std::string_view text);

}  // namespace restaurant
