/*
 * Asks the sign-in gateway which site a user belongs to and turns its reply into a site address or
 * a refusal with a text for the user. SignInGatewayClient makes the request and reduces status and
 * body to a GatewayAnswer; find_user_site checks the input first, then sorts that answer case by
 * case. A named site is returned only after accept_gateway_site has passed it against the
 * gateway's domain and the kept addresses.
 */
#include "restaurant-core/src/gateway/site_finder.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/http_session.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"

namespace restaurant {

namespace {

// Bounds both the reading of the reply and its parsing.
constexpr std::size_t kMaxAnswerBytes = 16384;
constexpr std::chrono::milliseconds kMaxConnectTime = std::chrono::seconds(5);

// Logs the code name alone, so neither the user nor the message reaches the log.
RestaurantError no_single_site(ErrorCode code, std::string_view code_name, std::string_view message) {
  pos::log_info(fmt::format("setup: no single site for this user ({})", code_name));
  return RestaurantError(code, message);
}

}  // namespace

Result<SignInGatewayClient> SignInGatewayClient::open(SignInGateway gateway, std::optional<pos::TlsConfig> tls) {
  pos::ErpHttpOptions options;
  options.total_timeout = gateway.timeout;
  // With a timeout of 25 s the connection gets 5 s; with one of 3 s it gets 3 s.
  options.connect_timeout = std::min(gateway.timeout, kMaxConnectTime);
  auto http = pos::HttpSession::open(options, std::move(tls));
  if (!http) return std::unexpected(RestaurantError(ErrorCode::offline, pos::erp_error_text(http.error())));
  return SignInGatewayClient(std::move(gateway), std::move(*http));
}

GatewayAnswer SignInGatewayClient::ask(std::string_view user, std::string_view password) const {
  auto body = pos::JsonValue::object();
  body.set("email", user);
  body.set("password", password);
  body.set("app", "restaurant");
  const std::string text = pos::write_json(body);
  const pos::HttpRequest request{.post = true,
                                 .url = gateway_.url,
                                 .body = text,
                                 .timeout = gateway_.timeout,
                                 .json = true,
                                 .user_agent = std::string(kSetupUserAgent),
                                 .max_body = kMaxAnswerBytes};
  const auto reply = http_->perform(request);
  if (!reply) {
    // The transport's text carries no address.
    pos::log_info(fmt::format("sign-in gateway: no answer ({})", pos::erp_error_text(reply.error())));
    return GatewayUnreachable{};
  }
  std::optional<pos::JsonValue> json;
  // A dropped or unreadable body leaves json empty, but the status is still passed on, so the
  // answer can be judged without a body.
  if (!reply->body_dropped) {
    if (auto parsed = pos::parse_json(reply->body, kMaxAnswerBytes)) json = std::move(*parsed);
  }
  return read_gateway_answer(reply->status, json);
}

Result<FoundSite> find_user_site(const SignInGatewayClient* gateway, const KeptSiteDirectory& directory,
                                 std::string_view user, std::string_view password) {
  // Only the user is trimmed. The password is sent as typed, since spaces may belong to it, so one
  // made of spaces alone passes the check below.
  const std::string_view trimmed = pos::trim(user);
  if (trimmed.empty() || password.empty()) {
    return std::unexpected(RestaurantError(ErrorCode::validation, kEnterUserAndPassword));
  }
  if (gateway == nullptr) return std::unexpected(no_single_site(ErrorCode::offline, "Offline", kSitesUnreachable));
  const GatewayAnswer answer = gateway->ask(trimmed, password);
  if (std::holds_alternative<GatewayMany>(answer)) {
    return std::unexpected(RestaurantError(ErrorCode::permission, kOnSeveralSites));
  }
  if (std::holds_alternative<GatewaySlowDown>(answer)) {
    return std::unexpected(RestaurantError(ErrorCode::permission, kTooManySignInAttempts));
  }
  if (std::holds_alternative<GatewayAuth>(answer)) {
    return std::unexpected(no_single_site(ErrorCode::auth, "Auth", kInvalidUserOrPassword));
  }
  const auto* named = std::get_if<GatewaySite>(&answer);
  // Whatever is neither a refusal above nor a named site, such as GatewayUnreachable, ends up here
  // as offline.
  if (named == nullptr) return std::unexpected(no_single_site(ErrorCode::offline, "Offline", kSitesUnreachable));
  // Read only once a site has been named, so a failing directory cannot hide one of the refusals
  // above.
  TRY_ASSIGN(const auto kept, directory.site_addresses());
  auto url = accept_gateway_site(gateway->gateway().domain, named->url, kept);
  if (!url) {
    // The log line leaves out the address, and the user gets the same text as when the gateway
    // cannot be reached.
    pos::log_warn("setup: the gateway named a site it may not name");
    return std::unexpected(no_single_site(ErrorCode::offline, "Offline", kSitesUnreachable));
  }
  return FoundSite{.url = std::move(*url), .name = named->name, .user = std::string(trimmed)};
}

}  // namespace restaurant
