#pragma once

// A network printer on a loopback address for tests: a listening socket, and
// a printer that takes one connection and hands it to a peer, and one that
// takes every connection.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace pos::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// A listening socket on a loopback address. Connections wait in its backlog
// until they are accepted: a listener nobody accepts from is a printer whose
// network stack answers but which never reads.
struct Listener {
  asio::io_context io;
  tcp::acceptor acceptor{io};

  explicit Listener(std::string_view address, int backlog = 8) {
    const tcp::endpoint at(asio::ip::make_address(address), 0);
    acceptor.open(at.protocol());
    acceptor.bind(at);
    acceptor.listen(backlog);
  }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

inline std::string read_to_end(tcp::socket& socket) {
  std::string bytes;
  error_code ended;
  asio::read(socket, asio::dynamic_buffer(bytes), ended);
  return bytes;
}

// A printer that takes one connection and hands it to its peer; what the
// peer keeps is there once the printer is done.
class LoopbackPrinter {
 public:
  using Peer = std::function<std::string(tcp::socket&)>;

  LoopbackPrinter(std::string_view address, Peer peer)
      : listener_(address), endpoint_(listener_.acceptor.local_endpoint()) {
    thread_ = std::thread([this, peer = std::move(peer)] {
      error_code failed;
      tcp::socket socket = listener_.acceptor.accept(failed);
      if (!failed) received_ = peer(socket);
    });
  }
  LoopbackPrinter(const LoopbackPrinter&) = delete;
  LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;
  ~LoopbackPrinter() { done(); }

  std::uint16_t port() const { return endpoint_.port(); }

  // Waits for the peer. A connection of its own closes at once, so a printer
  // that no call reached ends rather than hangs a failing test.
  const std::string& received() {
    done();
    return received_;
  }

 private:
  void done() {
    if (!thread_.joinable()) return;
    {
      tcp::socket poke(listener_.io);
      error_code ignored;
      poke.connect(endpoint_, ignored);
    }
    thread_.join();
  }

  Listener listener_;
  tcp::endpoint endpoint_;  // read once: the thread owns the acceptor
  std::thread thread_;
  std::string received_;
};

// A network printer on 127.0.0.1 that takes every connection and reads each
// job to its end, keeping the jobs or not, until it is stopped.
class PrinterOnLoopback {
 public:
  enum class Jobs : bool { kept, dropped };

  explicit PrinterOnLoopback(std::uint16_t port = 0, Jobs jobs = Jobs::kept) {
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
    acceptor_.open(at.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(at);
    acceptor_.listen();
    endpoint_ = acceptor_.local_endpoint();
    thread_ = std::thread([this, jobs] {
      for (;;) {
        error_code failed;
        tcp::socket socket = acceptor_.accept(failed);
        if (failed || stopping_) return;
        std::string job = read_to_end(socket);
        const std::lock_guard lock(mutex_);
        if (job == kSettleMark) {
          ++settled_;
          settling_.notify_all();
        } else if (jobs == Jobs::kept) {
          jobs_.push_back(std::move(job));
        }
      }
    });
  }
  PrinterOnLoopback(const PrinterOnLoopback&) = delete;
  PrinterOnLoopback& operator=(const PrinterOnLoopback&) = delete;
  ~PrinterOnLoopback() {
    stopping_ = true;
    {
      tcp::socket poke(io_);
      error_code ignored;
      poke.connect(endpoint_, ignored);
    }
    thread_.join();
  }

  std::uint16_t port() const { return endpoint_.port(); }
  std::vector<std::string> jobs() {
    const std::lock_guard lock(mutex_);
    return jobs_;
  }
  // The jobs of every connection made before this call, once the printer
  // has read them all: connections are taken in the order they were made,
  // so a mark sent now is read after them. A printer that stops taking
  // connections ends the wait after a while rather than hanging the test.
  std::vector<std::string> settled_jobs() {
    std::unique_lock lock(mutex_);
    const std::size_t mark = settled_ + 1;
    lock.unlock();
    error_code failed;
    {
      tcp::socket poke(io_);
      poke.connect(endpoint_, failed);
      if (!failed) asio::write(poke, asio::buffer(kSettleMark), failed);
    }
    lock.lock();
    if (failed) return jobs_;
    settling_.wait_for(lock, std::chrono::seconds(30), [&] { return settled_ >= mark; });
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
  static constexpr std::string_view kSettleMark = "loopback printer: every job before this one is read";

  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  tcp::endpoint endpoint_;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::condition_variable settling_;
  std::size_t settled_ = 0;  // marks read
  std::vector<std::string> jobs_;
  std::thread thread_;
};

}  // namespace pos::testing
