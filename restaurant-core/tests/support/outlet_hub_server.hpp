/*
 * Runs a whole hub in the test process and talks to it from outside, through curl over HTTPS. The
 * constructor prepares the hub's database, builds a second restaurant service that prints over TCP
 * to the test's printer, binds the listener and, unless told otherwise, attaches the service to
 * it. A test then pairs a device, passes the token it gets to `send`, and reads the status and
 * body of the reply. What the kitchen printed can be read from `grill`.
 */
#pragma once

// An outlet hub as devices reach it: the restaurant's core made the hub, its
// HTTPS listener on 127.0.0.1 with a throwaway certificate, the extension
// channel recording tills' changes through the hub's intake, and devices
// paired in its registry. One kitchen station, "kitchen", prints BURGER on
// the printer "Grill", a TCP listener of the test. `curl` sends the
// restaurant commands.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>

#include "pos-core/src/hub/push/push_stream.hpp"
#include "pos-core/src/hub/server/secrets.hpp"
#include "pos-core/src/hub/server/server.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/hub/services/service.hpp"
#include "pos-core/src/hub/services/terminals.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/loopback_printer.hpp"
#include "restaurant-core/src/gateway/master_pull.hpp"
#include "restaurant-core/src/service/hub/outlet_hub_commands.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant::testing {

// The channel's services with the hub's registry of paired devices.
class OutletHubChannel final : public pos::HubChannelServices {
 public:
  explicit OutletHubChannel(const std::shared_ptr<pos::PosApp>& app)
      : HubChannelServices(app, std::make_shared<pos::TillEventIntake>()) {}
  // Points into this channel, so the registry lasts as long as the channel does.
  const pos::HubTerminalRegistry* terminals() const override { return &terminals_; }
  // The core's own hub methods are not served here: each call gets a not-found answer.
  pos::HubMethodOutcome dispatch_hub_method(pos::HubMethodCall /*call*/) override {
    return pos::hub_not_found_error("No such method");
  }

 private:
  pos::StoredHubTerminals terminals_;
};

// The body stays as text, so a reply that is not JSON can still be examined; it throws only once
// json() or message() is called.
struct HubReplyText {
  int status = 0;
  std::string body;

  pos::JsonValue json() const {
    auto parsed = pos::parse_json(body);
    if (!parsed) throw std::runtime_error("not JSON: " + body);
    return std::move(*parsed);
  }
  std::string message() const { return json().member_or_null("message").as_string(); }
};

class OutletHubServer {
 public:
  // With `attach`, the restaurant service runs the commands from the start.
  explicit OutletHubServer(pos::Instant now, bool attach = true)
      : grill(), stations(std::make_shared<RestaurantPullContext>()), hub(now, nullptr, nullptr, stations) {
    // The hub was given this same context when it was constructed, so names set now reach it too.
    stations->replace_kitchen_stations({"Grill", "Bar"});
    hub.set_up_outlet("Hub till", "hub");
    hub.stand_ins.hub->role = pos::DeviceRole::hub;
    hub.on_database([&](pos::Connection& db) {
      // Upserts the single profile row, so this text takes the place of any profile cached before.
      cache_outlet_profile(
          db, outlet_profile_json(
                  "Main Street POS", 2,
                  R"("restaurant":{"enabled":true,"schema_version":14,"qr":{"enabled":false,"watch_key":"w-1"}})"));
      // An UPDATE changes nothing when the row is absent, so the outlet must be set up before
      // this.
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'H-' "
          "WHERE id = 1");
      // The name "Grill" links the pieces: the printer record below carries it as printer_name,
      // and the printer configuration gives it the address and port of the test's listener.
      put_master(db, "kitchen_station", "kitchen", R"({"name":"kitchen","items":["BURGER"]})");
      put_master(db, "kitchen_printer", "kp1", R"({"id":"kp1","printer_name":"Grill","items":["BURGER"],"active":1})");
      const std::vector<PrinterConfig> printers = {network_printer_at("Grill", "127.0.0.1", grill.port())};
      keep_printers(db, printers);
    });
    ServiceSeams seams = hub.stand_ins.seams();
    seams.printers = system_printers(hub.shared_app());
    // The core's order kind shares this state with the service.
    service = std::make_shared<const RestaurantService>(
        hub.shared_app(), std::shared_ptr<RestaurantSharedState>(std::shared_ptr<void>(), &hub.service().shared()),
        std::move(seams));
    const auto certificate = pos::generate_hub_certificate("Hub till").value();
    // The row holds the certificate and fingerprint but an empty key; the real key goes straight
    // to the TLS configuration below. Both must come from the same generated certificate.
    hub.on_database([&](pos::Connection& db) {
      db.execute(
          "INSERT INTO hub_config (id, port, cert_pem, key_pem, fingerprint, created_at, updated_at) "
          "VALUES (1, 8456, ?1, '', ?2, ?3, ?3)",
          certificate.cert_pem, certificate.fingerprint, std::string("2026-03-07T08:00:00.000Z"));
    });
    hub.app().set_hub_lan_addresses(std::vector<std::string>{"127.0.0.1"});
    auto tls = pos::hub_tls_server_config(certificate.cert_pem, certificate.key_pem);
    if (!tls) throw std::runtime_error(tls.error().message);
    // Port 0 lets the system choose a free port, so tests can run side by side. The port in the
    // hub_config row is not the one bound; `send` asks the listener.
    auto handle = pos::bind_hub_listener(hub.shared_app(), *tls, boost::asio::ip::make_address("127.0.0.1"), 0,
                                         std::make_shared<OutletHubChannel>(hub.shared_app()));
    if (!handle) throw std::runtime_error(handle.error().message);
    listener.emplace(std::move(*handle));
    if (attach) attach_service();
  }

  // A test that passed attach = false calls this itself when the commands should start to work.
  void attach_service() { attach_outlet_hub(service); }

  // A device paired with the hub, `confirmed_type` as a manager confirmed it;
  // its token.
  std::string pair_device(std::string_view terminal_id, std::string_view device_id, std::string_view name,
                          std::optional<std::string> confirmed_type) {
    // The table keeps the salt and the hash, while the caller gets the plain secret inside the
    // token. Terminal "t1" has the secret "secret-t1", the token "t1:secret-t1" and the short name
    // "St1".
    const std::string salt = "00112233445566778899aabbccddeeff";
    const std::string secret = fmt::format("secret-{}", terminal_id);
    hub.on_database([&](pos::Connection& db) {
      db.execute(
          "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, device_short, revoked, "
          "paired_at, updated_at, last_seen_at, confirmed_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?7, ?7, ?8)",
          terminal_id, name, salt, pos::hash_secret(salt, secret), device_id, fmt::format("S{}", terminal_id),
          pos::format_utc_millis(hub.clock().now()), confirmed_type);
    });
    return fmt::format("{}:{}", terminal_id, secret);
  }

  // A kitchen display screen of the station.
  pos::PairedScreen pair_screen(std::string_view station) {
    // Goes through the hub's own pairing in two steps, creating a code and then redeeming it,
    // where pair_device writes its row directly.
    pos::JsonValue scope = pos::JsonValue::object();
    scope.set("station", pos::JsonValue(station));
    auto code = pos::create_screen_pairing_code(hub.app(), "tovira_restaurant", "kds", scope, std::nullopt, "manager");
    if (!code) throw std::runtime_error(code.error().message);
    auto paired = pos::pair_screen_with_code(hub.app(), code->code, std::nullopt, std::nullopt);
    if (!paired) throw std::runtime_error(paired.error().message);
    return std::move(*paired);
  }

  // POST of `arguments` to the command, with the token given.
  HubReplyText send(std::string_view token, std::string_view command, std::string_view arguments = "{}") {
    // Counts up here and reuses the number on the next line, so the first call uses request-1.json
    // and reply-1.json. Later calls do not overwrite earlier files.
    const auto body_file = dir_.path() / fmt::format("request-{}.json", ++requests_);
    const auto out_file = dir_.path() / fmt::format("reply-{}.json", requests_);
    // The temporary stream closes at the end of this statement, so the whole body is on disk
    // before curl reads it.
    std::ofstream(body_file, std::ios::binary | std::ios::trunc) << arguments;
    // Sends the body of the reply to a file and leaves the status code alone on standard output.
    // The -k option accepts the throwaway certificate.
    const std::string command_line = fmt::format(
        "curl -sk --http1.1 --max-time 20 -o '{}' -w '%{{http_code}}' -H 'Content-Type: application/json' "
        "-H 'Authorization: token {}' --data-binary '@{}' 'https://127.0.0.1:{}/hub/x/tovira_restaurant/rpc/{}'",
        out_file.string(), token, body_file.string(), listener->port(), command);
    HubReplyText reply;
    // When curl gets no HTTP reply it prints 000, which becomes status 0. The body is then empty
    // if no reply file was written.
    reply.status = std::stoi(run(command_line));
    std::ifstream in(out_file, std::ios::binary);
    reply.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return reply;
  }

  // The order of these members matters: the constructor hands `stations` to `hub`, so it must be
  // built first.
  pos::testing::PrinterOnLoopback grill;
  std::shared_ptr<RestaurantPullContext> stations;
  ServiceOnDisk hub;
  // Printing on the system's printer port; the handler holds it weakly.
  std::shared_ptr<const RestaurantService> service;
  // Declared after the hub and the service, so it is destroyed before the objects it serves.
  std::optional<pos::HubListenerHandle> listener;

 private:
  // Returns what the command wrote to standard output. The exit status is dropped, so a failed
  // curl shows in the printed code.
  static std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    std::array<char, 4096> chunk{};
    std::size_t read = 0;
    while ((read = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), read);
    ::pclose(pipe);
    return out;
  }

  pos::testing::TempDir dir_;
  int requests_ = 0;
};

}  // namespace restaurant::testing
