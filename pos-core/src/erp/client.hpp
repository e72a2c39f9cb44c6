#pragma once

// The back-office client: callers name a method, pass JSON parameters and get
// a JSON value or an ErpError; HTTP stays inside. The same client, pinned to a
// hub's certificate, is how a terminal talks to its branch hub. Calls block;
// one client serves any number of threads at once.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// Request time limits; tests shorten them.
struct ErpHttpOptions {
  std::chrono::milliseconds total_timeout{std::chrono::seconds(20)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds push_batch_timeout{std::chrono::seconds(110)};  // large batches
  std::chrono::milliseconds raw_get_timeout{std::chrono::seconds(1800)};    // file downloads
};

inline constexpr std::string_view kDefaultMethodPrefix = "tovira_pos_api.api.";

struct MethodPrefixes {
  std::string default_prefix{kDefaultMethodPrefix};
  std::vector<std::string> further;  // names beginning with one of these go out as they are
};

// The full method path: the name unchanged when it begins with a further
// prefix, else the default prefix in front (even when it already has it).
std::string qualify_method(const MethodPrefixes& prefixes, std::string_view method);

// Byte position of the first "/api/method/" in the text.
std::optional<std::size_t> find_method_path(std::string_view text);

// A GET answer as it came: nothing parsed, no status judged.
struct RawAnswer {
  std::uint16_t status = 0;
  std::optional<std::string> content_type;
  std::optional<std::string> content_disposition;
  std::string body;

  bool operator==(const RawAnswer&) const = default;
};

using QueryPair = std::pair<std::string, std::string>;

// Appends the text application/x-www-form-urlencoded, as browsers send a form.
void append_form_encoded(std::string& out, std::string_view text);

// What every back-office link offers.
class ErpApi {
 public:
  virtual ~ErpApi() = default;
  virtual ErpResult<JsonValue> call(std::string_view method, const JsonValue& params) const = 0;
  virtual ErpResult<RawAnswer> get_raw(std::string_view method, std::span<const QueryPair> query) const = 0;
};

// A shared handle, cloned freely; the link behind it never changes and is
// replaced as a whole when the till signs in again.
class ErpClient {
 public:
  explicit ErpClient(std::shared_ptr<const ErpApi> api) : api_(std::move(api)) {}

  ErpResult<JsonValue> call(std::string_view method, const JsonValue& params) const {
    return api_->call(method, params);
  }
  ErpResult<RawAnswer> get_raw(std::string_view method, std::span<const QueryPair> query = {}) const {
    return api_->get_raw(method, query);
  }

  // The same link, not merely one to the same server.
  bool operator==(const ErpClient&) const = default;

 private:
  std::shared_ptr<const ErpApi> api_;
};

// The Authorization header's value. It is sensitive: nothing prints it, and
// it reaches only the request headers.
class AuthorizationValue {
 public:
  // "token {key}:{secret}"; none when that is not a valid header value.
  static std::optional<AuthorizationValue> token(std::string_view key, std::string_view secret);

  const std::string& header_value() const { return value_; }

 private:
  explicit AuthorizationValue(std::string value) : value_(std::move(value)) {}
  std::string value_;
};

class HttpSession;

// The one link implementation, over HTTPS.
class ErpHttpClient final : public ErpApi {
 public:
  // A client with the default prefix alone; decode when the URL breaks a rule.
  static ErpResult<ErpHttpClient> build(std::string_view server_url, std::optional<AuthorizationValue> authorization,
                                        std::optional<TlsConfig> tls, ErpHttpOptions options = {});
  // For a terminal's hub: the pair (key, secret), when given, authorises it.
  static ErpResult<ErpHttpClient> with_token(std::string_view server_url,
                                             const std::optional<std::pair<std::string, std::string>>& token,
                                             std::optional<TlsConfig> tls, ErpHttpOptions options = {});

  void set_prefixes(MethodPrefixes prefixes) { prefixes_ = std::move(prefixes); }
  const MethodPrefixes& prefixes() const { return prefixes_; }
  const std::string& base_url() const { return base_url_; }

  ErpResult<JsonValue> call(std::string_view method, const JsonValue& params) const override;
  ErpResult<RawAnswer> get_raw(std::string_view method, std::span<const QueryPair> query) const override;

 private:
  ErpHttpClient(std::string base_url, std::optional<AuthorizationValue> authorization,
                std::shared_ptr<HttpSession> http);

  std::string base_url_;
  MethodPrefixes prefixes_;
  std::optional<AuthorizationValue> authorization_;
  std::shared_ptr<HttpSession> http_;
};

// The core's factory of clients, holding the application's method prefixes.
class ErpConnector {
 public:
  explicit ErpConnector(MethodPrefixes prefixes, std::optional<TlsConfig> tls = std::nullopt,
                        ErpHttpOptions options = {})
      : prefixes_(std::move(prefixes)), tls_(std::move(tls)), options_(options) {}

  ErpResult<ErpClient> connect(std::string_view server_url, std::string_view api_key,
                               std::string_view api_secret) const;
  // Without Authorization: enough for signing in, which hands out the key.
  ErpResult<ErpClient> connect_anonymous(std::string_view server_url) const;

  const ErpHttpOptions& options() const { return options_; }

 private:
  ErpResult<ErpClient> finish(ErpResult<ErpHttpClient> client) const;

  MethodPrefixes prefixes_;
  std::optional<TlsConfig> tls_;
  ErpHttpOptions options_;
};

}  // namespace pos
