#pragma once

// The addresses built into the application, checked once at start-up: the
// server directory, the sign-in gateway and the default back-office site. An
// address that is not usable leaves its feature off with a warning saying
// why; an empty one leaves it off silently.

#include <optional>
#include <string>
#include <string_view>

#include "restaurant-core/src/gateway/site_finder.hpp"
#include "restaurant-pos/src/shell/app_info.hpp"

namespace tovira {

struct BuiltInLinks {
  std::optional<std::string> server_directory_url;  // https with a host
  std::optional<restaurant::SignInGateway> sign_in_gateway;
  std::optional<std::string> default_server_url;  // trimmed, as built in
};

BuiltInLinks built_in_links(const BuiltInSettings& settings);

}  // namespace tovira
