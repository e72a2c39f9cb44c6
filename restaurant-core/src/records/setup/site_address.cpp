#include "restaurant-core/src/records/setup/site_address.hpp"

#include <array>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/erp/server_url.hpp"

namespace restaurant {

namespace {

// The server address check applies the same rules in the same order; its
// messages are for a person typing the server address, these reasons for
// callers that write their own message around them. An https URL without a
// host is no URL at all.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kReasons{{
    {"Server URL is not a valid URL", "not a URL"},
    {"Server URL must start with https://", "not https"},
    {"Server URL must not contain credentials", "has a user or password"},
    {"Server URL must not contain a query or fragment", "has a query or fragment"},
}};

}  // namespace

std::expected<std::string, std::string> normalize_site_url(std::string_view text) {
  auto normal = pos::validate_server_url(text);
  if (normal) return std::move(*normal);
  for (const auto& [message, reason] : kReasons) {
    if (normal.error() == message) return std::unexpected(std::string(reason));
  }
  return std::unexpected(std::string(kReasons[0].second));
}

std::optional<std::string> site_host(std::string_view text) {
  // The text as given: one with blanks around it is no URL.
  if (pos::trim(text).size() != text.size()) return std::nullopt;
  auto parsed = pos::parse_url(text);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  return std::move(parsed->host);
}

}  // namespace restaurant
