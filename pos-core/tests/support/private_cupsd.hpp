#pragma once

// A print server of the test's own and the TCP listener that stands in for a
// network printer, so drawer output meets real peers on this machine.

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {

// Listens on 127.0.0.1, on a port of the system's choice. Connections wait in
// the backlog until `receive` takes one, so a listener never asked to receive
// is a printer that never reads.
class TcpSink {
 public:
  TcpSink() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  TcpSink(const TcpSink&) = delete;
  TcpSink& operator=(const TcpSink&) = delete;
  ~TcpSink() { ::close(fd_); }

  std::uint16_t port() const { return port_; }

  // What the next connection sends until it closes; empty when none comes
  // within `limit`, which only keeps a broken test from hanging.
  std::string receive(std::chrono::seconds limit = std::chrono::seconds(8)) const {
    if (!readable(fd_, limit)) return {};
    const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::string bytes;
    char buffer[4096];
    while (peer >= 0 && readable(peer, limit)) {
      const ssize_t got = ::read(peer, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (peer >= 0) ::close(peer);
    return bytes;
  }

 private:
  static bool readable(int fd, std::chrono::seconds limit) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) == 1;
  }

  int fd_;
  std::uint16_t port_ = 0;
};

// A queue of the private server: its name and where its backend sends jobs.
struct PrintQueue {
  std::string name;
  std::string device_uri;
};

// Debian's cupsd in the foreground with folders and a socket of its own,
// raw queues written before it starts; this process's CUPS_SERVER names the
// socket. Backends run as lp, so it needs root. It dies with the process.
class PrivateCupsd {
 public:
  // Null with the reason in `why` when cupsd cannot run here at all; a server
  // that is there but does not start throws.
  static std::unique_ptr<PrivateCupsd> start(const std::vector<PrintQueue>& queues, std::string& why) {
    if (::access(kCupsd, X_OK) != 0 || ::access(kSocketBackend, X_OK) != 0) {
      why = "no cupsd or socket backend (scripts/install-deps installs cups-daemon and cups)";
      return nullptr;
    }
    if (::geteuid() != 0) {
      why = "cupsd runs its backends as lp, which needs root";
      return nullptr;
    }
    std::unique_ptr<PrivateCupsd> server(new PrivateCupsd());
    server->write_configuration(queues);
    server->pid_ = spawn({kCupsd, "-f", "-c", server->path("cupsd.conf"), "-s", server->path("cups-files.conf")});
    server->await_socket();
    ::setenv("CUPS_SERVER", server->socket_path().c_str(), 1);
    // The library keeps its server per thread; this one may have asked before.
    cupsSetServer(server->socket_path().c_str());
    return server;
  }

  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;
  ~PrivateCupsd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string socket_path() const { return path("cups.sock"); }

  // Does to a queue what an administrator would, through the server's own
  // operations: IPP_OP_PAUSE_PRINTER, IPP_OP_RESUME_PRINTER, CUPS_REJECT_JOBS,
  // CUPS_ACCEPT_JOBS. Throws when the server refuses.
  static void administer(const std::string& queue, ipp_op_t operation) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.c_str());
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
      throw std::runtime_error(std::string("the print server refused: ") + cupsLastErrorString());
    }
  }

 private:
  static constexpr const char* kCupsd = "/usr/sbin/cupsd";
  static constexpr const char* kSocketBackend = "/usr/lib/cups/backend/socket";

  PrivateCupsd() {
    // lp must reach the spool below the test's folder.
    std::filesystem::permissions(home_.path(), std::filesystem::perms(0755));
    for (const char* folder : {"spool", "spool/tmp", "cache", "state", "log"})
      std::filesystem::create_directory(home_ / folder);
  }

  std::string path(const std::string& name) const { return (home_ / name).string(); }

  void write_configuration(const std::vector<PrintQueue>& queues) const {
    const std::string home = home_.path().string();
    std::ofstream(path("cups-files.conf"))
        << "User lp\nGroup lp\nSystemGroup root\nServerRoot " << home << "\nRequestRoot " << home << "/spool\nTempDir "
        << home << "/spool/tmp\nCacheDir " << home << "/cache\nStateDir " << home
        << "/state\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nAccessLog " << home
        << "/log/access_log\nErrorLog " << home << "/log/error_log\nPageLog " << home << "/log/page_log\n";
    std::ofstream(path("cupsd.conf")) << "Listen " << socket_path()
                                      << "\nBrowsing No\nWebInterface No\nLogLevel warn\nDefaultAuthType None\n"
                                         "<Location />\nOrder allow,deny\nAllow all\n</Location>\n";
    std::ofstream printers(path("printers.conf"));
    for (const auto& queue : queues) {
      printers << "<Printer " << queue.name << ">\nDeviceURI " << queue.device_uri
               << "\nState Idle\nAccepting Yes\nShared No\n</Printer>\n";
    }
  }

  void await_socket() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) throw std::runtime_error("cupsd exited: " + error_log());
      if (answers()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("cupsd did not open its socket: " + error_log());
  }

  bool answers() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path().copy(address.sun_path, sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  std::string error_log() const {
    std::ostringstream text;
    text << std::ifstream(path("log/error_log")).rdbuf();
    return text.str();
  }

  static pid_t spawn(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      const int null = ::open("/dev/null", O_RDWR);
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (child < 0) throw std::runtime_error("cannot start cupsd");
    return child;
  }

  TempDir home_;
  pid_t pid_ = -1;
};

// One private server for a test suite, its queues feeding one listener:
// started before the suite's first test, stopped after its last.
struct SuitePrintServer {
  std::unique_ptr<TcpSink> sink;
  std::unique_ptr<PrivateCupsd> server;
  std::string why;
  std::string failure;

  // `queues` is given the listener's device address.
  void start(const std::function<std::vector<PrintQueue>(const std::string& sink_uri)>& queues) {
    sink = std::make_unique<TcpSink>();
    try {
      server = PrivateCupsd::start(queues("socket://127.0.0.1:" + std::to_string(sink->port())), why);
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
  void stop() {
    server.reset();
    sink.reset();
  }
  // For each test's set-up: a server that broke fails the test, one that
  // cannot run here skips it.
  void require() const {
    ASSERT_EQ(failure, "");
    if (!server) GTEST_SKIP() << why;
  }
};

}  // namespace pos::testing
