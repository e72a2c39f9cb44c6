#pragma once

// A relay on 127.0.0.1 between a terminal and its outlet hub that can
// withhold the hub's replies: it shows the terminal the hub's own
// certificate, so the pinned link holds, passes each request on to the hub
// over a connection of its own, and forwards the hub's reply, or reads it
// and sends the terminal not a byte of it: it hangs up at once, or stays
// silent until the terminal gives up waiting.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "pos-core/src/hub/server/tls.hpp"

namespace restaurant::testing {

class WithholdingRelay {
 public:
  WithholdingRelay(const pos::GeneratedHubCertificate& certificate, std::uint16_t hub_port)
      : hub_port_(hub_port), acceptor_(io_), to_hub_(boost::asio::ssl::context::tls_client) {
    auto tls = pos::hub_tls_server_config(certificate.cert_pem, certificate.key_pem);
    if (!tls) throw std::runtime_error(tls.error().message);
    from_terminal_ = std::move(*tls);
    to_hub_.set_verify_mode(boost::asio::ssl::verify_none);
    const tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(at.protocol());
    acceptor_.bind(at);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accepting_ = std::thread([this] { accept_loop(); });
  }
  WithholdingRelay(const WithholdingRelay&) = delete;
  WithholdingRelay& operator=(const WithholdingRelay&) = delete;

  ~WithholdingRelay() {
    stopping_ = true;
    {
      // Wakes the accepting thread.
      tcp::socket wake(io_);
      boost::system::error_code ignored;
      wake.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_), ignored);
    }
    accepting_.join();
    std::vector<std::thread> serving;
    {
      const std::lock_guard lock(mutex_);
      for (const auto& socket : open_) {
        boost::system::error_code ignored;
        socket->shutdown(tcp::socket::shutdown_both, ignored);
      }
      serving = std::move(serving_);
    }
    for (std::thread& thread : serving) thread.join();
  }

  std::string url() const { return fmt::format("https://127.0.0.1:{}", port_); }

  enum class Withholding { hang_up, stay_silent };

  // The hub's next `count` replies to requests whose target holds `target`
  // are read and dropped.
  void withhold(int count, std::string target, Withholding how = Withholding::hang_up) {
    const std::lock_guard lock(mutex_);
    withheld_target_ = std::move(target);
    to_withhold_ = count;
    how_ = how;
  }
  // How many replies were withheld so far.
  int withheld() const { return withheld_; }

 private:
  using tcp = boost::asio::ip::tcp;
  using Stream = boost::asio::ssl::stream<tcp::socket>;

  void accept_loop() {
    for (;;) {
      boost::system::error_code failed;
      tcp::socket socket = acceptor_.accept(failed);
      if (stopping_) return;
      if (failed) continue;
      const std::lock_guard lock(mutex_);
      serving_.emplace_back([this, socket = std::move(socket)]() mutable { serve(std::move(socket)); });
    }
  }

  void serve(tcp::socket accepted) {
    namespace http = boost::beast::http;
    boost::system::error_code failed;
    Stream terminal(std::move(accepted), *from_terminal_);
    Stream hub(tcp::socket(io_), to_hub_);
    watch(&terminal.next_layer());
    watch(&hub.next_layer());
    hub.next_layer().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), hub_port_), failed);
    if (!failed) terminal.handshake(boost::asio::ssl::stream_base::server, failed);
    if (!failed) hub.handshake(boost::asio::ssl::stream_base::client, failed);
    boost::beast::flat_buffer from_terminal;
    boost::beast::flat_buffer from_hub;
    while (!failed && !stopping_) {
      http::request<http::string_body> request;
      http::read(terminal, from_terminal, request, failed);
      if (failed) break;
      http::write(hub, request, failed);
      if (failed) break;
      http::response<http::string_body> reply;
      http::read(hub, from_hub, reply, failed);
      if (failed) break;
      if (const std::optional<Withholding> how = withholds(request.target())) {
        // Silent: the terminal's next read ends when it hangs up itself.
        if (*how == Withholding::stay_silent) http::read(terminal, from_terminal, request, failed);
        break;
      }
      http::write(terminal, reply, failed);
      if (!reply.keep_alive()) break;
    }
    const std::lock_guard lock(mutex_);
    for (tcp::socket* socket : {&terminal.next_layer(), &hub.next_layer()}) {
      boost::system::error_code ignored;
      socket->shutdown(tcp::socket::shutdown_both, ignored);
      socket->close(ignored);
      std::erase(open_, socket);
    }
  }

  std::optional<Withholding> withholds(std::string_view target) {
    const std::lock_guard lock(mutex_);
    if (to_withhold_ == 0 || target.find(withheld_target_) == std::string_view::npos) return std::nullopt;
    --to_withhold_;
    ++withheld_;
    return how_;
  }

  void watch(tcp::socket* socket) {
    const std::lock_guard lock(mutex_);
    open_.push_back(socket);
  }

  const std::uint16_t hub_port_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  pos::HubTlsConfig from_terminal_;
  boost::asio::ssl::context to_hub_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  int to_withhold_ = 0;
  std::string withheld_target_;
  Withholding how_ = Withholding::hang_up;
  std::atomic<int> withheld_ = 0;
  std::mutex mutex_;
  std::vector<tcp::socket*> open_;
  std::vector<std::thread> serving_;
  std::thread accepting_;
};

}  // namespace restaurant::testing
