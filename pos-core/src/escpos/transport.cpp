#include "pos-core/src/escpos/transport.hpp"

#include <array>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <fmt/core.h>

namespace pos {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// DLE EOT 4: transmit the paper roll sensor status.
constexpr std::array<std::uint8_t, 3> kPaperStatusRequest = {0x10, 0x04, 0x04};
constexpr std::chrono::milliseconds kStatusAnswerWait{1500};

PrintError unreachable(const NetworkTarget& target, std::string_view reason) {
  return print_error(
      CoreError::offline(fmt::format("Printer {}:{} is not reachable: {}", target.host, target.port, reason)),
      PrinterFault::no_answer);
}

using Resolved = std::pair<error_code, tcp::resolver::results_type>;

// The system resolver cannot be stopped once it asks the network, so the
// host is looked up on a thread of its own: the connect stops waiting for it
// at the limit, and the thread ends by itself when the resolver answers.
std::future<Resolved> resolve(const NetworkTarget& target) {
  std::promise<Resolved> answer;
  std::future<Resolved> resolved = answer.get_future();
  std::thread([answer = std::move(answer), host = target.host, port = std::to_string(target.port)]() mutable {
    asio::io_context io(1);
    tcp::resolver resolver(io);
    Resolved result;
    result.second = resolver.resolve(host, port, result.first);
    answer.set_value(std::move(result));
  }).detach();
  return resolved;
}

// The host as an IPv4 or IPv6 address with the port; none for a name.
std::optional<tcp::endpoint> literal_address(const NetworkTarget& target) {
  error_code not_an_address;
  const asio::ip::address address = asio::ip::make_address(target.host, not_an_address);
  if (not_an_address) return std::nullopt;
  return tcp::endpoint(address, target.port);
}

// One printer connection with the context its operations run on.
class PrinterLink {
 public:
  explicit PrinterLink(const NetworkTarget& target) : target_(target) {}
  PrinterLink(const PrinterLink&) = delete;
  PrinterLink& operator=(const PrinterLink&) = delete;
  ~PrinterLink() {
    error_code ignored;
    socket_.close(ignored);
  }

  // Resolves the host and tries its addresses in order within the connect
  // limit; the last address's error is the one reported. A host written as
  // an address is connected to at once, with no lookup.
  PrintResult<void> connect() {
    const Clock::time_point deadline = Clock::now() + target_.connect_limit;
    std::vector<tcp::endpoint> addresses;
    if (const std::optional<tcp::endpoint> literal = literal_address(target_)) {
      addresses.push_back(*literal);
    } else {
      std::future<Resolved> resolving;
      try {
        resolving = resolve(target_);
      } catch (const std::system_error& error) {
        return std::unexpected(unreachable(target_, error.code().message()));
      }
      if (resolving.wait_until(deadline) != std::future_status::ready) {
        return std::unexpected(unreachable(target_, "no answer"));
      }
      const auto [resolved, found] = resolving.get();
      if (resolved) return std::unexpected(unreachable(target_, resolved.message()));
      for (const auto& entry : found) addresses.push_back(entry.endpoint());
    }
    error_code result = asio::error::would_block;
    asio::async_connect(socket_, addresses,
                        [&](const error_code& connected, const tcp::endpoint&) { result = connected; });
    const bool in_time = run_until(deadline, [&] {
      error_code ignored;
      socket_.close(ignored);
    });
    if (!in_time) return std::unexpected(unreachable(target_, "no answer"));
    if (result) return std::unexpected(unreachable(target_, result.message()));
    // A short job leaves at once; a socket that refuses the option still prints.
    error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    return {};
  }

  // Writes all bytes within the write limit from now; `late` is the reason
  // when the limit passes first.
  PrintResult<void> write(std::span<const std::uint8_t> bytes, std::string_view late) {
    error_code result = asio::error::would_block;
    asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                      [&](const error_code& written, std::size_t) { result = written; });
    const bool in_time = run_until(Clock::now() + target_.write_limit, [&] {
      error_code ignored;
      socket_.close(ignored);
    });
    if (!in_time) return std::unexpected(unreachable(target_, late));
    if (result) return std::unexpected(unreachable(target_, result.message()));
    return {};
  }

  // Ends the sending side; a peer that already went is no failure.
  PrintResult<void> finish_sending() {
    error_code result;
    socket_.shutdown(tcp::socket::shutdown_send, result);
    if (!result || result == asio::error::not_connected) return {};
    return std::unexpected(unreachable(target_, result.message()));
  }

  // One byte within `wait`; none when the time passes, the stream ends or the
  // read fails.
  std::optional<std::uint8_t> read_byte(std::chrono::milliseconds wait) {
    std::uint8_t byte = 0;
    error_code result = asio::error::would_block;
    asio::async_read(socket_, asio::buffer(&byte, 1), [&](const error_code& read, std::size_t) { result = read; });
    const bool in_time = run_until(Clock::now() + wait, [&] {
      error_code ignored;
      socket_.close(ignored);
    });
    if (!in_time || result) return std::nullopt;
    return byte;
  }

 private:
  // Runs the pending operation until it completes or the deadline passes; on
  // the deadline `stop` cancels it, its handler runs with the abort, and the
  // answer is false: the limit passed before the operation was seen done.
  template <class Stop>
  bool run_until(Clock::time_point deadline, Stop stop) {
    io_.restart();
    io_.run_until(deadline);
    if (io_.stopped()) return true;
    stop();
    io_.run();
    return false;
  }

  const NetworkTarget& target_;
  asio::io_context io_{1};
  tcp::socket socket_{io_};
};

// Bits 1 and 4 set and bits 0 and 7 clear mark a status byte; bits 5 and 6
// are the roll's end, bits 2 and 3 its near end.
PaperState decode_paper_status(std::uint8_t status) {
  if ((status & 0x93) != 0x12) return PaperState::unknown;
  if (status >= 0x20) return PaperState::out;
  if ((status & 0x0C) != 0) return PaperState::near_end;
  return PaperState::ok;
}

}  // namespace

std::string_view paper_state_name(PaperState state) {
  switch (state) {
    case PaperState::ok: return "ok";
    case PaperState::near_end: return "near_end";
    case PaperState::out: return "out";
    case PaperState::unknown: break;
  }
  return "unknown";
}

PrintResult<void> send_raw_job(const NetworkTarget& target, std::span<const std::uint8_t> bytes) {
  PrinterLink link(target);
  if (auto connected = link.connect(); !connected) return connected;
  if (auto written = link.write(bytes, "the job was not accepted in time"); !written) return written;
  // Nothing is read from the printer.
  return link.finish_sending();
}

PrintResult<PaperState> network_paper_status(const NetworkTarget& target) {
  PrinterLink link(target);
  if (auto connected = link.connect(); !connected) return std::unexpected(std::move(connected.error()));
  if (auto written = link.write(kPaperStatusRequest, "write timed out"); !written) {
    return std::unexpected(std::move(written.error()));
  }
  const std::optional<std::uint8_t> status = link.read_byte(kStatusAnswerWait);
  return status ? decode_paper_status(*status) : PaperState::unknown;
}

}  // namespace pos
