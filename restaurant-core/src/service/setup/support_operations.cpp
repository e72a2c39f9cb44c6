#include "restaurant-core/src/service/setup/support_operations.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/html_text.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/http_session.hpp"
#include "pos-core/src/erp/server_url.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/sync/update.hpp"
#include "restaurant-core/src/gateway/site_finder.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"
#include "restaurant-core/src/service/access_grants.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kNeedsInternet =
    "Needs internet: outlet settings are changed on the server, which cannot be reached now";
constexpr std::string_view kNoServer = "This till has no server to change outlet settings on";
// Answers beyond this are not read; they count as no JSON.
constexpr std::size_t kMaxAnswerBytes = std::size_t{32} << 20;

const std::string* text_member(const pos::JsonValue& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  const pos::JsonValue* member = body.find(key);
  return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

// Every usable entry of the server's message list, joined.
std::string joined_server_messages(const std::string& list_text) {
  const auto list = pos::parse_json(list_text);
  if (!list || !list->is_array()) return {};
  std::string joined;
  for (const pos::JsonValue& entry : list->items()) {
    const auto message = first_server_message(std::span(&entry, 1));
    if (!message || pos::is_blank(*message)) continue;
    if (!joined.empty()) joined += "; ";
    joined += *message;
  }
  return joined;
}

// The server's own words for a refusal; empty when it gave none.
std::string server_text(const pos::JsonValue& body) {
  if (const std::string* list = text_member(body, "_server_messages")) {
    std::string joined = joined_server_messages(*list);
    if (!joined.empty()) return joined;
  }
  if (const std::string* exception = text_member(body, "exception")) {
    std::string_view text = *exception;
    if (const auto colon = text.find(": "); colon != std::string_view::npos) text.remove_prefix(colon + 2);
    std::string stripped = pos::strip_html_tags(text);
    if (!stripped.empty()) return stripped;
  }
  if (const std::string* message = text_member(body, "message")) return pos::strip_html_tags(*message);
  return {};
}

// The https address a call goes to, without trailing "/". The credentials
// the call carries never go out in clear, whatever the flag says.
std::optional<std::string> call_address(std::string_view server_base) {
  const auto parsed = pos::parse_url(server_base);
  if (!parsed || parsed->scheme != "https" || parsed->host.empty()) return std::nullopt;
  std::string_view address = server_base;
  while (address.ends_with('/')) address.remove_suffix(1);
  return std::string(address);
}

}  // namespace

Result<pos::JsonValue> post_server_method(std::string_view server_base, std::string_view authorization,
                                          std::string_view method_path, const pos::JsonValue& body,
                                          const ServerLink& link) {
  const std::optional<std::string> address = call_address(server_base);
  if (!address) return std::unexpected(RestaurantError(ErrorCode::not_configured, kNoServer));
  auto http = pos::HttpSession::open(link.limits, link.tls);
  if (!http) return std::unexpected(RestaurantError(ErrorCode::internal, pos::erp_error_text(http.error())));
  const std::string header(authorization);
  std::string text = pos::write_json(body);
  const pos::HttpRequest request{.post = true,
                                 .url = fmt::format("{}/api/method/{}", *address, method_path),
                                 .body = text,
                                 .timeout = link.limits.total_timeout,
                                 .authorization = &header,
                                 .json = true,
                                 .user_agent = std::string(kSetupUserAgent),
                                 .max_body = kMaxAnswerBytes};
  const auto reply = (*http)->perform(request);
  // The body may carry a manager's PIN: nothing of it stays behind.
  wipe_secret(text);
  if (!reply) {
    // The transport's text carries no address.
    pos::log_info(fmt::format("{}: no answer ({})", method_path, pos::erp_error_text(reply.error())));
    return std::unexpected(RestaurantError(ErrorCode::offline, kNeedsInternet));
  }
  pos::JsonValue answer;
  if (!reply->body_dropped) {
    if (auto parsed = pos::parse_json(reply->body, kMaxAnswerBytes)) answer = std::move(*parsed);
  }
  return server_change_error(reply->status, answer);
}

Result<std::optional<ServerCall>> server_call(const RestaurantService& service) {
  TRY_ASSIGN(std::optional<pos::UpdateEndpoint> endpoint, from_core(pos::erp_token_header(service.app())));
  if (!endpoint) return std::nullopt;
  const std::string_view url = endpoint->url;
  return ServerCall{.server_base = std::string(url.substr(0, pos::find_method_path(url).value_or(url.size()))),
                    .authorization = std::move(endpoint->authorization),
                    .hub_fingerprint = std::move(endpoint->hub_fingerprint)};
}

Result<pos::JsonValue> post_server_call(const RestaurantService& service, const ServerCall& call,
                                        std::string_view method_path, const pos::JsonValue& body) {
  return post_server_method(call.server_base, call.authorization, method_path, body, service.server_link());
}

ServerLink RestaurantService::server_link() const { return ServerLink{.tls = links_.server_tls}; }

void spawn_day_open_reconcile(const RestaurantService& service) {
  if (RestaurantStatusListener* listener = service.status_listener()) listener->spawn_day_open_reconcile();
}

void RestaurantService::announce_qr_changed() const {
  if (RestaurantStatusListener* listener = status_listener()) listener->announce_qr_changed();
}

Result<pos::JsonValue> server_change_error(std::uint16_t status, const pos::JsonValue& body) {
  if (status >= 200 && status <= 299) {
    const pos::JsonValue* message = body.is_object() ? body.find("message") : nullptr;
    return message != nullptr ? *message : pos::JsonValue(nullptr);
  }
  if (status >= 502 && status <= 504) return std::unexpected(RestaurantError(ErrorCode::offline, kNeedsInternet));
  const std::string text = server_text(body);
  const auto refused = [&](ErrorCode code, std::string_view fallback) {
    return std::unexpected(RestaurantError(code, text.empty() ? fallback : std::string_view(text)));
  };
  if (status == 401 || status == 403) return refused(ErrorCode::permission, "The server refused: not permitted");
  if (status >= 500 && status <= 599) {
    return refused(ErrorCode::server, "The server could not make the change; try again");
  }
  return refused(ErrorCode::validation, "The server refused the change");
}

}  // namespace restaurant
