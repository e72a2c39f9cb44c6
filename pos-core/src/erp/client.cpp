/*
 * Calls server methods by name over a shared HttpSession. ErpConnector checks the credential, has
 * build check the URL and open the session, sets the method prefixes and then shares the client as
 * const. Each request qualifies the method name, picks a timeout and adds the authorization if
 * there is one. call posts JSON and leaves the reply to read_call_answer, while get_raw hands the
 * reply back unread, whatever its status.
 */
#include "pos-core/src/erp/client.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/answer.hpp"
#include "pos-core/src/erp/http_session.hpp"
#include "pos-core/src/erp/server_url.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {

namespace {

// Compared with the name as the caller gives it, before any prefix is added; a name already
// qualified gets the ordinary timeout.
constexpr std::string_view kPushBatchMethod = "sync.push_batch";

// Refuses control characters other than tab, and all bytes from 0x7f up. A line break in a
// credential would otherwise end the header early.
bool is_header_value(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte >= 0x7f) return false;
  }
  return true;
}

// Takes only the method and status, so credentials, parameters and bodies stay out of the log.
void log_answer(std::string_view event, std::string_view method, std::uint16_t status) {
  log_event(LogLevel::debug, event, {{"method", method}, {"status", fmt::format("{}", status)}});
}

}  // namespace

// Adds to `out` without clearing it, so get_raw can build its URL in place. Encoding goes byte by
// byte: "a b/é" in UTF-8 becomes "a+b%2F%C3%A9".
void append_form_encoded(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    // Unsigned, so that the shift below gives 0 to 15: 0xC3 indexes 12 and 3, where a negative
    // char would index before the table.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '*' || byte == '-' || byte == '.' || byte == '_';
    if (plain) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
}

// A name that starts with one of the further prefixes goes out as it is; any other gets the
// default one. No separator is added, so with "app." the name "ping" becomes "app.ping", and an
// empty entry in `further` would match every name.
std::string qualify_method(const MethodPrefixes& prefixes, std::string_view method) {
  for (const auto& prefix : prefixes.further) {
    if (method.starts_with(prefix)) return std::string(method);
  }
  return prefixes.default_prefix + std::string(method);
}

// Gives the offset of the first match's leading slash: 4 in "host/api/method/ping".
std::optional<std::size_t> find_method_path(std::string_view text) {
  const auto at = text.find("/api/method/");
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

// The finished value is checked, so key and secret are both covered. None means a character a
// header cannot carry; empty parts are accepted.
std::optional<AuthorizationValue> AuthorizationValue::token(std::string_view key, std::string_view secret) {
  auto value = fmt::format("token {}:{}", key, secret);
  if (!is_header_value(value)) return std::nullopt;
  return AuthorizationValue(std::move(value));
}

// Checks nothing itself: build passes it a validated URL and an open session.
ErpHttpClient::ErpHttpClient(std::string base_url, std::optional<AuthorizationValue> authorization,
                             std::shared_ptr<HttpSession> http)
    : base_url_(std::move(base_url)), authorization_(std::move(authorization)), http_(std::move(http)) {}

ErpResult<ErpHttpClient> ErpHttpClient::build(std::string_view server_url,
                                              std::optional<AuthorizationValue> authorization,
                                              std::optional<TlsConfig> tls, ErpHttpOptions options) {
  // The URL is checked before a session is opened, and its error text becomes a decode error.
  auto base_url = validate_server_url(server_url);
  if (!base_url) return std::unexpected(ErpError::decode(std::move(base_url).error()));
  TRY_ASSIGN(auto http, HttpSession::open(options, std::move(tls)));
  return ErpHttpClient(std::move(*base_url), std::move(authorization), std::move(http));
}

ErpResult<ErpHttpClient> ErpHttpClient::with_token(std::string_view server_url,
                                                   const std::optional<std::pair<std::string, std::string>>& token,
                                                   std::optional<TlsConfig> tls, ErpHttpOptions options) {
  std::optional<AuthorizationValue> authorization;
  if (token) {
    authorization = AuthorizationValue::token(token->first, token->second);
    // A token that cannot be sent fails here; going on would build a client without authorization,
    // which is meant only for no token at all.
    if (!authorization) return std::unexpected(ErpError::decode("token contains invalid characters"));
  }
  return build(server_url, std::move(authorization), std::move(tls), options);
}

ErpResult<JsonValue> ErpHttpClient::call(std::string_view method, const JsonValue& params) const {
  // Sorted keys make the body the same for equal parameters, whatever order they were added in.
  const std::string body = write_json(with_sorted_keys(params));
  HttpRequest request{
      .post = true,
      .url = fmt::format("{}/api/method/{}", base_url_, qualify_method(prefixes_, method)),
      .body = body,
      .timeout = method == kPushBatchMethod ? http_->options().push_batch_timeout : http_->options().total_timeout,
      .authorization = authorization_ ? &authorization_->header_value() : nullptr,
      .json = true,
  };
  // Returns early only when no reply came; a refusal by status is a reply and is read below.
  TRY_ASSIGN(const auto reply, http_->perform(request));
  // A value that does not parse counts as no delay and does not fail the call.
  const auto retry_after = reply.retry_after ? parse_retry_after(*reply.retry_after) : std::nullopt;
  log_answer("erp call", method, reply.status);
  return read_call_answer(reply.status, reply.body, retry_after);
}

// A 404 or 500 comes back as a RawAnswer, not as an error, so the caller must check `status`.
ErpResult<RawAnswer> ErpHttpClient::get_raw(std::string_view method, std::span<const QueryPair> query) const {
  std::string url = fmt::format("{}/api/method/{}", base_url_, qualify_method(prefixes_, method));
  for (std::size_t i = 0; i < query.size(); ++i) {
    // The pairs ("a", "1") and ("b", "x y") give "?a=1&b=x+y"; an empty query adds nothing, not
    // even the "?".
    url += i == 0 ? '?' : '&';
    append_form_encoded(url, query[i].first);
    url += '=';
    append_form_encoded(url, query[i].second);
  }
  HttpRequest request{
      .post = false,
      .url = std::move(url),
      .timeout = http_->options().raw_get_timeout,
      .authorization = authorization_ ? &authorization_->header_value() : nullptr,
  };
  TRY_ASSIGN(auto reply, http_->perform(request));
  log_answer("erp raw get", method, reply.status);
  return RawAnswer{.status = reply.status,
                   .content_type = std::move(reply.content_type),
                   .content_disposition = std::move(reply.content_disposition),
                   .body = std::move(reply.body)};
}

ErpResult<ErpClient> ErpConnector::finish(ErpResult<ErpHttpClient> client) const {
  if (!client) return std::unexpected(std::move(client).error());
  // Must come before the client is moved into a pointer to const, after which the prefixes can no
  // longer be set through it.
  client->set_prefixes(prefixes_);
  return ErpClient(std::make_shared<const ErpHttpClient>(std::move(*client)));
}

ErpResult<ErpClient> ErpConnector::connect(std::string_view server_url, std::string_view api_key,
                                           std::string_view api_secret) const {
  auto authorization = AuthorizationValue::token(api_key, api_secret);
  if (!authorization) return std::unexpected(ErpError::decode("API key contains invalid characters"));
  return finish(ErpHttpClient::build(server_url, std::move(authorization), tls_, options_));
}

// Without a value here, each request carries a null authorization.
ErpResult<ErpClient> ErpConnector::connect_anonymous(std::string_view server_url) const {
  return finish(ErpHttpClient::build(server_url, std::nullopt, tls_, options_));
}

}  // namespace pos
