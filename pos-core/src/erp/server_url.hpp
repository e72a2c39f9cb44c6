#pragma once

// The back-office address a till accepts: https, a host, nothing else that
// could leak or mislead; the normalised base URL the client builds on.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// The base URL read by the URL Standard (no trailing "/"), or the message of
// the first rule the text breaks.
std::expected<std::string, std::string> validate_server_url(std::string_view text);

// A URL as the parser reads it: the whole text normalised, the scheme and the
// host in lower case (an IPv6 host in its brackets), the port only when it is
// not the scheme's default.
struct ParsedUrl {
  std::string url;
  std::string scheme;
  std::string host;
  std::optional<std::string> port;
  std::string path;  // "/" at least
};

// The parser's message when the text is no URL.
std::expected<ParsedUrl, std::string> parse_url(std::string_view text);

// A host written as an IPv4 or IPv6 address rather than a name.
bool is_ip_host(std::string_view host);

}  // namespace pos
