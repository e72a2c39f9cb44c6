/*
 * Fetches the QR feed with one blocking GET and reduces the outcome to a JSON value or an error.
 * The address is built first, then the session performs the request, and the reply passes the
 * status, size and parse checks in that order. Transport failures become offline errors and bad
 * answers become server errors, so a caller can tell an unreachable back office from one that
 * answered badly.
 */
#include "restaurant-core/src/qr/qr_feed.hpp"

#include <fmt/format.h>

#include "pos-core/src/erp/http_session.hpp"
#include "pos-core/src/json/parse.hpp"

namespace restaurant {

namespace {

RestaurantError server(std::string_view message) { return RestaurantError(ErrorCode::server, message); }

// The client's texts name no address; a key that turned up all the same is
// kept out of the message.
RestaurantError unreachable(const pos::ErpError& error, std::string_view watch_key) {
  // The whole text is replaced when it contains the key, as cutting out only the key could leave
  // parts of the address. An empty key is skipped because every text contains the empty string.
  std::string text = pos::erp_error_text(error);
  if (!watch_key.empty() && text.find(watch_key) != std::string::npos) text = "the QR feed could not be reached";
  return RestaurantError(ErrorCode::offline, text);
}

}  // namespace

std::string qr_feed_url(std::string_view base_url, std::string_view method, std::string_view watch_key,
                        std::optional<std::int64_t> version) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  std::string url = fmt::format("{}/api/method/{}?k=", base_url, method);
  // Encoding keeps a key with "&" or "=" from being read as further parameters. Version 7 then
  // adds "&v=7", while no version leaves the parameter out.
  pos::append_form_encoded(url, watch_key);
  if (version) fmt::format_to(std::back_inserter(url), "&v={}", *version);
  return url;
}

Result<std::shared_ptr<HttpQrFeedSource>> HttpQrFeedSource::open(std::optional<pos::TlsConfig> tls,
                                                                 pos::ErpHttpOptions options) {
  auto http = pos::HttpSession::open(options, std::move(tls));
  if (!http) return std::unexpected(RestaurantError(ErrorCode::offline, pos::erp_error_text(http.error())));
  return std::make_shared<HttpQrFeedSource>(std::move(*http));
}

Result<pos::JsonValue> HttpQrFeedSource::fetch_qr_feed(std::string_view base_url, std::string_view method,
                                                       std::string_view watch_key,
                                                       std::optional<std::int64_t> version) const {
  const pos::HttpRequest request{.post = false,
                                 .url = qr_feed_url(base_url, method, watch_key, version),
                                 .timeout = http_->options().total_timeout,
                                 .json = true,
                                 .max_body = kMaxQrFeedBytes};
  auto reply = http_->perform(request);
  if (!reply) return std::unexpected(unreachable(reply.error(), watch_key));
  // A 3xx reply counts as a failure here too, since only 200 to 299 passes.
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected(server(fmt::format("QR feed answered {}", reply->status)));
  }
  // Checked before parsing, because a dropped body would otherwise be reported as invalid JSON and
  // hide the real cause.
  if (reply->body_dropped) return std::unexpected(server("QR feed answer too large"));
  auto parsed = pos::parse_json(reply->body, kMaxQrFeedBytes);
  if (!parsed) return std::unexpected(server(fmt::format("QR feed: {}", parsed.error().text())));
  if (parsed->is_object()) {
    // Returned as a copy, since `message` points into `parsed`, which ends with this function.
    if (const pos::JsonValue* message = parsed->find("message")) return *message;
  }
  return std::move(*parsed);
}

}  // namespace restaurant
