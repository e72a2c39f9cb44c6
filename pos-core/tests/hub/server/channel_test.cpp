/*
 * Drives screen pairing, caller checks and event streams against a running hub, and judges the
 * outcome by curl replies, rows read with sqlite3 and captured log lines. The usual path is that
 * create_screen_pairing_code issues a code inside the process, a POST to /hub/session trades it
 * for a client id and secret, and later requests present these as a cookie or Authorization header
 * until a DELETE signs the screen out. OneTill takes the place of the till store. Expiry and
 * sighting times follow hub.clock, which the tests advance by hand, so the order of advances and
 * requests decides the results.
 */
#include "pos-core/src/hub/server/channel.hpp"

#include <latch>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/hub/server/secrets.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/hub/hub_fixture.hpp"
#include "pos-core/tests/support/log_capture.hpp"

namespace pos::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// One paired till, as the hub's terminal store would hold it.
class OneTill final : public HubTerminalRegistry {
 public:
  // An unknown id yields an empty optional rather than an error. The hash is built from the same
  // salt and secret on each call, so T1:till-secret matches and T1:wrong does not. The revoked
  // flag is read afresh each time, which lets a test flip it between two requests.
  Result<std::optional<HubTerminalEntry>> get_hub_terminal(Connection& /*connection*/,
                                                           std::string_view id) const override {
    if (id != "T1") return std::nullopt;
    return HubTerminalEntry{.terminal = {.terminal_id = "T1", .name = "Bar", .device_id = "dev-1"},
                            .secret_salt = "salt",
                            .secret_hash = hash_secret("salt", "till-secret"),
                            .revoked = revoked};
  }
  // Returning true means the sighting has been taken over and no database write is due; false
  // sends the caller on to touch_hub_terminal, which needs the writer's turn. A missing address is
  // recorded as an empty string, which looks the same as never having been called.
  bool stamp_behind(std::string_view /*id*/, std::optional<std::string_view> address, Instant /*now*/) const override {
    if (keeps_stamps) kept_from = address ? std::string(*address) : "";
    return keeps_stamps;
  }
  Result<void> touch_hub_terminal(Connection& /*connection*/, std::string_view /*id*/,
                                  std::optional<std::string_view> address, Instant /*now*/) const override {
    touched_from = address ? std::string(*address) : "";
    return {};
  }
  bool revoked = false;
  bool keeps_stamps = false;  // a stamp writer runs behind the requests
  // These are mutable because the registry's methods are const, yet the tests must see which
  // address was passed. No lock guards them, so read them after the request or check that sets
  // them has returned.
  mutable std::string kept_from;
  mutable std::string touched_from;
};

class ScreenPairing : public ::testing::Test {
 protected:
  // Issuing a code is refused while no LAN addresses are set, so the tests built on this fixture
  // depend on this call.
  ScreenPairing() { hub.app->set_hub_lan_addresses(std::vector<std::string>{"192.168.1.20"}); }

  // Throws instead of using ASSERT because gtest's fatal assertions need a function that returns
  // void; gtest reports the exception as a failure of the running test. Without a name, the code
  // takes its kind, "kds", as the screen's name.
  ScreenPairingCode issue(std::optional<std::string_view> name = std::nullopt) {
    JsonValue scope = JsonValue::object();
    scope.set("station", JsonValue("Grill"));
    auto code = create_screen_pairing_code(*hub.app, "tovira_restaurant", "kds", scope, name, "manager");
    if (!code) throw std::runtime_error(code.error().message);
    return *code;
  }
  // The body is placed between single quotes in the curl options, so it must not contain one
  // itself.
  CurlReply pair(const std::string& body) {
    return hub.curl("POST", "/hub/session", "-H 'Content-Type: application/json' -d '" + body + "'");
  }
  // Reads the database file from a separate sqlite3 process, so it sees committed rows only. The
  // query sits inside double quotes and must use single quotes for its strings. Output has columns
  // split by | and a newline at the end, which the expected values include.
  std::string sql(const std::string& query) const {
    return run_output(fmt::format("sqlite3 '{}' \"{}\"", (hub.dir / "core.db").string(), query));
  }

  HubServerFixture hub;
};

TEST_F(ScreenPairing, IssuesACodeOnlyWhereTheHubRuns) {
  const ScreenPairingCode code = issue();
  EXPECT_EQ(code.code.size(), 6u);
  EXPECT_EQ(code.name, "kds");
  // The fixture's clock starts at 09:00:00, so a code lives for 600 seconds.
  EXPECT_EQ(code.expires_at, "2026-03-07T09:10:00.000Z");
  EXPECT_EQ(code.addresses, std::vector<std::string>{"192.168.1.20"});
  EXPECT_EQ(code.fingerprint, fingerprint_display(hub.certificate.fingerprint));
  EXPECT_EQ(canonical_json(code.to_json()).find("\"addresses\":[\"192.168.1.20\"]") != std::string::npos, true);
  EXPECT_EQ(sql("SELECT actor, detail_json FROM audit_event WHERE event_type = 'screen_code_issued'"),
            "manager|{\"ext\":\"tovira_restaurant\",\"kind\":\"kds\",\"name\":\"kds\","
            "\"expires_at\":\"2026-03-07T09:10:00.000Z\"}\n");

  JsonValue scope = JsonValue::object();
  struct Case {
    std::string ext;
    std::string kind;
    std::string name;
    std::string message;
  };
  // Each case has a single fault, so the message shows which check refused it. The kind "refused"
  // is well formed and still turned down with a message of its own, and the last name is one
  // character over its limit of 64.
  const Case cases[] = {
      {"other", "kds", "", "No hub extension \"other\""},
      {"tovira_restaurant", "KDS", "", "Invalid screen kind"},
      {"tovira_restaurant", std::string(33, 'k'), "", "Invalid screen kind"},
      {"tovira_restaurant", "refused", "", "No such screen here"},
      {"tovira_restaurant", "kds", std::string(65, 'n'), "Screen name is limited to 64 characters"},
  };
  for (const Case& c : cases) {
    const auto refused = create_screen_pairing_code(*hub.app, c.ext, c.kind, scope, c.name, std::nullopt);
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error().message, c.message);
  }
  JsonValue big = JsonValue::object();
  // The value alone is 4096 characters; with the key, quotes and braces around it, the JSON text
  // comes to 4110.
  big.set("station", JsonValue(std::string(4096, 's')));
  EXPECT_EQ(
      create_screen_pairing_code(*hub.app, "tovira_restaurant", "kds", big, std::nullopt, std::nullopt).error().message,
      "Screen settings are too large");
  // This has to come last: once the addresses are unset, issuing fails with this message, whatever
  // the other arguments are.
  hub.app->set_hub_lan_addresses(std::nullopt);
  EXPECT_EQ(create_screen_pairing_code(*hub.app, "tovira_restaurant", "kds", scope, std::nullopt, std::nullopt)
                .error()
                .message,
            "The branch master service is not running; turn it on first");
}

TEST_F(ScreenPairing, PairsAScreenThatTypesTheCodeInGroups) {
  LogCapture log;
  const ScreenPairingCode code = issue("Grill screen");
  // Splits the six digits as a person might type them, for example 123456 as "123 456"; the space
  // must not make the code wrong.
  const std::string typed = code.code.substr(0, 3) + " " + code.code.substr(3);
  // want_token is the string "yes" here, not the boolean true, so the reply must leave the token
  // out and hand it over in the cookie alone.
  const CurlReply plain = pair(R"({"code":")" + typed + R"(","want_token":"yes"})");
  ASSERT_EQ(plain.status, 200) << plain.body;
  const JsonValue session = parse_json(plain.body).value();
  EXPECT_EQ(session.find("token"), nullptr);
  EXPECT_EQ(session.find("type")->as_string(), "client");
  EXPECT_EQ(session.find("name")->as_string(), "Grill screen");
  EXPECT_EQ(canonical_json(*session.find("scope")), R"({"station":"Grill"})");
  const std::string client_id(session.find("clientId")->as_string());
  EXPECT_THAT(client_id, StartsWith("hc-"));
  // Three characters of prefix and 36 of identifier.
  EXPECT_EQ(client_id.size(), 39u);
  const std::string cookie = plain.header("set-cookie").value();
  EXPECT_THAT(cookie, StartsWith("hub_client=" + client_id + ":"));
  // "hub_client=" is 11 characters long, so this cuts out the text between it and the first
  // semicolon, which is the client id, a colon and the secret. Max-Age below is 365 days in
  // seconds.
  const std::string token = cookie.substr(11, cookie.find(';') - 11);
  EXPECT_EQ(cookie, "hub_client=" + token + "; Path=/hub/; Max-Age=31536000; HttpOnly; Secure; SameSite=Strict");

  // The code is spent; a second screen pairs with a new one and asks for its token.
  EXPECT_EQ(pair(R"({"code":")" + code.code + R"("})").status, 417);
  // A name sent by the screen takes the place of the one given at issue, even when it is blank:
  // two spaces are trimmed to nothing and become "Screen", not "kds". The first screen sent no
  // name and so kept "Grill screen".
  const CurlReply with_token = pair(R"({"code":")" + issue().code + R"(","want_token":true,"name":"  "})");
  const JsonValue second = parse_json(with_token.body).value();
  EXPECT_EQ(second.find("name")->as_string(), "Screen");
  const std::string second_token(second.find("token")->as_string());
  EXPECT_THAT(with_token.header("set-cookie").value(), StartsWith("hub_client=" + second_token + ";"));

  // Cookie and "Token" header identify the screen; any other scheme falls back to the cookie.
  const CurlReply by_cookie =
      hub.curl("GET", "/hub/session", "-H 'Cookie: a=b; hub_client=bad; hub_client=" + token + "'");
  EXPECT_EQ(parse_json(by_cookie.body).value().find("clientId")->as_string(), client_id);
  const CurlReply by_header = hub.curl("GET", "/hub/session", "-H 'Authorization: Token " + second_token + "'");
  EXPECT_EQ(by_header.status, 200);
  const CurlReply other_scheme =
      hub.curl("GET", "/hub/session", "-H 'Authorization: Bearer x' -H 'Cookie: hub_client=" + token + "'");
  EXPECT_EQ(parse_json(other_scheme.body).value().find("clientId")->as_string(), client_id);
  EXPECT_EQ(
      hub.curl("GET", "/hub/session", "-H 'Cookie: hub_client=" + client_id + ":" + std::string(64, '0') + "'").status,
      401);

  // Only digests are kept, and they are the ones anybody can recompute.
  const std::string secret = token.substr(token.find(':') + 1);
  // The salt and digest come back as one line divided by a space, which Python splits again to
  // recompute SHA-256 over salt plus secret. The newline that sqlite3 adds is cut off before the
  // row is passed on.
  const std::string row =
      sql("SELECT secret_salt || ' ' || secret_hash FROM hub_client WHERE client_id = '" + client_id + "'");
  EXPECT_EQ(run_output(fmt::format("python3 -c \"import hashlib,sys; s,h=sys.argv[1].split(); "
                                   "print(hashlib.sha256((s+sys.argv[2]).encode()).hexdigest()==h)\" '{}' '{}'",
                                   row.substr(0, row.size() - 1), secret)),
            "True\n");
  // The code's digest has a fixed prefix in place of a stored salt, so the expected value follows
  // from the code alone. Both outputs end in a newline and can be compared as they are.
  EXPECT_EQ(run_output(fmt::format("python3 -c \"import hashlib,sys; "
                                   "print(hashlib.sha256(b'tovira-hub-code'+sys.argv[1].encode()).hexdigest())\" '{}'",
                                   code.code)),
            sql("SELECT code_hash FROM hub_client_code WHERE used_by = '" + client_id + "'"));
  // The code is searched for with SQL quotes around it, because six digits could turn up by chance
  // inside a digest or a time. The secret is long enough to be searched for bare.
  const std::string dump = sql(".dump");
  EXPECT_THAT(dump, Not(HasSubstr(secret)));
  EXPECT_THAT(dump, Not(HasSubstr("'" + code.code + "'")));
  for (const auto& line : log.lines()) {
    EXPECT_THAT(line, Not(HasSubstr(secret)));
    EXPECT_THAT(line, Not(HasSubstr(code.code)));
  }
}

TEST_F(ScreenPairing, FiveWrongCodesLockEveryOpenCode) {
  const ScreenPairingCode code = issue();
  // A code may happen to be 000000, and then the guess would be right, so another value is used in
  // that case.
  const std::string wrong = code.code == "000000" ? "111111" : "000000";
  // Codes that are not exactly six digits get the ordinary refusal but do not count as attempts.
  // If they did, the four wrong codes below would already reach the lock.
  for (const char* malformed : {"12345", "1234567", "12a456"}) {
    EXPECT_EQ(
        pair(std::string(R"({"code":")") + malformed + R"("})").body,
        R"({"code":"pairing_code","message":"The pairing code is wrong, expired or already used","retryable":false})");
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_THAT(pair(R"({"code":")" + wrong + R"("})").body, HasSubstr("The pairing code is wrong"));
  }
  const std::string locked = "Too many wrong pairing codes; show a new pairing code on the branch master";
  EXPECT_THAT(pair(R"({"code":")" + wrong + R"("})").body, HasSubstr(locked));
  EXPECT_THAT(pair(R"({"code":")" + code.code + R"("})").body, HasSubstr(locked));
  // Four wrong codes, the fifth that locks, and the right code tried after it make six: attempts
  // go on being counted under the lock.
  EXPECT_EQ(sql("SELECT attempts FROM hub_client_code"), "6\n");
  const ScreenPairingCode fresh = issue();
  // The end of a code's life is exclusive: at 599 seconds it still pairs, at exactly 600 it is
  // refused. The fresh code also shows that the lock does not carry over to codes issued later.
  hub.clock->advance(599s);
  EXPECT_EQ(pair(R"({"code":")" + fresh.code + R"("})").status, 200);
  const ScreenPairingCode late = issue();
  hub.clock->advance(600s);
  EXPECT_THAT(pair(R"({"code":")" + late.code + R"("})").body, HasSubstr("The pairing code is wrong"));
}

TEST_F(ScreenPairing, StampsAScreenOnceIn30SecondsAndSignsItOut) {
  const CurlReply paired = pair(R"({"want_token":true,"code":")" + issue().code + R"("})");
  const std::string token(parse_json(paired.body).value().find("token")->as_string());
  const std::string auth = "-H 'Authorization: token " + token + "'";
  // Pairing itself stored a sighting at 09:00:00. Ten seconds on, the request is answered but the
  // row stays unchanged; after 21 more the sighting is 31 seconds old and is written as 09:00:31.
  hub.clock->advance(10s);
  ASSERT_EQ(hub.curl("GET", "/hub/session", auth).status, 200);
  EXPECT_EQ(sql("SELECT last_seen_at, last_peer FROM hub_client"), "2026-03-07T09:00:00.000Z|127.0.0.1\n");
  hub.clock->advance(21s);
  ASSERT_EQ(hub.curl("GET", "/hub/session", auth).status, 200);
  EXPECT_EQ(sql("SELECT last_seen_at FROM hub_client"), "2026-03-07T09:00:31.000Z\n");

  const CurlReply out = hub.curl("DELETE", "/hub/session", auth);
  EXPECT_EQ(out.body, R"({"ok":true})");
  EXPECT_EQ(out.header("set-cookie"), "hub_client=; Path=/hub/; Max-Age=0; HttpOnly; Secure; SameSite=Strict");
  // The DELETE has already signed the screen out. Repeating it by client id, the part of the token
  // before the colon, still succeeds, but adds no second audit event.
  EXPECT_TRUE(sign_out_screen(*hub.app, token.substr(0, token.find(':'))));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_event WHERE event_type = 'screen_signed_out'"), "1\n");
  EXPECT_THAT(hub.curl("GET", "/hub/session", auth).body,
              HasSubstr("This screen was removed from the branch master; pair it again"));

  // Dropping the table makes the lookup itself fail, and the caller then gets a 401. It comes last
  // because nothing about screens can be read afterwards.
  sql("DROP TABLE hub_client");
  const CurlReply no_table = hub.curl("GET", "/hub/session", auth);
  EXPECT_EQ(no_table.status, 401);
}

// Credentials are read beside the writer: a caller whose sighting needs no
// write is answered while another job holds the writer's turn; one whose
// sighting is due waits for the turn (and here gives up at the thread's
// limit), then stores it once the turn comes.
TEST_F(ScreenPairing, CallersAreCheckedBesideTheWriterWhichOnlyASightingDueWaitsFor) {
  const CurlReply paired = pair(R"({"want_token":true,"code":")" + issue().code + R"("})");
  const std::string screen = "token " + std::string(parse_json(paired.body).value().find("token")->as_string());
  auto till = std::make_shared<OneTill>();
  // Calls the lookup directly instead of through HTTP, so it runs on the test's own thread, where
  // the DatabaseWaitLimit set below applies.
  const auto check = [&](const std::string& authorization) {
    return lookup_hub_caller(*hub.app, till.get(), authorization, std::nullopt, "10.0.0.7");
  };
  std::latch held(1);
  std::latch release(1);
  std::jthread writer([&] {
    EXPECT_TRUE(hub.app->db_task([&](Connection&) {
      held.count_down();
      release.wait();
    }));
  });
  // Wait until the job really holds the writer's turn; otherwise the checks could run first and
  // prove nothing about waiting.
  held.wait();
  {
    const DatabaseWaitLimit limit(1s);
    till->keeps_stamps = true;
    const auto kept = check("token T1:till-secret");
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(kept->terminal()->terminal_id, "T1");
    EXPECT_EQ(till->kept_from, "10.0.0.7");
    hub.clock->advance(10s);
    const auto recent = check(screen);
    ASSERT_TRUE(recent) << recent.error().message;
    EXPECT_EQ(recent->client()->name, "kds");
    // Refusals need no write either.
    EXPECT_EQ(check("token T1:wrong").error().status, 401);

    till->keeps_stamps = false;
    EXPECT_EQ(check("token T1:till-secret").error().status, 503);
    // The clock is now 31 seconds past the pairing, so the screen's sighting is due and needs the
    // writer. The same token passed at 10 seconds.
    hub.clock->advance(21s);
    EXPECT_EQ(check(screen).error().status, 503);
  }
  // The job must be let go before the join, which would otherwise wait for it forever. An empty
  // touched_from then shows that the till check that gave up stored nothing.
  release.count_down();
  writer.join();
  EXPECT_EQ(till->touched_from, "");
  ASSERT_TRUE(check("token T1:till-secret"));
  EXPECT_EQ(till->touched_from, "10.0.0.7");
  ASSERT_TRUE(check(screen));
  EXPECT_EQ(sql("SELECT last_seen_at, last_peer FROM hub_client"), "2026-03-07T09:00:31.000Z|10.0.0.7\n");
}

TEST_F(ScreenPairing, TillsAreCheckedByTheirOwnStore) {
  auto till = std::make_shared<OneTill>();
  // Replaces the fixture's till store before the first request. A till gets its own fields in the
  // session reply and the type "terminal", where a screen gets "client".
  hub.services->terminal_registry = till;
  const CurlReply session = hub.curl("GET", "/hub/session", "-H 'Authorization: token T1:till-secret'");
  EXPECT_EQ(session.body, R"({"deviceId":"dev-1","name":"Bar","terminalId":"T1","type":"terminal"})");
  EXPECT_EQ(till->touched_from, "127.0.0.1");
  EXPECT_EQ(hub.curl("GET", "/hub/session", "-H 'Authorization: token T1:wrong'").status, 401);
  const CurlReply out = hub.curl("DELETE", "/hub/session", "-H 'Authorization: token T1:till-secret'");
  EXPECT_EQ(out.body, R"({"ok":true})");
  EXPECT_TRUE(out.header("set-cookie").has_value());
  // The secret is still correct, so the reply names the removal and not bad credentials.
  till->revoked = true;
  EXPECT_THAT(hub.curl("GET", "/hub/session", "-H 'Authorization: token T1:till-secret'").body,
              HasSubstr("This till was removed from the branch master; pair it again"));
}

TEST_F(ScreenPairing, ExtensionCommandsAndStreamsReachTheirServices) {
  const CurlReply paired = pair(R"({"want_token":true,"code":")" + issue().code + R"("})");
  const std::string token(parse_json(paired.body).value().find("token")->as_string());
  const std::string auth = "-H 'Authorization: token " + token + "'";
  const CurlReply command =
      hub.curl("POST", "/hub/x/tovira_restaurant/rpc/", auth + " -H 'Content-Type: application/json' -d '{\"a\":1}'");
  const JsonValue echo = parse_json(command.body).value();
  EXPECT_EQ(echo.find("command")->as_string(), "");
  EXPECT_EQ(canonical_json(*echo.find("body")), R"({"a":1})");
  EXPECT_EQ(echo.find("caller")->find("type")->as_string(), "client");
  // curl labels this body as form data, yet the call goes through because it carries an
  // Authorization header; the same body with only a cookie is refused as cross-site in the router
  // tests. The command is the rest of the path after rpc/, slashes included, and may be empty.
  const CurlReply nested = hub.curl("POST", "/hub/x/tovira_restaurant/rpc/a/b", auth + " -d '{}'");
  EXPECT_EQ(parse_json(nested.body).value().find("command")->as_string(), "a/b");

  hub.services->stream_messages = {"id: 1.1\ndata: {}\n\n", "id: 1.2\ndata: {}\n\n"};
  // Topics are percent-decoded, split at commas and trimmed, so "a,%20b" arrives as "a" and "b".
  const CurlReply stream = hub.curl("GET", "/hub/x/tovira_restaurant/events?after=1.0&topics=a,%20b", auth);
  EXPECT_EQ(stream.status, 200);
  EXPECT_EQ(stream.body, "id: 1.1\ndata: {}\n\nid: 1.2\ndata: {}\n\n");
  EXPECT_EQ(stream.header("content-type"), "text/event-stream");
  EXPECT_EQ(stream.header("transfer-encoding"), "chunked");
  EXPECT_EQ(stream.header("cache-control"), "no-cache, no-store");
  EXPECT_EQ(stream.header("x-accel-buffering"), "no");
  // A Last-Event-ID header outranks the after parameter, so this stream resumes from 2.5 and not
  // 1.0. Without a topics parameter the subscription holds no list at all, which differs from an
  // empty one.
  hub.curl("GET", "/hub/x/tovira_restaurant/events?after=1.0", auth + " -H 'Last-Event-ID: 2.5'");
  {
    std::lock_guard lock(hub.services->mutex);
    ASSERT_EQ(hub.services->subscriptions.size(), 2u);
    EXPECT_EQ(hub.services->subscriptions[0].cursor, "1.0");
    EXPECT_EQ(hub.services->subscriptions[0].topics, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(hub.services->subscriptions[1].cursor, "2.5");
    EXPECT_EQ(hub.services->subscriptions[1].topics, std::nullopt);
  }

  // A stream that never ends is left by its client, and the stream's task hears of it.
  hub.services->stream_messages = {};
  hub.services->hold_stream = true;
  hub.curl("GET", "/hub/x/tovira_restaurant/events", auth + " --max-time 1");
  bool left = false;
  // Polls for up to about two seconds. The lock is taken after the sleep and dropped on each
  // round, so the stream's task can get it to set the flag.
  for (int attempt = 0; attempt < 100 && !left; ++attempt) {
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(hub.services->mutex);
    left = hub.services->stream_left;
  }
  EXPECT_TRUE(left);
}

TEST(HubEventStream, AClientThatStopsReadingIsEndedAndItsStreamLeaves) {
  LogCapture log;
  HubServerFixture hub(true, HubListenerLimits{.idle = 300ms});
  hub.services->terminal_registry = std::make_shared<OneTill>();
  hub.services->hold_stream = true;
  // Each message is an event-stream comment of 65540 bytes. The peer sends its request and then
  // reads nothing, so the buffers between them fill and the hub's writes stall until the 300 ms
  // idle limit ends the connection.
  hub.services->hold_message = ": " + std::string(65536, 'x') + "\n\n";
  TlsPeer peer(hub.listener->port());
  ASSERT_FALSE(
      peer.send("GET /hub/x/tovira_restaurant/events HTTP/1.1\r\nHost: hub\r\n"
                "Authorization: token T1:till-secret\r\n\r\n"));
  bool left = false;
  for (int attempt = 0; attempt < 500 && !left; ++attempt) {
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(hub.services->mutex);
    left = hub.services->stream_left;
  }
  EXPECT_TRUE(left);
  EXPECT_TRUE(logged_end(log, peer.peer_field()));
  EXPECT_TRUE(peer.ended_by_hub());
}

}  // namespace
}  // namespace pos::testing
