#pragma once

// A branch master for the hub server's tests: a core on a temporary database
// made the hub, with a fresh certificate, a kitchen display folder and a
// listener on 127.0.0.1; the hub's services are scripted. `curl`, `openssl
// s_client` and a bare TLS peer that sends only what it is told talk to it as
// real peers do.

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/hub/server/server.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/tests/app/registrations.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {

// The hub's services as a test scripts them.
class ScriptedHubServices final : public HubRouteServices {
 public:
  const HubTerminalRegistry* terminals() const override { return terminal_registry.get(); }
  HubMethodOutcome dispatch_hub_method(HubMethodCall call) override {
    std::lock_guard lock(mutex);
    calls.push_back(call);
    return method_answer ? method_answer(call) : HubMethodOutcome(JsonValue("ok"));
  }
  HubResult<std::shared_ptr<HubEventSubscription>> subscribe_hub_topics(std::string_view ext,
                                                                        std::optional<std::string> cursor,
                                                                        std::optional<std::vector<std::string>> topics,
                                                                        const HubCaller& /*caller*/,
                                                                        PosApp& /*app*/) override {
    std::lock_guard lock(mutex);
    subscriptions.push_back({std::string(ext), std::move(cursor), std::move(topics)});
    return std::make_shared<HubEventSubscription>();
  }
  void run_push_stream(std::shared_ptr<HubEventSubscription> /*subscription*/, HubEventSender& sender) override {
    for (const auto& message : stream_messages) {
      if (!sender.send(message)) return;
    }
    if (hold_stream) {
      while (sender.send(hold_message)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::lock_guard lock(mutex);
      stream_left = true;
    }
  }
  HubResult<JsonValue> dispatch_hub_command(std::string_view ext, std::string_view command, const JsonValue& body,
                                            const HubCaller& caller, PosApp& /*app*/) override {
    JsonValue echo = JsonValue::object();
    echo.set("ext", JsonValue(ext));
    echo.set("command", JsonValue(command));
    echo.set("body", body);
    echo.set("caller", caller.to_session_json());
    return echo;
  }

  struct Subscription {
    std::string ext;
    std::optional<std::string> cursor;
    std::optional<std::vector<std::string>> topics;
  };
  std::mutex mutex;
  std::vector<HubMethodCall> calls;
  std::vector<Subscription> subscriptions;
  std::function<HubMethodOutcome(const HubMethodCall&)> method_answer;
  std::vector<std::string> stream_messages;
  bool hold_stream = false;
  std::string hold_message = ": keep-alive\n\n";  // sent every 20 ms while the stream is held
  bool stream_left = false;
  std::shared_ptr<HubTerminalRegistry> terminal_registry;
};

// The output of a tool run through the shell.
inline std::string run_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  std::array<char, 4096> chunk{};
  std::size_t read = 0;
  while ((read = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), read);
  ::pclose(pipe);
  return out;
}

// One exchange through curl: the status, the headers in order (names in lower
// case) and the body.
struct CurlReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
  std::vector<std::string> header_names() const {
    std::vector<std::string> names;
    for (const auto& [key, value] : headers) names.push_back(key);
    return names;
  }
};

// A TLS client of the hub that sends only what it is told.
struct TlsPeer {
  explicit TlsPeer(std::uint16_t port) : context(boost::asio::ssl::context::tls_client), tls(io, context) {
    tls.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    tls.handshake(boost::asio::ssl::stream_base::client);
  }
  // The write's outcome; `timed_out` when it has not ended within `limit`,
  // which only guards the test against a hang.
  boost::system::error_code send(std::string_view text, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::optional<boost::system::error_code> outcome;
    boost::asio::async_write(tls, boost::asio::buffer(text.data(), text.size()),
                             [&](boost::system::error_code error, std::size_t) { outcome = error; });
    io.restart();
    io.run_for(limit);
    if (outcome) return *outcome;
    tls.next_layer().cancel();
    io.restart();
    io.run();
    return boost::asio::error::timed_out;
  }
  // Reads whatever comes until the hub ends the connection; false when it
  // has not within `limit`, which only guards the test against a hang.
  bool ended_by_hub(std::chrono::seconds limit = std::chrono::seconds(10)) {
    bool ended = false;
    std::function<void()> next = [&] {
      tls.async_read_some(boost::asio::buffer(chunk), [&](boost::system::error_code error, std::size_t) {
        if (error) {
          ended = true;
        } else {
          next();
        }
      });
    };
    next();
    io.restart();
    io.run_for(limit);
    const bool in_time = ended;
    if (!in_time) {
      tls.next_layer().cancel();
      io.restart();
      io.run();
    }
    return in_time;
  }
  // The hub's log field for this connection.
  std::string peer_field() const { return fmt::format("peer=127.0.0.1:{}", tls.next_layer().local_endpoint().port()); }

  boost::asio::io_context io;
  boost::asio::ssl::context context;
  boost::asio::ssl::stream<boost::asio::ip::tcp::socket> tls;
  char chunk[65536];
};

// Whether the hub logged the end of the connection; it may write the line
// just after the peer saw the connection close.
inline bool logged_end(const LogCapture& log, const std::string& peer_field) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (const auto& line : log.lines()) {
      if (line.starts_with("debug hub connection ended: ") && line.ends_with(peer_field)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class HubServerFixture {
 public:
  // The services the listener is given, made once the core stands; the
  // scripted ones when none.
  using ServicesMaker = std::function<std::shared_ptr<HubRouteServices>(const std::shared_ptr<PosApp>&)>;

  // `adjust` changes the core's configuration before it opens.
  explicit HubServerFixture(bool with_extension = true, HubListenerLimits limits = {},
                            const std::function<void(CoreConfig&)>& adjust = {},
                            const ServicesMaker& make_services = nullptr) {
    std::filesystem::create_directories(kds);
    std::ofstream(kds / "index.html") << "<html>kds</html>";
    {
      Connection db = open_core_database(dir / "core.db", at(8, 0));
      db.execute(
          "INSERT INTO hub_config (id, port, cert_pem, key_pem, fingerprint, created_at, updated_at) "
          "VALUES (1, 8456, ?1, '', ?2, ?3, ?3)",
          certificate.cert_pem, certificate.fingerprint, std::string("2026-03-07T08:00:00.000Z"));
    }
    CoreConfig config = plain_config();
    config.clock = clock;
    config.extensions.static_paths.push_back({"/kds/", kds});
    if (with_extension) {
      config.extensions.hub_extensions.push_back(
          std::make_shared<NamedHubExtension>("tovira_restaurant", "tovira_restaurant.api."));
    }
    if (adjust) adjust(config);
    auto built = PosApp::build(open_core_database(dir / "core.db", at(8, 0)),
                               StartupEnv{dir.path(), "0.11.2", "linux", std::nullopt}, std::move(config));
    if (!built) throw std::runtime_error(built.error().message);
    app = *built;
    if (!app->db_task([](Connection& db) { return set_device_role(db, true, at(8, 0)); })) {
      throw std::runtime_error("role");
    }
    auto tls = hub_tls_server_config(certificate.cert_pem, certificate.key_pem);
    if (!tls) throw std::runtime_error(tls.error().message);
    auto handle = bind_hub_listener(app, *tls, boost::asio::ip::make_address("127.0.0.1"), 0,
                                    make_services ? make_services(app) : services, limits);
    if (!handle) throw std::runtime_error(handle.error().message);
    listener.emplace(std::move(*handle));
  }

  std::string base_url() const { return fmt::format("https://127.0.0.1:{}", listener->port()); }

  // curl against the hub; `options` are added as they are (quoted by the caller).
  CurlReply curl(const std::string& method, const std::string& path, const std::string& options = "") const {
    const auto head_file = dir / "curl-head";
    const auto body_file = dir / "curl-body";
    std::filesystem::remove(head_file);
    std::filesystem::remove(body_file);
    const std::string verb = method == "HEAD" ? "-I" : "-X " + method;
    const std::string command = fmt::format("curl -sk --http1.1 --max-time 20 {} -D '{}' -o '{}' {} '{}{}' 2>/dev/null",
                                            verb, head_file.string(), body_file.string(), options, base_url(), path);
    run_output(command);
    CurlReply reply;
    std::ifstream head(head_file, std::ios::binary);
    std::string line;
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with("HTTP/")) {
        reply.status = std::stoi(line.substr(9, 3));
        reply.headers.clear();
        continue;
      }
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      reply.headers.emplace_back(std::move(name), std::move(value));
    }
    std::ifstream body(body_file, std::ios::binary);
    reply.body.assign(std::istreambuf_iterator<char>(body), std::istreambuf_iterator<char>());
    return reply;
  }

  TempDir dir;
  std::filesystem::path kds = dir / "kds";
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(at(9, 0), std::nullopt);
  GeneratedHubCertificate certificate = generate_hub_certificate("Front till").value();
  std::shared_ptr<ScriptedHubServices> services = std::make_shared<ScriptedHubServices>();
  std::shared_ptr<PosApp> app;
  std::optional<HubListenerHandle> listener;
};

}  // namespace pos::testing
