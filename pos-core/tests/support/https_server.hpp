#pragma once

// A real HTTPS server on 127.0.0.1 for tests (Beast over asio::ssl on its own
// thread): a throwaway certificate made by the openssl tool, answers scripted
// per path, and every request it got recorded for the test to check.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <fmt/format.h>

namespace pos::testing {

inline std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void run_tool(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A self-signed certificate, for 127.0.0.1 and localhost unless other names
// are given, in `folder`.
struct TestCertificate {
  std::filesystem::path cert_file;  // PEM; also the CA file that trusts it
  std::filesystem::path key_file;
  std::string der;
  std::string tool_fingerprint;  // SHA-256 as the openssl tool prints it (upper case), colons removed

  static TestCertificate make(const std::filesystem::path& folder, const std::string& name = "server",
                              const std::string& alt_names = "IP:127.0.0.1,DNS:localhost") {
    TestCertificate c{folder / (name + ".pem"), folder / (name + "-key.pem"), {}, {}};
    const auto der_file = folder / (name + ".der");
    const auto print_file = folder / (name + ".fingerprint");
    run_tool(fmt::format(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName={} -keyout '{}' -out '{}'",
        alt_names, c.key_file.string(), c.cert_file.string()));
    run_tool(fmt::format("openssl x509 -in '{}' -outform DER -out '{}'", c.cert_file.string(), der_file.string()));
    if (std::system(fmt::format("openssl x509 -in '{}' -noout -fingerprint -sha256 > '{}'", c.cert_file.string(),
                                print_file.string())
                        .c_str()) != 0) {
      throw std::runtime_error("openssl fingerprint failed");
    }
    c.der = read_file_bytes(der_file);
    const std::string printed = read_file_bytes(print_file);
    for (const char ch : printed.substr(printed.find('=') + 1)) {
      if (std::isxdigit(static_cast<unsigned char>(ch))) c.tool_fingerprint += static_cast<char>(std::toupper(ch));
    }
    return c;
  }
};

struct ScriptedReply {
  enum class Mode { answer, stall, cut_body, hang_up };

  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  Mode mode = Mode::answer;
  // False: the connection ends after this answer, so the client's next
  // request opens a new one.
  bool keep_alive = true;

  static ScriptedReply json(unsigned status, std::string body) {
    return {status, {{"Content-Type", "application/json"}}, std::move(body)};
  }
  static ScriptedReply html(unsigned status, std::string body) {
    return {status, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body)};
  }
  // Reads the request and never answers.
  static ScriptedReply stall() { return {.mode = Mode::stall}; }
  // Announces a longer body than it sends, then closes the connection.
  static ScriptedReply cut_body(std::string start) { return {.body = std::move(start), .mode = Mode::cut_body}; }
  // Reads the request and closes the connection without a byte of answer.
  static ScriptedReply hang_up() { return {.mode = Mode::hang_up}; }
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;
  std::string query;  // after "?", empty without one
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};

  // The first header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (boost::beast::iequals(key, name)) return value;
    }
    return std::nullopt;
  }
};

class TestHttpsServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  explicit TestHttpsServer(const TestCertificate& certificate)
      : tls_(boost::asio::ssl::context::tls_server), acceptor_(io_) {
    tls_.use_certificate_chain_file(certificate.cert_file.string());
    tls_.use_private_key_file(certificate.key_file.string(), boost::asio::ssl::context::pem);
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;
  ~TestHttpsServer() {
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return fmt::format("https://127.0.0.1:{}", port_); }

  // The answer for a path (the target without its query); 404 for others.
  void on(const std::string& path, ScriptedReply reply) {
    on(path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
  }
  void on(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // TCP connections accepted so far.
  std::size_t connections() const { return connections_.load(); }

  // While on, every connection is reset as soon as it is accepted, as a
  // host whose service is down answers a connect.
  void refuse_connections(bool refusing) { refusing_.store(refusing); }
  // Connections reset so far.
  std::size_t refused() const { return refused_.load(); }

 private:
  using Stream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

  boost::asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
      ++connections_;
      if (refusing_.load()) {
        ++refused_;
        boost::system::error_code ignored;
        socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
        continue;
      }
      boost::asio::co_spawn(io_, serve(std::move(socket)), boost::asio::detached);
    }
  }

  ScriptedReply reply_for(const RecordedRequest& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      const auto found = handlers_.find(request.path);
      if (found == handlers_.end()) return ScriptedReply::html(404, "<html><body>not here</body></html>");
      handler = found->second;
    }
    return handler(request);
  }

  static RecordedRequest record(const boost::beast::http::request<boost::beast::http::string_body>& request) {
    RecordedRequest r;
    r.method = std::string(request.method_string());
    r.target = std::string(request.target());
    const auto question = r.target.find('?');
    r.path = r.target.substr(0, question);
    if (question != std::string::npos) r.query = r.target.substr(question + 1);
    for (const auto& field : request) r.headers.emplace_back(field.name_string(), field.value());
    r.body = request.body();
    return r;
  }

  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) {
    namespace http = boost::beast::http;
    using boost::asio::use_awaitable;
    try {
      Stream stream(std::move(socket), tls_);
      co_await stream.async_handshake(boost::asio::ssl::stream_base::server, use_awaitable);
      boost::beast::flat_buffer buffer;
      for (;;) {
        http::request<http::string_body> request;
        co_await http::async_read(stream, buffer, request, use_awaitable);
        const ScriptedReply reply = reply_for(record(request));
        if (reply.mode == ScriptedReply::Mode::stall) {
          boost::asio::steady_timer never(io_, std::chrono::hours(24));
          co_await never.async_wait(use_awaitable);
          co_return;
        }
        if (reply.mode == ScriptedReply::Mode::hang_up) co_return;
        if (reply.mode == ScriptedReply::Mode::cut_body) {
          const auto raw =
              fmt::format("HTTP/1.1 {} OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                          reply.status, reply.body.size() + 100, reply.body);
          co_await boost::asio::async_write(stream, boost::asio::buffer(raw), use_awaitable);
          co_return;  // the socket closes with the body unfinished
        }
        http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
        for (const auto& [name, value] : reply.headers) response.insert(name, value);
        response.body() = reply.body;
        response.keep_alive(request.keep_alive() && reply.keep_alive);
        response.prepare_payload();
        co_await http::async_write(stream, response, use_awaitable);
        if (!response.keep_alive()) co_return;
      }
    } catch (const std::exception&) {
      // The client went away or broke the handshake; the test judges its side.
    }
  }

  boost::asio::ssl::context tls_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<RecordedRequest> requests_;
  std::atomic<std::size_t> connections_{0};
  std::atomic<bool> refusing_{false};
  std::atomic<std::size_t> refused_{0};
};

}  // namespace pos::testing
