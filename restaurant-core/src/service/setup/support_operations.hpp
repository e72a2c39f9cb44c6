#pragma once

// Small operations of the restaurant service that several roads share: the
// Day Open reconcile started in the background, the restaurant layer's own
// method calls to the till's server, and the server's answer to such a call
// read as a value or a user-facing error.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

class RestaurantService;

// Starts the business day's Day Open reconcile in the background, through
// the service's status listener; nothing without one.
void spawn_day_open_reconcile(const RestaurantService& service);

// A 2xx answer gives the body's "message" (null when it has none). Any other
// gives the server's own text (the "_server_messages" joined with "; ", else
// the "exception" after its class, else "message"; tags removed), with a code
// by status: permission (401, 403), offline (502 to 504, always with a fixed
// text), server (other 5xx), validation (anything else).
Result<pos::JsonValue> server_change_error(std::uint16_t status, const pos::JsonValue& body);

// How such a call reaches the server: the roots it trusts and its time
// limits, 20 s for the call and 6 s for connecting.
struct ServerLink {
  std::optional<pos::TlsConfig> tls;
  pos::ErpHttpOptions limits{.total_timeout = std::chrono::seconds(20), .connect_timeout = std::chrono::seconds(6)};
};

// Posts `body` as JSON to "{server_base}/api/method/{method_path}" on a
// client of its own that follows no redirect; the answer read by
// server_change_error.
// not_configured "This till has no server to change outlet settings on"
// unless the address is an https URL; offline "Needs internet: ..." when no
// answer comes. `authorization` ("token {key}:{secret}") and the body go
// into the request only.
Result<pos::JsonValue> post_server_method(std::string_view server_base, std::string_view authorization,
                                          std::string_view method_path, const pos::JsonValue& body,
                                          const ServerLink& link);

// The device's own server as those calls reach it: the update check's
// address without its method path, the device token's header, and the hub's
// fingerprint on a terminal that has one.
struct ServerCall {
  std::string server_base;
  std::string authorization;
  std::optional<std::string> hub_fingerprint;
};

// None for a till without a registered server and its token.
Result<std::optional<ServerCall>> server_call(const RestaurantService& service);

// post_server_method to that server over the service's link.
Result<pos::JsonValue> post_server_call(const RestaurantService& service, const ServerCall& call,
                                        std::string_view method_path, const pos::JsonValue& body);

}  // namespace restaurant
