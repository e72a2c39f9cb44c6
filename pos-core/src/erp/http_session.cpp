/*
 * Performs single blocking HTTPS requests with libcurl and returns the status, a few headers and
 * the body, or an ErpError when no usable answer came. A session keeps a pool of curl handles:
 * perform takes one out, resets it, sets every option anew, runs the transfer and puts it back, so
 * a handle serves one thread at a time. The reset has to come first, because a pooled handle still
 * points at locals of the call before. Callbacks fill the reply during the transfer, may cut it
 * short, and check a pinned certificate. The mutex guards only the idle list, never a transfer.
 */
#include "pos-core/src/erp/http_session.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <system_error>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/erp/answer.hpp"
#include "pos-core/src/erp/transfer_stop.hpp"

namespace pos {

namespace {

constexpr std::size_t kMaxIdleHandles = 8;
// Must stay a view of a literal: perform passes data() to curl, which needs a terminating NUL.
constexpr std::string_view kUserAgent = "ToviraPOS/0.10.0";

// Has to run before the first handle is made; the once_flag keeps sessions opened on several
// threads from initialising the library together.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool icontains(std::string_view text, std::string_view part) {
  // Without this an empty part would match at position 0, and a URL with no readable host would
  // make every error text look like a leak.
  if (part.empty()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (equals_ignoring_ascii_case(text.substr(at, part.size()), part)) return true;
  }
  return false;
}

// The end is also stripped of CR and LF because curl hands over header lines with their line
// ending.
std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The reply being read and the request's bound on its body.
struct Collecting {
  HttpReply& reply;
  std::size_t max_body;  // 0: none
  const std::function<void(std::uint64_t, std::uint64_t)>& on_progress;
  std::uint64_t announced = 0;  // the final answer's Content-Length, 0 when none

  // Stops the transfer: a write callback that takes less than it was given
  // makes the library end it with CURLE_WRITE_ERROR.
  size_t drop_body() {
    reply.body.clear();
    reply.body_dropped = true;
    return 0;
  }
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto& collecting = *static_cast<Collecting*>(user);
  // Checked before appending, so the body never exceeds the bound: with max_body 100 and 90 bytes
  // held, a chunk of 10 is kept and one of 11 drops the whole body.
  if (collecting.max_body != 0 && collecting.reply.body.size() + size * count > collecting.max_body) {
    return collecting.drop_body();
  }
  collecting.reply.body.append(data, size * count);
  if (collecting.on_progress) collecting.on_progress(collecting.reply.body.size(), collecting.announced);
  return size * count;
}

// A number too large for size_t counts as more than the bound, while text that does not start with
// a digit does not; collect_body still enforces the bound in that case.
bool announces_more_than(std::string_view length, std::size_t max_body) {
  std::size_t value = 0;
  const auto [rest, failure] = std::from_chars(length.data(), length.data() + length.size(), value);
  return failure == std::errc::result_out_of_range || (failure == std::errc() && value > max_body);
}

// A length of whole digits; 0 for anything else.
std::uint64_t announced_length(std::string_view length) {
  std::uint64_t value = 0;
  const auto [rest, failure] = std::from_chars(length.data(), length.data() + length.size(), value);
  return failure == std::errc() && rest == length.data() + length.size() ? value : 0;
}

// Only the final answer's headers count: an informational "100 Continue" resets them.
size_t collect_header(char* data, size_t size, size_t count, void* user) {
  auto& collecting = *static_cast<Collecting*>(user);
  auto& reply = collecting.reply;
  const std::string_view line(data, size * count);
  // A status line opens each header block, including those of redirects, so values from an earlier
  // block must not survive into this one.
  if (line.starts_with("HTTP/")) {
    reply.retry_after.reset();
    reply.content_type.reset();
    reply.content_disposition.reset();
    collecting.announced = 0;
    return size * count;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  const auto name = line.substr(0, colon);
  const auto value = trim_spaces(line.substr(colon + 1));
  // The first visible value wins; a repeated header does not replace it, and an unprintable one
  // leaves the slot free for a later line.
  const auto keep_first = [&](std::optional<std::string>& slot) {
    if (!slot && is_visible_header_text(value)) slot = std::string(value);
  };
  if (equals_ignoring_ascii_case(name, "retry-after")) {
    // An invisible value counts as none, and so does the header then.
    if (!reply.retry_after) reply.retry_after = std::string(value);
  } else if (equals_ignoring_ascii_case(name, "content-type")) {
    keep_first(reply.content_type);
  } else if (equals_ignoring_ascii_case(name, "content-disposition")) {
    keep_first(reply.content_disposition);
  } else if (equals_ignoring_ascii_case(name, "content-length")) {
    // Refuses an oversized answer before any of its body is read. Returning 0 from a header
    // callback also ends the transfer with CURLE_WRITE_ERROR, which perform recognises by
    // body_dropped.
    if (collecting.max_body != 0 && announces_more_than(value, collecting.max_body)) return collecting.drop_body();
    collecting.announced = announced_length(value);
  }
  return size * count;
}

// Pinning replaces the chain check alone: OpenSSL still verifies the
// handshake signatures against this certificate's key.
int check_pinned_certificate(X509_STORE_CTX* store, void* arg) {
  auto* verifier = static_cast<PinnedVerifier*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the buffer itself, so it has to be released with
  // OPENSSL_free, and only after the verifier has finished with the view of it.
  const int length = leaf != nullptr ? i2d_X509(leaf, &der) : -1;
  if (length <= 0) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  const bool accepted =
      verifier->check_server_certificate(std::string_view(reinterpret_cast<const char*>(der), length));
  OPENSSL_free(der);
  if (!accepted) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  return 1;
}

// Curl calls this for a new TLS context before the handshake. The verifier is a plain pointer into
// the session's tls_, which outlives the handles.
CURLcode install_pin(CURL*, void* ssl_ctx, void* verifier) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), check_pinned_certificate, verifier);
  return CURLE_OK;
}

// "host" of "https://host:port/path", with and without IPv6 brackets.
std::string_view url_host(std::string_view url) {
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find('/'));
  if (url.starts_with('[')) return url.substr(0, url.find(']') + 1);
  return url.substr(0, url.find(':'));
}

// The library's detail when it names neither the server nor the method, else
// its generic text for the failure.
std::string transport_text(CURLcode code, const char* detail, std::string_view url) {
  std::string text(detail);
  const auto host = url_host(url);
  std::string bare_host(host);
  // Error texts may name an IPv6 address without brackets, so "[::1]" is also searched for as
  // "::1".
  if (bare_host.starts_with('[')) bare_host = bare_host.substr(1, bare_host.size() - 2);
  const bool leaks = icontains(text, host) || icontains(text, bare_host) || icontains(text, "/api/method/") ||
                     icontains(text, " port ") || icontains(text, "://");
  if (text.empty() || leaks) text = curl_easy_strerror(code);
  return text;
}

// Ends the transfer (CURLE_ABORTED_BY_CALLBACK) once the thread's stop
// token asks for it; the library calls it about once a second while waiting.
int check_transfer_stop(void* token, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
}

// Needs the handle as the failed transfer left it, so it runs before the handle is reset or
// returned. A requested stop is told apart first. A connect attempt the system itself gave up on
// carries ETIMEDOUT under another curl code and still counts as a timeout. What remains, a refused
// certificate included, is offline.
ErpError transport_error(CURL* handle, CURLcode code, const char* detail, std::string_view url) {
  if (code == CURLE_ABORTED_BY_CALLBACK) return ErpError::offline(std::string(kTransferStopped));
  long os_error = 0;
  curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error);
  if (code == CURLE_OPERATION_TIMEDOUT || os_error == ETIMEDOUT) return ErpError::timeout();
  if (code == CURLE_BAD_CONTENT_ENCODING) return ErpError::decode(transport_text(code, detail, url));
  return ErpError::offline(transport_text(code, detail, url));
}

// Owns the request's header lines. Curl copies each line on append but not the list itself, so
// this object must live until the transfer has ended.
struct HeaderList {
  curl_slist* list = nullptr;
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
  ~HeaderList() {
    // The Authorization line is wiped before the memory goes back.
    for (curl_slist* item = list; item != nullptr; item = item->next) {
      OPENSSL_cleanse(item->data, std::char_traits<char>::length(item->data));
    }
    curl_slist_free_all(list);
  }
};

}  // namespace

// The first handle is made here so that a library that cannot start fails at opening, not at the
// first request; it then becomes the pool's first idle handle.
ErpResult<std::shared_ptr<HttpSession>> HttpSession::open(const ErpHttpOptions& options, std::optional<TlsConfig> tls) {
  global_init();
  CURL* first = curl_easy_init();
  if (first == nullptr) return std::unexpected(ErpError::offline(curl_easy_strerror(CURLE_FAILED_INIT)));
  return std::shared_ptr<HttpSession>(new HttpSession(options, std::move(tls), first));
}

HttpSession::HttpSession(const ErpHttpOptions& options, std::optional<TlsConfig> tls, void* first_handle)
    : options_(options), tls_(std::move(tls)), idle_{first_handle} {}

HttpSession::~HttpSession() {
  for (void* handle : idle_) curl_easy_cleanup(handle);
}

// Takes the handle released last, whose connections are the likeliest to be still open. An empty
// pool makes a new handle outside the lock, and the result is null if that fails.
void* HttpSession::acquire() const {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      void* handle = idle_.back();
      idle_.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

// Ten requests ending together on an empty pool leave eight idle handles; the other two are closed
// along with their connections, outside the lock.
void HttpSession::release(void* handle) const {
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleHandles) {
      idle_.push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(handle);
}

ErpResult<HttpReply> HttpSession::perform(const HttpRequest& request) const {
  const std::stop_token& stop = transfer_stop_token();
  // Asked before a handle is taken, so a thread already told to stop starts no new connection.
  if (stop.stop_requested()) return std::unexpected(ErpError::offline(std::string(kTransferStopped)));
  CURL* handle = acquire();
  if (handle == nullptr) return std::unexpected(ErpError::offline(curl_easy_strerror(CURLE_FAILED_INIT)));
  struct Return {
    const HttpSession& session;
    void* handle;
    ~Return() { session.release(handle); }
  } back_to_pool{*this, handle};
  // A reset keeps the handle's live connections and forgets every setting.
  curl_easy_reset(handle);

  // Collecting, the error buffer and the header list are lent to curl by address, so all of them
  // must stay in scope until curl_easy_perform returns.
  HttpReply reply;
  Collecting collecting{reply, request.max_body, request.on_progress};
  char detail[CURL_ERROR_SIZE] = {};
  HeaderList headers;
  if (request.authorization != nullptr) headers.add("Authorization: " + *request.authorization);
  if (request.json) {
    headers.add("Accept: application/json");
    // A GET has no body to describe.
    if (request.post) headers.add("Content-Type: application/json");
  }
  // A header name with nothing after the colon tells curl to leave out the header it would add by
  // itself.
  if (request.post) {
    headers.add("Expect:");  // no 100-continue pause before large bodies
  } else if (!request.json) {
    headers.add("Accept:");  // curl's own "*/*" stays out
  }

  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects need both a positive limit and no Authorization, because curl would send a custom
  // header line on to the redirect's target as well.
  if (request.max_redirects > 0 && request.authorization == nullptr) {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, request.max_redirects);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);  // credentials never follow a redirect
  }
  // Keeps curl from using signals for its timeouts, which is needed when several threads run
  // transfers.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT,
                   request.user_agent.empty() ? kUserAgent.data() : request.user_agent.c_str());
  // Curl takes a total timeout of 0 as no limit at all.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collecting);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &collecting);
  if (headers.list != nullptr) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);
  // A token that can never be stopped needs no callback. NOPROGRESS must be switched off, or curl
  // would not call check_transfer_stop.
  if (stop.stop_possible()) {
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, check_transfer_stop);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  }
  if (request.post) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // Curl keeps only the pointer, so the request's body must stay unchanged during the transfer;
    // the explicit size lets it contain NUL bytes.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  if (tls_) {
    // Set ahead of the pinned branch, which clears CAINFO again: with both given, the pin wins and
    // ca_file is not read.
    if (tls_->ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, tls_->ca_file->c_str());
    // Turns off the name check alone; the chain or the pin is still checked.
    if (!tls_->verify_host) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    if (tls_->http1_only) curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (tls_->pinned) {
      curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, install_pin);
      curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, tls_->pinned.get());
      // The pin stands in for the chain, so no roots are read for it: loading
      // the system's bundle cost every new connection tens of milliseconds.
      curl_easy_setopt(handle, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
      curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
      // A resumed session skips the certificate check; every new connection shows its certificate.
      curl_easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
  }

  const CURLcode code = curl_easy_perform(handle);
  // A body dropped for its size is not a failure: the caller gets the status with an empty body
  // and body_dropped set. Other write errors go the usual way.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && reply.body_dropped)) {
    return std::unexpected(transport_error(handle, code, detail, request.url));
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // Error statuses such as 404 or 500 come back as ordinary replies. The clamp keeps an
  // out-of-range number from wrapping: 65536 would turn into 0.
  reply.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
  return reply;
}

}  // namespace pos
