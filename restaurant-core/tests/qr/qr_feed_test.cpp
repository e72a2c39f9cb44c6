/*
 * Runs HttpQrFeedSource against a local HTTPS server with scripted replies, and checks the request
 * it sends, the part of the answer it hands back, the size limit and the errors. A test sets the
 * next reply with site.on, calls fetch, then looks at the result or at site.requests(). Failures
 * fall into two codes: server when a full answer is unusable, offline when the exchange itself
 * breaks.
 */
#include "restaurant-core/src/qr/qr_feed.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace restaurant {
namespace {

using pos::testing::ScriptedReply;

// The last three characters have a meaning of their own in a query, so a key sent without escaping
// would not match the expected targets.
constexpr std::string_view kKey = "wk-S3cr3t+/=";
constexpr std::string_view kPath = "/api/method/tovira_restaurant.api.qr.device_feed";

// A JSON body of exactly `size` bytes.
std::string body_of(std::size_t size) {
  // The empty frame is 14 bytes long, so size must be at least 14: the subtraction is unsigned and
  // would wrap below that.
  const std::string frame = R"({"message":""})";
  return R"({"message":")" + std::string(size - frame.size(), 'x') + R"("})";
}

class QrFeedFetchTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the certificate needs the folder,
  // and the server and the feed need the certificate.
  pos::testing::TempDir dir;
  pos::testing::TestCertificate certificate = pos::testing::TestCertificate::make(dir.path());
  pos::testing::TestHttpsServer site{certificate};
  std::shared_ptr<HttpQrFeedSource> feed =
      HttpQrFeedSource::open(pos::TlsConfig{.ca_file = certificate.cert_file}).value();

  // Without a base, the server's address gets two extra slashes; the targets checked below hold
  // just when fetch_qr_feed drops them before adding the method path.
  Result<pos::JsonValue> fetch(std::optional<std::int64_t> version = std::nullopt, std::string base = "") {
    return feed->fetch_qr_feed(base.empty() ? site.base_url() + "//" : base, kDefaultQrFeedMethod, kKey, version);
  }
};

TEST_F(QrFeedFetchTest, SendsTheKeyAlwaysAndTheVersionOnlyOnceKnown) {
  site.on(std::string(kPath), ScriptedReply::json(200, R"({"message":{"ok":true,"v":3}})"));
  EXPECT_EQ(pos::write_json(fetch().value()), R"({"ok":true,"v":3})");
  // Version 0 is a known version and goes out as v=0; an unset one leaves the parameter out.
  EXPECT_TRUE(fetch(0).has_value());
  EXPECT_TRUE(fetch(42).has_value());
  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, std::string(kPath) + "?k=wk-S3cr3t%2B%2F%3D");
  EXPECT_EQ(requests[1].query, "k=wk-S3cr3t%2B%2F%3D&v=0");
  EXPECT_EQ(requests[2].query, "k=wk-S3cr3t%2B%2F%3D&v=42");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);
}

TEST_F(QrFeedFetchTest, AnswersTheMessageOrTheWholeValue) {
  // A message is unwrapped just from an object at the top level, so the array comes back whole
  // although it holds one. A null message counts as present and yields null.
  const struct {
    std::string body;
    std::string answer;
  } cases[] = {
      {R"([1,{"message":2}])", R"([1,{"message":2}])"},
      {R"("plain")", R"("plain")"},
      {R"({"ok":false})", R"({"ok":false})"},
      {R"({"message":null})", "null"},
  };
  for (const auto& c : cases) {
    site.on(std::string(kPath), ScriptedReply::json(200, c.body));
    const auto answer = fetch();
    ASSERT_TRUE(answer) << c.body << ": " << answer.error().message;
    EXPECT_EQ(pos::write_json(*answer), c.answer) << c.body;
  }
}

TEST_F(QrFeedFetchTest, HoldsTheAnswerTo2MiB) {
  site.on(std::string(kPath), ScriptedReply::json(200, body_of(kMaxQrFeedBytes)));
  const auto whole = fetch();
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->as_string().size(), kMaxQrFeedBytes - 14);

  // One byte over the limit tests the edge, and 40 MiB a body far beyond it; both must give the
  // same error.
  for (const std::size_t size : {kMaxQrFeedBytes + 1, std::size_t{40} << 20}) {
    site.on(std::string(kPath), ScriptedReply::json(200, body_of(size)));
    EXPECT_EQ(fetch(), std::unexpected(RestaurantError(ErrorCode::server, "QR feed answer too large"))) << size;
  }
}

TEST_F(QrFeedFetchTest, FailsWithoutNamingTheAddressOrTheKey) {
  // Capturing starts before the first fetch, so the log lines of each request below are searched
  // at the end.
  const pos::testing::LogCapture logs;
  site.on(std::string(kPath), ScriptedReply::json(500, R"({"exc":"boom"})"));
  EXPECT_EQ(fetch(), std::unexpected(RestaurantError(ErrorCode::server, "QR feed answered 500")));
  site.on(std::string(kPath), ScriptedReply{302, {{"Location", site.base_url() + "/elsewhere"}}, ""});
  EXPECT_EQ(fetch(), std::unexpected(RestaurantError(ErrorCode::server, "QR feed answered 302")));
  // 204 is a success status, but its empty body is no JSON, so the failure comes from reading the
  // answer and not from the status.
  site.on(std::string(kPath), ScriptedReply{204, {}, ""});
  const auto empty = fetch();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, ErrorCode::server);
  EXPECT_TRUE(empty.error().message.starts_with("QR feed: ")) << empty.error().message;
  site.on(std::string(kPath), ScriptedReply::cut_body(R"({"message":)"));
  const auto cut = fetch();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().code, ErrorCode::offline);
  EXPECT_EQ(site.requests().size(), 4u) << "the redirect was not followed";

  // Nobody listens there any more, and plain http is refused outright.
  const std::string closed = [&] {
    // The server is destroyed as the lambda returns, which leaves an address whose port is closed.
    const pos::testing::TestHttpsServer gone(certificate);
    return gone.base_url();
  }();
  std::vector<std::string> texts{cut.error().message};
  for (const std::string& base : {closed, std::string("http://127.0.0.1:9")}) {
    const auto failed = fetch(std::nullopt, base);
    ASSERT_FALSE(failed) << base;
    EXPECT_EQ(failed.error().code, ErrorCode::offline) << base;
    texts.push_back(failed.error().message);
  }
  for (const std::string& line : logs.lines()) texts.push_back(line);
  for (const std::string& text : texts) {
    // The first eight characters of the key need no escaping, so this search finds the plain and
    // the percent-encoded form alike.
    EXPECT_EQ(text.find(kKey.substr(0, 8)), std::string::npos) << text;
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
    EXPECT_EQ(text.find("/api/method/"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace restaurant
