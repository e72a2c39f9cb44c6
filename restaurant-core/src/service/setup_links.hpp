#pragma once

// The links set-up reaches beyond the till's own server: the sign-in gateway
// that names a user's site and the address of the server directory. Either
// is absent when the application was built without a usable address. Also
// the roots the restaurant layer's own calls to the till's server trust.

#include <optional>
#include <string>

#include "pos-core/src/erp/tls.hpp"
#include "restaurant-core/src/gateway/site_finder.hpp"

namespace restaurant {

struct SetupLinks {
  std::optional<SignInGatewayClient> gateway;
  std::optional<std::string> server_directory_url;  // https with a host
  std::optional<pos::TlsConfig> server_tls;         // none: the system's roots
};

}  // namespace restaurant
