#include "pos-core/src/hub/server/server.hpp"

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/app/upstream.hpp"
#include "pos-core/tests/hub/hub_fixture.hpp"
#include "pos-core/tests/support/log_capture.hpp"

namespace pos::testing {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

TEST(IsLanAddress, KnowsTheShopsOwnNetwork) {
  for (const char* text : {"192.168.1.20", "10.1.2.3", "172.16.0.1", "172.31.255.254", "169.254.7.7", "127.0.0.1",
                           "::ffff:192.168.1.5", "fd12::1", "fe80::1", "febf::1", "::1"}) {
    EXPECT_TRUE(is_lan_address(make_address(text))) << text;
  }
  for (const char* text : {"172.15.0.1", "172.32.0.1", "100.64.0.1", "8.8.8.8", "0.0.0.0", "::ffff:8.8.8.8", "fec0::1",
                           "::", "2001:db8::1", "::192.168.1.5"}) {
    EXPECT_FALSE(is_lan_address(make_address(text))) << text;
  }
}

std::string s_client(const HubServerFixture& hub, const std::string& options) {
  return run_output(
      fmt::format("echo | timeout 10 openssl s_client -connect 127.0.0.1:{} {} 2>&1", hub.listener->port(), options));
}

TEST(HubListener, SpeaksTls12And13WithHttp1Only) {
  HubServerFixture hub;
  EXPECT_THAT(s_client(hub, "-tls1_3 -alpn http/1.1"), HasSubstr("ALPN protocol: http/1.1"));
  EXPECT_THAT(s_client(hub, "-tls1_3"), HasSubstr("New, TLSv1.3"));
  EXPECT_THAT(s_client(hub, "-tls1_2 -alpn h2,http/1.1"), HasSubstr("ALPN protocol: http/1.1"));
  EXPECT_THAT(s_client(hub, "-tls1_2"), HasSubstr("New, TLSv1.2"));
  EXPECT_THAT(s_client(hub, "-tls1_1"), Not(HasSubstr("Cipher is ECDHE")));
  EXPECT_THAT(s_client(hub, "-alpn h2"), HasSubstr("No ALPN negotiated"));
}

TEST(HubListener, TillsPinTheFingerprintOrALeadingPart) {
  HubServerFixture hub;
  const std::string& fingerprint = hub.certificate.fingerprint;
  std::string other = fingerprint;
  other[20] = other[20] == 'A' ? 'B' : 'A';
  std::string lower = fingerprint;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [pin, passes] : std::vector<std::pair<std::string, bool>>{
           {fingerprint, true}, {fingerprint.substr(0, 16), true}, {other, false}, {lower, false}}) {
    auto link = connect_branch_master(hub.base_url(), pin, ApiCredential{"hub", "secret"}, plain_config().profile);
    ASSERT_TRUE(link) << erp_error_text(link.error());
    const auto answer = link->link.call("device.ping", JsonValue::object());
    EXPECT_EQ(answer.has_value(), passes) << pin;
    EXPECT_EQ(link->verifier->mismatch(), !passes) << pin;
    if (passes) {
      EXPECT_EQ(*answer, JsonValue("ok"));
      EXPECT_EQ(link->verifier->seen_fingerprint(), fingerprint);
    }
  }
  std::lock_guard lock(hub.services->mutex);
  ASSERT_EQ(hub.services->calls.size(), 2u);
  EXPECT_EQ(hub.services->calls[0].method, "device.ping");
}

// A raw TCP connection to the hub that sends nothing unless told.
struct RawPeer {
  explicit RawPeer(std::uint16_t port) : socket(io) { socket.connect({make_address("127.0.0.1"), port}); }
  // True when the hub closed the connection (read gives end of file or reset).
  bool closed_by_hub() {
    char byte = 0;
    boost::system::error_code error;
    socket.read_some(boost::asio::buffer(&byte, 1), error);
    return error == boost::asio::error::eof || error == boost::asio::error::connection_reset;
  }
  boost::asio::io_context io;
  tcp::socket socket;
};

TEST(HubListener, RefusesThe129thConnectionUntilOneEnds) {
  LogCapture log;
  HubServerFixture hub(true, HubListenerLimits{.connections = 128, .handshake = 60s, .header_read = 60s});
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 128; ++i) peers.push_back(std::make_unique<RawPeer>(hub.listener->port()));
  // The hub counts a connection once it accepted it: wait until the last one is in.
  RawPeer extra(hub.listener->port());
  EXPECT_TRUE(extra.closed_by_hub());
  EXPECT_THAT(log.lines(), Contains("warning hub connection limit reached"));
  peers.front()->socket.close();
  peers.erase(peers.begin());
  bool admitted = false;
  for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
    std::this_thread::sleep_for(20ms);
    admitted = hub.curl("GET", "/kds/").status == 200;
  }
  EXPECT_TRUE(admitted);
}

TEST(HubListener, ClosesSilentAndIdlePeersAtTheirLimits) {
  LogCapture log;
  HubServerFixture hub(true, HubListenerLimits{.connections = 128, .handshake = 300ms, .header_read = 300ms});
  RawPeer silent(hub.listener->port());
  EXPECT_TRUE(silent.closed_by_hub());
  for (const auto& line : log.lines()) EXPECT_THAT(line, Not(HasSubstr("tls handshake failed"))) << line;

  // A TLS peer that sends half a request head.
  boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
  boost::asio::io_context io;
  boost::asio::ssl::stream<tcp::socket> tls(io, context);
  tls.next_layer().connect({make_address("127.0.0.1"), hub.listener->port()});
  tls.handshake(boost::asio::ssl::stream_base::client);
  boost::asio::write(tls, boost::asio::buffer(std::string("GET /kds/ HTTP/1.1\r\nHost: x\r\n")));
  char byte = 0;
  boost::system::error_code error;
  tls.read_some(boost::asio::buffer(&byte, 1), error);
  EXPECT_TRUE(error);
  bool logged = false;
  for (int attempt = 0; attempt < 50 && !logged; ++attempt) {
    for (const auto& line : log.lines()) logged = logged || line.starts_with("debug hub connection ended: ");
    if (!logged) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(logged);
}

// Asks "hub.info" over one kept-alive connection until told to stop, counting
// the answers that were not 200 or did not come.
class Prober {
 public:
  explicit Prober(std::uint16_t port) : peer_(port), thread_([this] { run(); }) {}
  Prober(const Prober&) = delete;
  Prober& operator=(const Prober&) = delete;
  ~Prober() { stop(); }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int answered() const { return answered_; }
  int failed() const { return failed_; }

 private:
  void run() {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buffer;
    while (!stopping_) {
      http::request<http::string_body> ask{http::verb::post, "/api/method/tovira_pos_api.api.hub.info", 11};
      ask.set(http::field::host, "hub");
      ask.prepare_payload();
      http::response<http::string_body> answer;
      boost::system::error_code error;
      http::write(peer_.tls, ask, error);
      if (!error) http::read(peer_.tls, buffer, answer, error);
      if (error || answer.result_int() != 200) {
        ++failed_;
        return;
      }
      ++answered_;
      std::this_thread::sleep_for(100ms);
    }
  }

  TlsPeer peer_;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> answered_ = 0;
  std::atomic<int> failed_ = 0;
  std::thread thread_;
};

TEST(HubListener, FreesTheSlotsOfStalledBodiesWhileTheHubAnswersThroughout) {
  LogCapture log;
  HubServerFixture hub(true, HubListenerLimits{.connections = 128, .idle = 300ms});
  Prober prober(hub.listener->port());
  std::vector<std::unique_ptr<TlsPeer>> stalled;
  for (int i = 0; i < 127; ++i) {
    stalled.push_back(std::make_unique<TlsPeer>(hub.listener->port()));
    ASSERT_FALSE(
        stalled.back()->send("POST /api/method/tovira_pos_api.api.hub.info HTTP/1.1\r\nHost: hub\r\n"
                             "Content-Length: 10\r\n\r\n"));
  }
  for (auto& peer : stalled) {
    ASSERT_TRUE(peer->ended_by_hub());
    EXPECT_TRUE(logged_end(log, peer->peer_field()));
  }
  bool admitted = false;
  for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
    admitted = hub.curl("POST", "/api/method/tovira_pos_api.api.hub.info").status == 200;
    if (!admitted) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(admitted);
  prober.stop();
  EXPECT_EQ(prober.failed(), 0);
  EXPECT_GT(prober.answered(), 0);
}

TEST(HubListener, EndsABodyThatTricklesPastTheIdleOrTheWholeBodyLimit) {
  struct Case {
    const char* name;
    HubListenerLimits limits;
    std::chrono::milliseconds gap;  // between two bytes of the body
  };
  const Case cases[] = {
      {"a byte less often than the idle limit", {.idle = 300ms, .body = 60s}, 1000ms},
      {"steady bytes past the whole-body limit", {.idle = 5s, .body = 500ms}, 100ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    HubServerFixture hub(true, c.limits);
    TlsPeer peer(hub.listener->port());
    ASSERT_FALSE(
        peer.send("POST /api/method/tovira_pos_api.api.hub.info HTTP/1.1\r\nHost: hub\r\n"
                  "Content-Length: 1000\r\n\r\n"));
    // Writes fail once the hub has closed the connection and said so.
    boost::system::error_code refused;
    for (int byte = 0; byte < 20 && !refused; ++byte) {
      std::this_thread::sleep_for(c.gap);
      refused = peer.send(" ");
    }
    EXPECT_TRUE(refused);
    EXPECT_NE(refused, boost::asio::error::timed_out);
    EXPECT_TRUE(logged_end(log, peer.peer_field()));
  }
}

TEST(HubListener, EndsAClientThatPipelinesAndNeverReads) {
  LogCapture log;
  HubServerFixture hub(true, HubListenerLimits{.idle = 300ms});
  std::ofstream(hub.kds / "big.js") << std::string(65536, 'x');
  TlsPeer peer(hub.listener->port());
  const std::string request = "GET /kds/big.js HTTP/1.1\r\nHost: hub\r\n\r\n";
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += request;
  boost::system::error_code refused;
  for (int sent = 0; sent < 50000 && !refused; sent += 100) refused = peer.send(hundred);
  // Writes fail once the hub, its answers left unread, has ended the connection.
  for (int more = 0; more < 200 && !refused; ++more) {
    std::this_thread::sleep_for(50ms);
    refused = peer.send(request);
  }
  EXPECT_TRUE(refused);
  EXPECT_NE(refused, boost::asio::error::timed_out);
  EXPECT_TRUE(logged_end(log, peer.peer_field()));
}

TEST(HubListener, WatchesItsPeersWithKeepAliveProbes) {
  HubServerFixture hub;
  TlsPeer peer(hub.listener->port());
  // One exchange, so that nothing the hub sent waits to be acknowledged.
  ASSERT_FALSE(peer.send("GET /kds/ HTTP/1.1\r\nHost: hub\r\n\r\n"));
  boost::beast::flat_buffer buffer;
  boost::beast::http::response<boost::beast::http::string_body> page;
  boost::beast::http::read(peer.tls, buffer, page);
  EXPECT_EQ(page.body(), "<html>kds</html>");
  const std::string own_end = fmt::format(" 127.0.0.1:{} ", peer.tls.next_layer().local_endpoint().port());
  std::string sockets;
  for (int attempt = 0; attempt < 50 && sockets.find("timer:(keepalive,") == std::string::npos; ++attempt) {
    std::this_thread::sleep_for(20ms);
    sockets = run_output(fmt::format("ss -tnoH state established '( sport = :{} )' 2>&1", hub.listener->port()));
  }
  EXPECT_THAT(sockets, HasSubstr(own_end));
  EXPECT_THAT(sockets, HasSubstr("timer:(keepalive,"));
}

TEST(HubListener, AHeldPortIsRefusedAndAnAbortedListenerFreesItsPort) {
  HubServerFixture hub;
  const std::uint16_t port = hub.listener->port();
  auto tls = hub_tls_server_config(hub.certificate.cert_pem, hub.certificate.key_pem).value();
  const auto held = bind_hub_listener(hub.app, tls, make_address("127.0.0.1"), port, hub.services);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind, CoreErrorKind::validation);
  EXPECT_EQ(held.error().message, fmt::format("Port {} is already in use on this PC; choose another port", port));

  // A connection in the middle of a request is cut by the abort.
  RawPeer open(port);
  hub.listener->abort();
  EXPECT_TRUE(open.closed_by_hub());
  auto again = bind_hub_listener(hub.app, tls, make_address("127.0.0.1"), port, hub.services);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->port(), port);
  hub.listener.emplace(std::move(*again));
  EXPECT_EQ(hub.curl("GET", "/kds/").status, 200);
}

TEST(HubListener, AnswersOnceTheCoreIsGoneWithShuttingDown) {
  HubServerFixture hub;
  hub.app.reset();
  const CurlReply method = hub.curl("POST", "/api/method/tovira_pos_api.api.device.ping");
  EXPECT_EQ(method.status, 503);
  EXPECT_THAT(method.body, HasSubstr("The branch master is shutting down"));
  EXPECT_EQ(hub.curl("GET", "/hub/session").status, 503);
  EXPECT_EQ(hub.curl("GET", "/kds/").body, "<html>kds</html>");
}

}  // namespace
}  // namespace pos::testing
