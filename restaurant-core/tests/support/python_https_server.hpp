/*
 * Runs a real HTTPS server in a child process so that client code can be tested over a TLS
 * connection. The constructor writes the routes as JSON and the script as a file, forks, starts
 * python3 on them and waits for the child to print its port. From then on the two processes share
 * only files: the child appends each GET to the log and requests() reads it back. The destructor
 * ends the child and collects it.
 */
#pragma once

// A python3 http.server behind an ssl context on 127.0.0.1, answering scripted
// routes (status, headers, body; a declared length may differ from the body)
// and writing each request's path, user agent and Accept header to a file.

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/https_server.hpp"

namespace restaurant::testing {

// One answer, looked up by exact match on the request target, so a query string must be part of
// `path`. A target with no route gets an empty 404.
struct PythonRoute {
  std::string path;
  unsigned status = 200;
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
  // With the body "abc" and a declared length of 10, a client waits for seven more bytes and meets
  // the closed connection instead.
  std::optional<std::size_t> declared_length{};  // none: the body's
};

// The arguments are the routes, certificate, key and log, in that order. Port 0 lets the system
// choose a free port, and the flush is needed because Python buffers output to a pipe. The log is
// line buffered and written before the reply, so a test that has its answer also finds its request
// there. A header the client did not send is logged as None.
inline constexpr std::string_view kPythonHttpsServer = R"PY(
import http.server, json, ssl, sys
routes = json.load(open(sys.argv[1]))
requests = open(sys.argv[4], "a", buffering=1)
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        requests.write("%s\t%s\t%s\n" % (self.path, self.headers.get("User-Agent"), self.headers.get("Accept")))
        route = routes.get(self.path, {"status": 404, "body": "", "headers": []})
        body = route["body"].encode()
        self.send_response(route["status"])
        for name, value in route["headers"]:
            self.send_header(name, value)
        self.send_header("Content-Length", str(route.get("length", len(body))))
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            self.wfile.write(body)
            self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

class PythonHttpsServer {
 public:
  // Returns only once the child has printed its port, by which time its socket is listening.
  // `folder` must already exist, since opening a file does not create one.
  PythonHttpsServer(const std::filesystem::path& folder, const pos::testing::TestCertificate& certificate,
                    const std::vector<PythonRoute>& routes)
      : requests_file_(folder / "requests.log") {
    pos::JsonValue table = pos::JsonValue::object();
    for (const PythonRoute& route : routes) {
      pos::JsonValue entry = pos::JsonValue::object();
      entry.set("status", static_cast<std::int64_t>(route.status));
      entry.set("body", route.body);
      // Headers travel as an array of pairs, not an object, so their order and repeated names
      // survive.
      pos::JsonValue headers = pos::JsonValue::array();
      for (const auto& [name, value] : route.headers) {
        pos::JsonValue pair = pos::JsonValue::array();
        pair.push_back(name);
        pair.push_back(value);
        headers.push_back(std::move(pair));
      }
      entry.set("headers", std::move(headers));
      // When the member is left out, the script falls back to the length of the encoded body in
      // bytes.
      if (route.declared_length) entry.set("length", static_cast<std::int64_t>(*route.declared_length));
      table.set(route.path, std::move(entry));
    }
    const auto routes_file = folder / "routes.json";
    const auto script_file = folder / "server.py";
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // the child reads them.
    std::ofstream(routes_file) << pos::write_json(table);
    std::ofstream(script_file) << kPythonHttpsServer;
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The child makes the pipe its standard output and becomes python3. If that fails, _exit ends
    // it without running the exit handlers or flushing the stdio buffers it inherited from the
    // test process.
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execlp("python3", "python3", script_file.c_str(), routes_file.c_str(), certificate.cert_file.c_str(),
               certificate.key_file.c_str(), requests_file_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its own write end, so a child that dies before printing gives end of
    // file here and not an endless wait.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    if (line.empty()) {
      // The destructor does not run for an object whose constructor throws, so the child has to be
      // collected here.
      stop();
      throw std::runtime_error("the python server did not start");
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line));
  }
  // Two copies would hold the same process id, and each would try to end it.
  PythonHttpsServer(const PythonHttpsServer&) = delete;
  PythonHttpsServer& operator=(const PythonHttpsServer&) = delete;
  ~PythonHttpsServer() { stop(); }

  std::uint16_t port() const { return port_; }
  // `path` needs its leading slash, as it follows the port directly.
  std::string url(std::string_view path) const { return fmt::format("https://127.0.0.1:{}{}", port_, path); }

  // "{path}\t{user agent}\t{accept}" per request, oldest first.
  std::vector<std::string> requests() const {
    // A log that cannot be opened yields an empty list.
    std::vector<std::string> lines;
    std::ifstream in(requests_file_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  void stop() {
    // Makes a second call harmless, and keeps -1 from reaching kill, where it would address every
    // process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Waiting after the signal collects the child, so no zombie is left and the server is gone
    // when this returns.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::filesystem::path requests_file_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace restaurant::testing
