/*
 * Drives the ERP client over real HTTPS against a scripted local server. A test sets the reply for
 * a path, makes a call through a client built by the connector, then checks the result and often
 * the requests the server recorded. Together the tests fix what goes over the wire, how each kind
 * of answer becomes a value or an error, and which failures count as offline or timed out. They
 * also hold the client to keeping the key and secret out of logs and error texts.
 */
#include "pos-core/src/erp/client.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;

// Distinctive strings, so that finding one in a log line or error text means a leak and not a
// chance match.
constexpr std::string_view kKey = "k3y-1a2b3c";
constexpr std::string_view kSecret = "s3cr3t-9z8y7x";
// The path "device.ping" ends up at once the default prefix is added; replies are registered under
// the full path, while calls use the short name.
constexpr std::string_view kPing = "/api/method/tovira_pos_api.api.device.ping";

// Throws on malformed text, so a mistyped literal fails the test instead of comparing as some
// other value.
JsonValue json(std::string_view text) { return parse_json(text).value(); }

MethodPrefixes restaurant_prefixes() {
  return {.default_prefix = "tovira_pos_api.api.", .further = {"tovira_restaurant.api."}};
}

// A port on loopback that nothing listens on.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind lets the system pick a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Passed to getsockname as the buffer's size and overwritten with the length of the address.
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The port is stored in network byte order; callers put it into a URL as a plain number.
  return ntohs(address.sin_port);
}

// Member order matters: the certificate is written into `dir` and the server is built from the
// certificate. Destruction runs in reverse, so the server goes before the files it was made from.
class ErpClientTest : public ::testing::Test {
 protected:
  // Names the test certificate as the CA file, without which the handshake with the local server
  // fails.
  ErpConnector connector(ErpHttpOptions options = {}) const {
    return ErpConnector(restaurant_prefixes(), TlsConfig{.ca_file = certificate.cert_file}, options);
  }
  // Building a client contacts nobody, as the closed-port test shows by getting one for a dead
  // port; value() throws only if the URL or the keys are refused.
  ErpClient signed_in(ErpHttpOptions options = {}) const {
    return connector(options).connect(server.base_url(), kKey, kSecret).value();
  }

  testing::TempDir dir;
  testing::TestCertificate certificate = testing::TestCertificate::make(dir.path());
  testing::TestHttpsServer server{certificate};
};

TEST_F(ErpClientTest, CallPostsSortedJsonWithTheTokenAndReturnsTheEnvelopeMessage) {
  server.on(std::string(kPing), ScriptedReply::json(200, R"({"message":{"ok":true}})"));
  // The keys are given as z, a and must arrive as a, z, so the body does not depend on the order
  // in which a caller fills the object.
  const auto result = signed_in().call("device.ping", json(R"({"z":1,"a":"x"})"));
  ASSERT_TRUE(result) << erp_error_text(result.error());
  EXPECT_EQ(*result, json(R"({"ok":true})"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, kPing);
  EXPECT_EQ(request.header("Authorization"), fmt::format("token {}:{}", kKey, kSecret));
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // Spelled out in full, version included, so a change to what the client sends has to be made
  // here too.
  EXPECT_EQ(request.header("User-Agent"), "ToviraPOS/0.10.0");
  EXPECT_EQ(request.body, R"({"a":"x","z":1})");
}

TEST_F(ErpClientTest, MethodsAreQualifiedOnTheWire) {
  // An empty object is a successful answer without a message, enough for a test that looks only at
  // the paths.
  server.on("/api/method/tovira_restaurant.api.settings", ScriptedReply::json(200, "{}"));
  server.on("/api/method/tovira_pos_api.api.auth.login", ScriptedReply::json(200, "{}"));
  const auto client = connector().connect_anonymous(server.base_url()).value();
  ASSERT_TRUE(client.call("tovira_restaurant.api.settings", JsonValue::object()));
  ASSERT_TRUE(client.call("auth.login", JsonValue::object()));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/method/tovira_restaurant.api.settings");
  EXPECT_EQ(requests[1].path, "/api/method/tovira_pos_api.api.auth.login");
  EXPECT_FALSE(requests[1].header("Authorization"));  // anonymous
}

// A further prefix leaves the method as it is. The default prefix is not recognised when already
// present: "tovira_pos_api.api.auth.login" gets it a second time, so callers pass the short name.
// With no further prefixes, the restaurant method is prefixed like the others.
TEST(QualifyMethod, AddsTheDefaultPrefixUnlessAFurtherOneLeads) {
  const MethodPrefixes restaurant = restaurant_prefixes();
  const MethodPrefixes core_only{};
  const struct {
    const MethodPrefixes& prefixes;
    std::string_view method;
    std::string_view path;
  } cases[] = {
      {restaurant, "auth.login", "tovira_pos_api.api.auth.login"},
      {restaurant, "sync.push_batch", "tovira_pos_api.api.sync.push_batch"},
      {restaurant, "tovira_restaurant.api.settings", "tovira_restaurant.api.settings"},
      {restaurant, "tovira_pos_api.api.auth.login", "tovira_pos_api.api.tovira_pos_api.api.auth.login"},
      {core_only, "tovira_restaurant.api.settings", "tovira_pos_api.api.tovira_restaurant.api.settings"},
  };
  for (const auto& c : cases) EXPECT_EQ(qualify_method(c.prefixes, c.method), c.path) << c.method;
}

TEST(FindMethodPath, GivesTheFirstPosition) {
  EXPECT_EQ(find_method_path("https://erp.example.com/api/method/x.y"), 23u);
  EXPECT_EQ(find_method_path("/api/method/a/api/method/b"), 0u);
  EXPECT_EQ(find_method_path("https://erp.example.com/api/resource/Item"), std::nullopt);
  EXPECT_EQ(find_method_path(""), std::nullopt);
}

TEST_F(ErpClientTest, SuccessfulAnswers) {
  // An object yields its "message", or null when it has none, even if it carries "data". Any other
  // JSON, such as an array or a number, comes back whole. HTML and an empty 204 body are decode
  // errors despite their success status.
  const struct {
    ScriptedReply reply;
    std::optional<std::string_view> result;  // none: decode "response is not JSON"
  } cases[] = {
      {ScriptedReply::json(200, R"({"message":[1,2],"docs":3})"), "[1,2]"},
      {ScriptedReply::json(201, R"({"data":1})"), "null"},
      {ScriptedReply::json(200, R"([{"a":1}])"), R"([{"a":1}])"},
      {ScriptedReply::json(200, "7"), "7"},
      {ScriptedReply::html(200, "<html><body>Login</body></html>"), std::nullopt},
      {ScriptedReply::json(204, ""), std::nullopt},
  };
  const auto client = signed_in();
  for (const auto& c : cases) {
    // Replaces the reply of the case before, so one client serves the whole table.
    server.on(std::string(kPing), c.reply);
    const auto result = client.call("device.ping", JsonValue::object());
    if (c.result) {
      ASSERT_TRUE(result) << c.reply.body << ": " << erp_error_text(result.error());
      EXPECT_EQ(*result, json(*c.result)) << c.reply.body;
    } else {
      ASSERT_FALSE(result) << c.reply.body;
      EXPECT_EQ(result.error(), ErpError::decode("response is not JSON")) << c.reply.body;
    }
  }
}

TEST_F(ErpClientTest, RefusalsByStatusWithAReadableDetail) {
  // The messages are JSON inside JSON: the field is a string holding an array, whose element is
  // again a string holding an object. Both layers have to be parsed to reach the text, and its
  // tags are then stripped.
  const std::string tagged_messages = R"({"exc_type":"ValidationError","_server_messages":)"
                                      R"("[\"{\\\"message\\\": \\\"<b>Stock</b> is short\\\"}\"]"})";
  // One element of each shape. The object gives "First", the plain string loses its tags, the
  // number and the empty string are dropped, and the encoded object without a message stays as its
  // own text. What remains is joined with "; ".
  const std::string mixed_messages =
      R"({"_server_messages":)"
      R"("[{\"message\":\"First\"},\"plain <i>text</i>\",5,\"{\\\"title\\\":1}\",\"\"]"})";
  // Only the last line of the traceback is used. The exception's class name is cut at the first
  // colon, so the one in "Customer: X" survives, and the trailing line break goes.
  const std::string traceback = R"({"exception":"Traceback (most recent call last):\n  File \"app.py\", line 3\n)"
                                R"(frappe.exceptions.LinkValidationError: Could not find Customer: X\r\n"})";
  // A server failure keeps the type it was sent with.
  const auto typed = [](ErpError error, std::string type) {
    // Errors compare by type as well as by text, so the expected value needs the type set.
    error.exception_type = std::move(type);
    return error;
  };
  // The status picks the kind of error, with two exceptions: a 403 whose JSON asks for a new key
  // is rekey_required, though the same word in HTML is not, and a 404 with an exception type other
  // than DoesNotExistError is a frappe error. The detail is the message if any text is left once
  // tags are removed, then the exception type, then the status's standard phrase, and "error" for
  // a status such as 599 that has none. A 429 drops its message altogether.
  const struct {
    ScriptedReply reply;
    ErpError error;
  } cases[] = {
      {ScriptedReply::json(417, tagged_messages), ErpError::frappe("Stock is short", "ValidationError", 417)},
      {ScriptedReply::json(417, mixed_messages),
       ErpError::frappe(R"(First; plain text; {"title":1})", std::nullopt, 417)},
      {ScriptedReply::json(500, traceback), ErpError::server(500, "Could not find Customer: X")},
      {ScriptedReply::json(500, R"({"message":"<p></p>","exc_type":"ImportError"})"),
       typed(ErpError::server(500, "ImportError"), "ImportError")},
      {ScriptedReply::json(500, R"({"message":"","exception":"ignored"})"),
       ErpError::server(500, "Internal Server Error")},
      {ScriptedReply::json(404, R"({"exc_type":"ValidationError","message":"No such item"})"),
       ErpError::frappe("No such item", "ValidationError", 404)},
      {ScriptedReply::html(404, "<html><h1>Page missing</h1></html>"), ErpError::not_found("Not Found")},
      {ScriptedReply::json(404, R"({"exc_type":"DoesNotExistError"})"), ErpError::not_found("DoesNotExistError")},
      {ScriptedReply::json(403, R"({"error":{"code":"rekey_required"}})"), ErpError::rekey_required()},
      {ScriptedReply::json(403, R"({"exc_type":"RekeyRequiredError"})"), ErpError::rekey_required()},
      {ScriptedReply::json(403, R"({"error":{"code":"other"},"message":"Not permitted"})"),
       ErpError::auth(403, "Not permitted")},
      {ScriptedReply::html(403, "<b>rekey_required</b>"), ErpError::auth(403, "Forbidden")},
      {ScriptedReply::html(401, "<html>sign in</html>"), ErpError::auth(401, "Unauthorized")},
      {ScriptedReply::json(400, "{}"), ErpError::frappe("Bad Request", std::nullopt, 400)},
      {ScriptedReply::json(409, R"({"exc_type":"TimestampMismatchError"})"),
       ErpError::frappe("TimestampMismatchError", "TimestampMismatchError", 409)},
      {ScriptedReply::json(502, "[1]"), ErpError::server(502, "Bad Gateway")},
      {ScriptedReply::json(599, "{}"), ErpError::server(599, "error")},
      {ScriptedReply::json(429, R"({"message":"slow down"})"), ErpError::rate_limited(std::nullopt)},
  };
  const auto client = signed_in();
  for (const auto& c : cases) {
    server.on(std::string(kPing), c.reply);
    const auto result = client.call("device.ping", JsonValue::object());
    ASSERT_FALSE(result) << c.reply.status << " " << c.reply.body;
    EXPECT_EQ(result.error(), c.error) << c.reply.status << " " << c.reply.body << " -> "
                                       << erp_error_text(result.error());
  }
}

// Spaces around the number and a single leading plus are accepted. The largest 64-bit value is
// read in full, and one more gives no value instead of wrapping to 0. Dates, signs alone,
// negatives and fractions give none either.
TEST_F(ErpClientTest, RetryAfterCountsOnlyWholeSeconds) {
  const struct {
    std::optional<std::string> header;
    std::optional<std::uint64_t> seconds;
  } cases[] = {
      {"120", 120},
      {" 7 ", 7},
      {"+30", 30},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"1.5", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  const auto client = signed_in();
  for (const auto& c : cases) {
    auto reply = ScriptedReply::json(429, "{}");
    // The last case sends no such header at all.
    if (c.header) reply.headers.emplace_back("Retry-After", *c.header);
    server.on(std::string(kPing), reply);
    const auto result = client.call("device.ping", JsonValue::object());
    ASSERT_FALSE(result);
    // An unreadable delay loses only the number; the error is still rate_limited.
    EXPECT_EQ(result.error(), ErpError::rate_limited(c.seconds)) << c.header.value_or("(none)");
  }
}

TEST_F(ErpClientTest, ARedirectIsNotFollowed) {
  server.on(std::string(kPing), ScriptedReply{302, {{"Location", server.base_url() + "/elsewhere"}}, ""});
  // Answers successfully, so following the redirect would show up as a result.
  server.on("/elsewhere", ScriptedReply::json(200, R"({"message":"followed"})"));
  const auto result = signed_in().call("device.ping", JsonValue::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErpError::frappe("Found", std::nullopt, 302));
  const auto requests = server.requests();
  // A single request means the token was not sent on to the redirect's target either.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kPing);
}

TEST_F(ErpClientTest, AStalledAnswerTimesOut) {
  server.on(std::string(kPing), ScriptedReply::stall());
  // The server never completes its answer, so the limit alone ends the call; 200 ms keeps the test
  // short.
  const auto result = signed_in({.total_timeout = 200ms}).call("device.ping", JsonValue::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErpError::timeout());
}

TEST_F(ErpClientTest, PushBatchHasItsOwnLongerTimeLimit) {
  // 400 ms lies between the two limits set below: past the general 100 ms, well within the 30 s
  // for push_batch. Both methods share this handler, so only the limit can make their outcomes
  // differ.
  const auto slow = [](const testing::RecordedRequest&) {
    std::this_thread::sleep_for(400ms);
    return ScriptedReply::json(200, R"({"message":"done"})");
  };
  server.on("/api/method/tovira_pos_api.api.sync.push_batch", slow);
  server.on("/api/method/tovira_pos_api.api.sync.pull", slow);
  const auto client = signed_in({.total_timeout = 100ms, .push_batch_timeout = 30s});
  EXPECT_EQ(client.call("sync.push_batch", JsonValue::object()), JsonValue("done"));
  EXPECT_EQ(client.call("sync.pull", JsonValue::object()), std::unexpected(ErpError::timeout()));
}

TEST_F(ErpClientTest, ARefusedConnectionIsOfflineWithoutAddressOrMethod) {
  const auto port = closed_port();
  const auto client = connector().connect(fmt::format("https://127.0.0.1:{}", port), kKey, kSecret).value();
  const auto result = client.call("device.ping", JsonValue::object());
  ASSERT_FALSE(result);
  // Only the kind is compared, since the rest of the text depends on the reason the transport
  // gives.
  EXPECT_EQ(result.error().kind, ErpErrorKind::offline);
  const auto text = erp_error_text(result.error());
  EXPECT_TRUE(text.starts_with("server unreachable: ")) << text;
  // HTTP libraries tend to put the URL into their error messages, so each part of it is looked
  // for, along with the credentials.
  for (const auto& leak : {std::string("127.0.0.1"), std::to_string(port), std::string("device.ping"),
                           std::string("/api/method/"), std::string(kKey), std::string(kSecret)}) {
    EXPECT_EQ(text.find(leak), std::string::npos) << text << " shows " << leak;
  }
}

TEST_F(ErpClientTest, TransportFailuresAreOffline) {
  // The body breaks off before its end. That is a failed transfer, hence offline, and not a decode
  // error about the JSON fragment that did arrive.
  server.on(std::string(kPing), ScriptedReply::cut_body(R"({"message":)"));
  const auto cut = signed_in().call("device.ping", JsonValue::object());
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, ErpErrorKind::offline) << erp_error_text(cut.error());

  // Without the test's CA file the certificate is checked against the system's roots.
  const ErpConnector untrusting(restaurant_prefixes());
  const auto untrusted =
      untrusting.connect(server.base_url(), kKey, kSecret).value().call("device.ping", JsonValue::object());
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, ErpErrorKind::offline) << erp_error_text(untrusted.error());
  EXPECT_EQ(server.requests().size(), 1u);  // the untrusted link sent nothing
}

// A line break, a DEL, a non-ASCII letter and a NUL are each refused before any request is made.
// The last needs the explicit length, as a string built from the bare literal would end before the
// NUL.
TEST_F(ErpClientTest, KeysThatCannotTravelInAHeaderAreRefused) {
  const auto c = connector();
  for (const auto& [key, secret] : std::vector<std::pair<std::string, std::string>>{
           {"a\nb", "s"}, {"k", "s\x7f"}, {"k", "caf\xc3\xa9"}, {std::string("k\0", 2), "s"}}) {
    EXPECT_EQ(c.connect(server.base_url(), key, secret).error(),
              ErpError::decode("API key contains invalid characters"));
    // The lower-level client makes the same check but words it for a token, as it is handed the
    // pair directly.
    EXPECT_EQ(ErpHttpClient::with_token(server.base_url(), std::pair{key, secret}, std::nullopt).error(),
              ErpError::decode("token contains invalid characters"));
  }
  // Tabs and spaces are allowed inside a header value, so they pass.
  EXPECT_TRUE(c.connect(server.base_url(), "k\tey", "s e c"));
}

TEST_F(ErpClientTest, ABadServerUrlBuildsNothing) {
  // The scheme is checked while the client is being built, so a plain http address yields no
  // client that could send the key unencrypted.
  EXPECT_EQ(connector().connect("http://erp.example.com", kKey, kSecret).error(),
            ErpError::decode("Server URL must start with https://"));
  EXPECT_EQ(ErpHttpClient::build("https://u@erp.example.com", std::nullopt, std::nullopt).error(),
            ErpError::decode("Server URL must not contain credentials"));
}

TEST_F(ErpClientTest, NeitherLogsNorErrorTextsShowTheKeyOrSecret) {
  // Started before the client is made, so that anything logged while building it is captured too.
  testing::LogCapture log;
  std::vector<std::string> texts;
  const auto client = signed_in();
  server.on(std::string(kPing), ScriptedReply::json(200, R"({"message":1})"));
  ASSERT_TRUE(client.call("device.ping", JsonValue::object()));
  // One reply for each path to an error text: auth, frappe, server and a broken transfer. The
  // refused connection after the loop adds the case where no server answers.
  for (const auto& reply : {ScriptedReply::json(401, "{}"), ScriptedReply::json(417, "{}"),
                            ScriptedReply::json(500, "{}"), ScriptedReply::cut_body("{")}) {
    server.on(std::string(kPing), reply);
    texts.push_back(erp_error_text(client.call("device.ping", JsonValue::object()).error()));
  }
  texts.push_back(erp_error_text(
      connector().connect(fmt::format("https://127.0.0.1:{}", closed_port()), kKey, kSecret)->call("x", {}).error()));
  // No reply is registered for this path, so the server answers 404; a raw get still counts that
  // as an answer.
  ASSERT_TRUE(client.get_raw("files.get"));

  const auto lines = log.lines();
  // Proves that the capture works and that calls are logged by short method name and status.
  // Without it, the search for leaks below could pass on an empty log.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "debug erp call method=device.ping status=200"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "debug erp raw get method=files.get status=404"), lines.end());
  std::vector<std::string> all = lines;
  all.insert(all.end(), texts.begin(), texts.end());
  for (const auto& line : all) {
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
  }
}

TEST_F(ErpClientTest, GetRawSendsTheQueryAndReturnsTheAnswerAsItCame) {
  // The length is given because of the NUL inside; the literal alone would stop after four bytes.
  // The NUL and the 0xff also show that the body is not treated as text.
  const std::string bytes("PK\x03\x04\0\xff", 6);
  server.on(
      "/api/method/tovira_pos_api.api.files.download",
      ScriptedReply{
          404, {{"Content-Type", "application/zip"}, {"Content-Disposition", "attachment; filename=a.zip"}}, bytes});
  // Covers the form encoding: a space becomes +, the & and = inside a value become %26 and %3D,
  // the two UTF-8 bytes of the accented letter become %C3%A9, and an empty value keeps its equals
  // sign.
  const std::vector<QueryPair> query = {{"file name", "a b&c=d"}, {"n", "caf\xc3\xa9"}, {"e", ""}};
  const auto answer = signed_in().get_raw("files.download", query);
  ASSERT_TRUE(answer) << erp_error_text(answer.error());
  // The 404 is handed over with its headers and body, where call would turn it into an error.
  EXPECT_EQ(*answer, (RawAnswer{404, "application/zip", "attachment; filename=a.zip", bytes}));

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/api/method/tovira_pos_api.api.files.download?file+name=a+b%26c%3Dd&n=caf%C3%A9&e=");
  EXPECT_EQ(request.header("Authorization"), fmt::format("token {}:{}", kKey, kSecret));
  // Accept and Content-Type belong to the JSON calls; a raw get has no body and asks for no
  // particular format.
  EXPECT_FALSE(request.header("Accept"));
  EXPECT_FALSE(request.header("Content-Type"));
  EXPECT_EQ(request.body, "");
}

TEST_F(ErpClientTest, GetRawLeavesOutHeadersThatAreNotVisibleText) {
  server.on("/api/method/tovira_pos_api.api.files.download",
            ScriptedReply{200, {{"Content-Type", "text/plain; name=caf\xc3\xa9"}}, "x"});
  const auto answer = signed_in().get_raw("files.download");
  ASSERT_TRUE(answer);
  // The non-ASCII byte makes the value unreadable as visible text, so the header is reported as
  // absent and the answer itself still succeeds. A header that was never sent looks the same, as
  // the next check shows.
  EXPECT_EQ(answer->content_type, std::nullopt);
  EXPECT_EQ(answer->content_disposition, std::nullopt);
}

TEST_F(ErpClientTest, ConnectionsAreReusedAcrossCallsAndThreads) {
  server.on(std::string(kPing), ScriptedReply::json(200, R"({"message":"pong"})"));
  const auto client = signed_in();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(client.call("device.ping", JsonValue::object()), JsonValue("pong"));
  // Calls made one after another share a single connection, and with it a single TLS handshake.
  EXPECT_EQ(server.connections(), 1u);

  std::vector<std::jthread> threads;
  // Atomic because all six threads add to it.
  std::atomic<int> answered{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      // has_value() adds 1 for each success, so 6 threads of 10 calls must reach 60. The client is
      // shared by reference, not copied for each thread.
      for (int i = 0; i < 10; ++i) answered += client.call("device.ping", JsonValue::object()).has_value();
    });
  }
  // Destroying a jthread joins it, so all calls are finished before the total is read.
  threads.clear();
  EXPECT_EQ(answered.load(), 60);
}

}  // namespace
}  // namespace pos
