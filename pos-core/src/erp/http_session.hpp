#pragma once

// The HTTP side of the back-office client over libcurl: a pool of handles that
// keeps connections alive between calls, the request settings, and transport
// failures mapped to the client's error kinds with no address in their text.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/erp/tls.hpp"

namespace pos {

struct HttpRequest {
  bool post = false;
  std::string url;
  std::string_view body{};              // POST only
  std::chrono::milliseconds timeout{};  // from connecting to the last body byte
  const std::string* authorization = nullptr;
  bool json = false;         // Accept "application/json", and Content-Type too for a POST
  std::string user_agent{};  // empty: the back-office client's own
  // When set, a body announced or found longer is dropped unread: the reply
  // keeps its status, with an empty body and body_dropped set.
  std::size_t max_body = 0;
  // When set, called after every chunk of the body with the bytes received so
  // far and the length the answer announced (0 when it announced none).
  std::function<void(std::uint64_t received, std::uint64_t announced)> on_progress{};
  // Redirects followed, each to https only; none for a request that carries
  // an authorization.
  long max_redirects = 0;
};

struct HttpReply {
  std::uint16_t status = 0;
  std::string body;
  std::optional<std::string> retry_after;  // these three as sent, when visible text
  std::optional<std::string> content_type;
  std::optional<std::string> content_disposition;
  bool body_dropped = false;
};

class HttpSession {
 public:
  // Fails with the library's text when no handle can be made.
  static ErpResult<std::shared_ptr<HttpSession>> open(const ErpHttpOptions& options, std::optional<TlsConfig> tls);
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;
  ~HttpSession();

  // Blocks until the whole answer is read or the request fails. Thread-safe.
  ErpResult<HttpReply> perform(const HttpRequest& request) const;

  const ErpHttpOptions& options() const { return options_; }

 private:
  HttpSession(const ErpHttpOptions& options, std::optional<TlsConfig> tls, void* first_handle);
  void* acquire() const;
  void release(void* handle) const;

  const ErpHttpOptions options_;
  const std::optional<TlsConfig> tls_;
  mutable std::mutex mutex_;
  mutable std::vector<void*> idle_;  // each keeps its own live connections
};

}  // namespace pos
