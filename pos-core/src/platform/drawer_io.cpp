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

#include <cups/cups.h>
#include <fmt/core.h>

#include "pos-core/src/base/utf8.hpp"

namespace pos {

namespace {

constexpr const char* kJobName = "Tovira POS cash drawer";
constexpr std::chrono::milliseconds kConnectWait{3000};
constexpr std::chrono::milliseconds kSendTimeout{3000};

DrawerIoError os_error(int code) {
  return {std::error_code(code, std::system_category()), fmt::format("{} (os error {})", std::strerror(code), code)};
}

DrawerIoError cups_error() {
  const auto status = static_cast<int>(cupsLastError());
  return {{}, fmt::format("{} (IPP status 0x{:04x})", cupsLastErrorString(), status)};
}

bool cups_failed() { return cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE; }

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

DrawerIoResult<Http> connect_print_server() {
  errno = 0;
  Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
  if (!http) {
    const int code = errno == 0 ? ECONNREFUSED : errno;
    const DrawerIoError error = os_error(code);
    return std::unexpected(
        DrawerIoError{error.code, fmt::format("cannot reach the print server {}: {}", cupsServer(), error.message)});
  }
  return http;
}

DrawerIoResult<void> print_raw(const std::string& printer, std::span<const std::uint8_t> bytes) {
  auto http = connect_print_server();
  if (!http) return std::unexpected(http.error());
  const int job = cupsCreateJob(http->get(), printer.c_str(), kJobName, 0, nullptr);
  if (job == 0) return std::unexpected(cups_error());
  if (cupsStartDocument(http->get(), printer.c_str(), job, kJobName, CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    const DrawerIoError error = cups_error();
    // A job without its document would wait on the server until it times out.
    cupsCancelJob2(http->get(), printer.c_str(), job, 0);
    return std::unexpected(error);
  }

  DrawerIoResult<void> written;
  errno = 0;
  const ssize_t sent = httpWrite2(http->get(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (sent < 0) {
    written = std::unexpected(os_error(httpError(http->get()) != 0 ? httpError(http->get()) : EIO));
  } else if (static_cast<std::size_t>(sent) < bytes.size()) {
    written = std::unexpected(DrawerIoError{{}, "printer accepted only part of the data"});
  }
  // The document is ended whatever the write did, as the job must not hang.
  const ipp_status_t finished = cupsFinishDocument(http->get(), printer.c_str());
  if (written && finished > IPP_STATUS_OK_EVENTS_COMPLETE) return std::unexpected(cups_error());
  return written;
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
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::unexpected(DrawerIoError{{}, "connection timed out"});
    pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return std::unexpected(os_error(errno));
    if (polled == 0) return std::unexpected(DrawerIoError{{}, "connection timed out"});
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
  const int connect_errno = errno;
  if (::fcntl(fd, F_SETFL, flags) != 0) return std::unexpected(os_error(errno));
  if (connected == 0) return {};
  if (connect_errno != EINPROGRESS && connect_errno != EINTR) return std::unexpected(os_error(connect_errno));
  return await_connect(fd);
}

// The send timeout bounds the whole write, not each send: a printer that
// reads a little now and then must not hold the cashier for long.
DrawerIoResult<void> send_all(int fd, std::span<const std::uint8_t> bytes) {
  const auto deadline = std::chrono::steady_clock::now() + kSendTimeout;
  while (!bytes.empty()) {
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(os_error(EAGAIN));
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
  const auto [first, last] = std::ranges::unique(names);
  names.erase(first, last);
  return names;
}

DrawerIoResult<std::vector<std::string>> SystemDrawerIo::list_printers() const {
  auto http = connect_print_server();
  if (!http) return std::unexpected(http.error());
  struct Dests {
    int count = 0;
    cups_dest_t* list = nullptr;
    ~Dests() { cupsFreeDests(count, list); }
  } dests;
  dests.count = cupsGetDests2(http->get(), &dests.list);
  // A server without printers answers "not found".
  if (dests.count == 0 && cups_failed() && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    return std::unexpected(cups_error());
  }
  std::vector<std::string> names;
  for (const cups_dest_t& dest : std::span(dests.list, static_cast<std::size_t>(dests.count))) {
    // Instances are the user's option sets on a printer, not printers.
    if (dest.instance != nullptr || dest.name == nullptr || *dest.name == '\0' || !is_valid_utf8(dest.name)) continue;
    names.emplace_back(dest.name);
  }
  return sort_printer_names(std::move(names));
}

DrawerIoResult<void> SystemDrawerIo::send_raw(const DrawerTarget& target, std::span<const std::uint8_t> bytes) const {
  if (const auto* printer = std::get_if<PrinterDrawer>(&target)) return print_raw(printer->name, bytes);
  return send_network(std::get<NetworkDrawer>(target), bytes);
}

}  // namespace pos
