/*
 * Delivers raw bytes to a receipt printer and lists the printers to choose from. A named printer's
 * bytes go to the spooler as one job; a network host is resolved and its addresses are tried in
 * order until one accepts a connection. The connect runs non-blocking against a deadline, while
 * the write uses blocking sends bounded by a timeout. Failures come back as values, with an error
 * code only where there is a system error number.
 */
#include "pos-core/src/platform/drawer_io.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/core.h>

namespace pos {

namespace {

constexpr const char* kJobName = "Tovira POS cash drawer";
constexpr std::chrono::milliseconds kConnectWait{3000};
constexpr std::chrono::milliseconds kSendTimeout{3000};

// Callers pass errno at once, before another call can overwrite it. On Linux ECONNREFUSED gives
// code 111 and the text "Connection refused (os error 111)".
DrawerIoError os_error(int code) {
  return {std::error_code(code, std::system_category()), fmt::format("{} (os error {})", std::strerror(code), code)};
}

struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits out a pending connect within the connect limit.
DrawerIoResult<void> await_connect(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kConnectWait;
  for (;;) {
    // Taken anew each round, so an interrupted poll does not restart the 3 s. Rounding up turns a
    // last 0.4 ms into 1 ms; rounded down it would be 0 and time out early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::unexpected(DrawerIoError{{}, "connection timed out"});
    pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return std::unexpected(os_error(errno));
    if (polled == 0) return std::unexpected(DrawerIoError{{}, "connection timed out"});
    // poll also wakes for a failed connect, so the socket's pending error decides the outcome.
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) return std::unexpected(os_error(errno));
    if (pending != 0) return std::unexpected(os_error(pending));
    if ((ready.revents & POLLOUT) != 0) return {};
  }
}

DrawerIoResult<void> connect_within_limit(int fd, const addrinfo& address) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(os_error(errno));
  const int connected = ::connect(fd, address.ai_addr, address.ai_addrlen);
  // Saved now because the fcntl below may overwrite errno.
  const int connect_errno = errno;
  if (::fcntl(fd, F_SETFL, flags) != 0) return std::unexpected(os_error(errno));
  if (connected == 0) return {};
  // After EINTR the connect goes on in the background, so it is waited for like EINPROGRESS rather
  // than started again.
  if (connect_errno != EINPROGRESS && connect_errno != EINTR) return std::unexpected(os_error(connect_errno));
  return await_connect(fd);
}

// The send timeout bounds the whole write, not each send: a printer that
// reads a little now and then must not hold the cashier for long.
DrawerIoResult<void> send_all(int fd, std::span<const std::uint8_t> bytes) {
  const auto deadline = std::chrono::steady_clock::now() + kSendTimeout;
  while (!bytes.empty()) {
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    // A send that times out by itself fails with EAGAIN too, so both ways of running out of time
    // look the same to the caller.
    if (left.count() <= 0) return std::unexpected(os_error(EAGAIN));
    // Rounding up also keeps this above zero, since a zero timeval means no timeout at all. With
    // 2,500,000 µs left it is 2 s and 500,000 µs.
    const timeval timeout{.tv_sec = static_cast<time_t>(left.count() / 1'000'000),
                          .tv_usec = static_cast<suseconds_t>(left.count() % 1'000'000)};
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
      return std::unexpected(os_error(errno));
    }
    // A printer that hangs up must not raise SIGPIPE in the till.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return std::unexpected(os_error(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

DrawerIoResult<void> send_network(const NetworkDrawer& target, std::span<const std::uint8_t> bytes) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target.port);
  const int resolved = ::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found);
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
  if (resolved == EAI_NONAME || resolved == EAI_NODATA || (resolved == 0 && found == nullptr)) {
    return std::unexpected(DrawerIoError{{}, fmt::format("{} not found", target.host)});
  }
  if (resolved == EAI_SYSTEM) return std::unexpected(os_error(errno));
  if (resolved != 0) {
    return std::unexpected(
        DrawerIoError{{}, fmt::format("failed to look up address information: {}", ::gai_strerror(resolved))});
  }

  // The list is not empty here, so the loop runs at least once and the final return carries the
  // last address's error.
  DrawerIoError last;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const Fd socket(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
    if (socket.fd < 0) {
      last = os_error(errno);
      continue;
    }
    if (auto connected = connect_within_limit(socket.fd, *address); !connected) {
      last = std::move(connected.error());
      continue;
    }
    // A failed write is not tried on the next address, as the printer may already have part of the
    // bytes.
    return send_all(socket.fd, bytes);
  }
  return std::unexpected(std::move(last));
}

}  // namespace

std::vector<std::string> sort_printer_names(std::vector<std::string> names) {
  const auto lower = [](std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
  };
  // Exact bytes break ties, so that repeats of a name meet and go.
  std::ranges::sort(names, {}, [&](const std::string& name) { return std::pair(lower(name), name); });
  // The sort turns b, a, A, a into A, a, a, b. unique joins only equal neighbours, so it relies on
  // that order and leaves A, a, b.
  const auto [first, last] = std::ranges::unique(names);
  names.erase(first, last);
  return names;
}

DrawerIoResult<std::vector<std::string>> SystemDrawerIo::list_printers() const {
  auto names = spooler_->destinations();
  if (!names) return std::unexpected(DrawerIoError{{}, std::move(names.error().message)});
  return sort_printer_names(std::move(*names));
}

DrawerIoResult<void> SystemDrawerIo::send_raw(const DrawerTarget& target, std::span<const std::uint8_t> bytes) const {
  if (const auto* printer = std::get_if<PrinterDrawer>(&target)) {
    if (auto job = spooler_->send_raw_job(printer->name, kJobName, bytes); !job) {
      return std::unexpected(DrawerIoError{{}, std::move(job.error().message)});
    }
    return {};
  }
  // get_if has ruled out the printer, so the network target is held; a third alternative in
  // DrawerTarget would make std::get throw here.
  return send_network(std::get<NetworkDrawer>(target), bytes);
}

}  // namespace pos
