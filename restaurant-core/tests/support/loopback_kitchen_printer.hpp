#pragma once

// A kitchen printer for tests: a network printer on 127.0.0.1 that keeps
// every job it is sent.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pos-core/tests/support/loopback_printer.hpp"

namespace restaurant::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A network printer on 127.0.0.1 that takes every connection and keeps each
// job it reads, until it is stopped.
class KitchenPrinterOnLoopback {
 public:
  explicit KitchenPrinterOnLoopback(std::uint16_t port = 0) {
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
    acceptor_.open(at.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(at);
    acceptor_.listen();
    endpoint_ = acceptor_.local_endpoint();
    thread_ = std::thread([this] {
      for (;;) {
        pos::testing::error_code failed;
        tcp::socket socket = acceptor_.accept(failed);
        if (failed || stopping_) return;
        std::string job = pos::testing::read_to_end(socket);
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
      }
    });
  }
  KitchenPrinterOnLoopback(const KitchenPrinterOnLoopback&) = delete;
  KitchenPrinterOnLoopback& operator=(const KitchenPrinterOnLoopback&) = delete;
  ~KitchenPrinterOnLoopback() {
    stopping_ = true;
    {
      tcp::socket poke(io_);
      pos::testing::error_code ignored;
      poke.connect(endpoint_, ignored);
    }
    thread_.join();
  }

  std::uint16_t port() const { return endpoint_.port(); }
  std::vector<std::string> jobs() {
    const std::lock_guard lock(mutex_);
    return jobs_;
  }
  // The jobs once `count` have arrived, or those there are after a few
  // seconds: a job is kept once the till has closed its connection.
  std::vector<std::string> jobs_once(std::size_t count) {
    for (int waited = 0; waited < 500 && jobs().size() < count; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return jobs();
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  tcp::endpoint endpoint_;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::vector<std::string> jobs_;
  std::thread thread_;
};

}  // namespace restaurant::testing
