#pragma once

// The back-office address a till accepts: https, a host, nothing else that
// could leak or mislead; the normalised base URL the client builds on.

#include <expected>
#include <string>
#include <string_view>

namespace pos {

// The base URL (lower-case scheme and host, no trailing "/"), or the message of
// the first rule the text breaks.
std::expected<std::string, std::string> validate_server_url(std::string_view text);

}  // namespace pos
