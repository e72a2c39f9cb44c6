#pragma once

// The QR device feed of the back office: one GET of its method with the
// outlet's watch key and the version last seen, answered as a JSON value. The
// watch key is a secret in the query, so the request goes only over https,
// follows no redirect, and no failure text names the address.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace pos {
class HttpSession;
}

namespace restaurant {

inline constexpr std::string_view kDefaultQrFeedMethod = "tovira_restaurant.api.qr.device_feed";
// Beyond this the answer is dropped mid-transfer.
inline constexpr std::size_t kMaxQrFeedBytes = std::size_t{2} << 20;

// "{base without trailing slashes}/api/method/{method}?k={key}[&v={version}]".
std::string qr_feed_url(std::string_view base_url, std::string_view method, std::string_view watch_key,
                        std::optional<std::int64_t> version);

class QrFeedSource {
 public:
  virtual ~QrFeedSource() = default;

  // The answer's "message" member when it is an object that has one, else
  // the whole answer. Offline with the client's text when no answer came;
  // server "QR feed answered {status}" outside 2xx, "QR feed answer too large"
  // past kMaxQrFeedBytes, "QR feed: {}" when the body is not JSON.
  virtual Result<pos::JsonValue> fetch_qr_feed(std::string_view base_url, std::string_view method,
                                               std::string_view watch_key,
                                               std::optional<std::int64_t> version) const = 0;
};

// The feed over the core's HTTPS client.
class HttpQrFeedSource final : public QrFeedSource {
 public:
  // The system's roots unless `tls` says otherwise.
  static Result<std::shared_ptr<HttpQrFeedSource>> open(std::optional<pos::TlsConfig> tls = std::nullopt,
                                                        pos::ErpHttpOptions options = {});

  Result<pos::JsonValue> fetch_qr_feed(std::string_view base_url, std::string_view method, std::string_view watch_key,
                                       std::optional<std::int64_t> version) const override;

  explicit HttpQrFeedSource(std::shared_ptr<pos::HttpSession> http) : http_(std::move(http)) {}

 private:
  std::shared_ptr<pos::HttpSession> http_;
};

}  // namespace restaurant
