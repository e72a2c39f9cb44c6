#include "restaurant-pos/src/shell/built_in_links.hpp"

#include <expected>
#include <string_view>

#include <fmt/format.h>

#include "pos-core/src/app/upstream.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/erp/server_url.hpp"

namespace tovira {

namespace {

std::expected<std::string, std::string> usable_directory_address(std::string_view trimmed) {
  auto parsed = pos::parse_url(trimmed);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  if (parsed->scheme != "https" || parsed->host.empty()) {
    return std::unexpected(fmt::format("{} is not an https:// address", trimmed));
  }
  return std::move(parsed->url);
}

// The gateway's trust domain is its host without the first label when what
// remains still names a domain of its own.
std::optional<restaurant::SignInGateway> sign_in_gateway(std::string_view address) {
  if (pos::trim(address).empty()) return std::nullopt;
  auto endpoint = pos::find_site_endpoint(address);
  if (!endpoint) {
    pos::log_warn(fmt::format("no sign-in gateway: {}", endpoint.error()));
    return std::nullopt;
  }
  return restaurant::SignInGateway{.url = std::move(endpoint->url), .domain = std::move(endpoint->domain)};
}

std::optional<std::string> default_server_url(std::string_view address) {
  const std::string_view trimmed = pos::trim(address);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The server directory's address when it is https with a host; a warning
// says why another one is not used.
std::optional<std::string> server_directory_url(std::string_view address) {
  const std::string_view trimmed = pos::trim(address);
  if (trimmed.empty()) return std::nullopt;
  auto usable = usable_directory_address(trimmed);
  if (!usable) {
    pos::log_warn(fmt::format("no server directory: {}", usable.error()));
    return std::nullopt;
  }
  return std::move(*usable);
}

}  // namespace

BuiltInLinks built_in_links(const BuiltInSettings& settings) {
  return {
      .server_directory_url = server_directory_url(settings.server_directory_url),
      .sign_in_gateway = sign_in_gateway(settings.sign_in_gateway_url),
      .default_server_url = default_server_url(settings.default_server_url),
  };
}

}  // namespace tovira
