/*
 * Tests request routing in two ways: the parsing helpers are called directly, and whole requests
 * are sent with curl to a hub that records the method calls it dispatches. A request is matched by
 * path and HTTP method, checked for size, framing, JSON body and site of origin, and then goes to
 * the dispatcher, the screen routes or the static pages. The recorded calls are shared with the
 * server's threads, so the tests take the services' mutex before reading them.
 */
#include "pos-core/src/hub/server/router.hpp"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/hub/server/static_files.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/hub/hub_fixture.hpp"

namespace pos::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Finds the message in either error shape: inside "error" for method calls, or at the top level
// for the hub envelope. The nested one is looked for first. A body that is not JSON is marked as
// unreadable, so a failed comparison shows what arrived, and JSON without a text message comes
// back whole.
std::string message_of(const CurlReply& reply) {
  const auto body = parse_json(reply.body);
  if (!body) return "unreadable: " + reply.body;
  if (const JsonValue* error = body->find("error")) return std::string(error->find("message")->as_string());
  if (const JsonValue* message = body->find("message"); message && message->is_string()) {
    return std::string(message->as_string());
  }
  return reply.body;
}

TEST(RouterHelpers, SplitQueriesTopicsAndPrefixes) {
  // Empty parts between ampersands are skipped, and a name without = gets an empty value. A plus
  // becomes a space and %21 an exclamation mark, while the malformed %zz stays as written. The
  // byte from %FF is not valid UTF-8 and turns into the replacement character U+FFFD.
  EXPECT_EQ(parse_query_pairs("a=1&&b&c=x+y%21%zz&d=%FF"),
            (std::vector<std::pair<std::string, std::string>>{
                {"a", "1"}, {"b", ""}, {"c", "x y!%zz"}, {"d", "\xEF\xBF\xBD"}}));
  std::string many;
  for (int i = 0; i < 40; ++i) many += fmt::format("k{}=v&", i);
  // Forty pairs go in and 32 are kept; the surplus is dropped without an error.
  EXPECT_EQ(parse_query_pairs(many).size(), 32u);
  // Trimming also covers the no-break space, bytes C2 A0. A topic left blank stays in the list as
  // an empty string.
  EXPECT_EQ(split_topics(" a , ,b\xC2\xA0"), (std::vector<std::string>{"a", "", "b"}));
  HubServerConfig config;
  config.core_method_prefix = "tovira_pos_api.api.";
  config.extension_method_prefixes = {"tovira_restaurant.api."};
  config.update_check_method = "tovira_restaurant.api.update.check";
  config.update_download_method = "tovira_restaurant.api.update.download";
  // The first string is the name handed to the dispatcher and the second the short name. They are
  // equal for core methods, while an extension method keeps its full name in the first so that its
  // owner can still be told.
  EXPECT_EQ(strip_method_prefix(config, "tovira_pos_api.api.sync.push_batch"),
            (std::pair<std::string, std::string>("sync.push_batch", "sync.push_batch")));
  EXPECT_EQ(strip_method_prefix(config, "tovira_restaurant.api.print_kots"),
            (std::pair<std::string, std::string>("tovira_restaurant.api.print_kots", "print_kots")));
  EXPECT_EQ(strip_method_prefix(config, "other.api.x"), std::nullopt);
  // Takes the short name, though the configuration holds full ones, and answers 0 for the check, 1
  // for the download and 2 for neither.
  EXPECT_EQ(match_update_method(config, "update.check"), 0);
  EXPECT_EQ(match_update_method(config, "update.download"), 1);
  EXPECT_EQ(match_update_method(config, "print_kots"), 2);
}

TEST(RouterHelpers, TellsSameSiteRequests) {
  struct Case {
    HeaderList headers;
    bool strict;
    bool same_site;
  };
  // Strict mode asks for a JSON content type, compared without regard to case, spaces or
  // parameters. An empty Sec-Fetch-Site is refused, but one with a control character passes, like
  // a request without the header. Origin must match Host, port included and case ignored, and is
  // refused when there is no Host to compare.
  const Case cases[] = {
      {{}, false, true},
      {{}, true, false},
      {{{"Content-Type", " Application/JSON; charset=utf-8"}}, true, true},
      {{{"Content-Type", "application/jso"}}, true, false},
      {{{"Content-Type", "text/plain"}}, true, false},
      {{{"Sec-Fetch-Site", "same-site"}}, false, false},
      {{{"Sec-Fetch-Site", ""}}, false, false},
      {{{"Sec-Fetch-Site", "none"}}, false, true},
      {{{"Sec-Fetch-Site", "same-\x01"}}, false, true},
      {{{"Origin", "https://HUB:8456"}, {"Host", "hub:8456"}}, false, true},
      {{{"Origin", "https://other:8456"}, {"Host", "hub:8456"}}, false, false},
      {{{"Origin", "https://hub:8456"}}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_same_site_request(c.headers, c.strict), c.same_site)
        << (c.headers.empty() ? "none" : c.headers[0].first + ": " + c.headers[0].second);
  }
}

class HubRoutes : public ::testing::Test {
 protected:
  HubServerFixture hub;
  const std::string json = "-H 'Content-Type: application/json'";
};

TEST_F(HubRoutes, HandsMethodCallsToTheDispatcher) {
  const CurlReply core = hub.curl("POST", "/api/method/tovira_pos_api.api.sync.push_batch?x=1",
                                  "-H 'Authorization: token t:s' -d '{\"a\":[1]}'");
  EXPECT_EQ(core.status, 200);
  EXPECT_EQ(core.body, R"({"message":"ok"})");
  EXPECT_EQ(core.header("content-type"), "application/json");
  // The update check is the one method here that is reached by GET; the refusals in the next test
  // show other methods answering 405.
  const CurlReply update = hub.curl("GET", "/api/method/tovira_restaurant.api.update.check");
  EXPECT_EQ(update.status, 200);
  const CurlReply empty = hub.curl("POST", "/api/method/tovira_pos_api.api.device.ping");
  EXPECT_EQ(empty.status, 200);
  // Guards the call list, which the server fills on its own threads. Calls are stored in the order
  // the requests were made, since each curl finished before the next began.
  std::lock_guard lock(hub.services->mutex);
  ASSERT_EQ(hub.services->calls.size(), 3u);
  const HubMethodCall& first = hub.services->calls[0];
  EXPECT_EQ(first.method, "sync.push_batch");
  EXPECT_FALSE(first.is_get);
  EXPECT_EQ(first.authorization, "token t:s");
  EXPECT_EQ(first.host, fmt::format("127.0.0.1:{}", hub.listener->port()));
  EXPECT_EQ(first.query, (std::vector<std::pair<std::string, std::string>>{{"x", "1"}}));
  EXPECT_EQ(canonical_json(first.body), R"({"a":[1]})");
  EXPECT_EQ(first.peer_ip.to_string(), "127.0.0.1");
  EXPECT_EQ(hub.services->calls[1].method, "tovira_restaurant.api.update.check");
  EXPECT_TRUE(hub.services->calls[1].is_get);
  // A POST without a body reaches the dispatcher as an empty object, not as null.
  EXPECT_EQ(canonical_json(hub.services->calls[2].body), "{}");
}

TEST_F(HubRoutes, RefusesBadMethodsBodiesAndSizes) {
  // Replaces the dispatcher's answer by method name. The relayed replies carry statuses that
  // cannot be sent, 0 and 1000, and the second also has a control character in its content type.
  hub.services->method_answer = [](const HubMethodCall& call) -> HubMethodOutcome {
    if (call.method == "limited") return hub_error_from_erp(ErpError::rate_limited(3));
    if (call.method == "relay")
      return RelayedReply{.status = 0, .body = "raw", .content_type = "text/plain", .content_disposition = {}};
    if (call.method == "relay_bad") {
      return RelayedReply{.status = 1000, .body = "x", .content_type = "a\x01", .content_disposition = "inline"};
    }
    return JsonValue("ok");
  };
  const std::string core = "/api/method/tovira_pos_api.api.";
  const std::string too_long(65, 'a');
  struct Case {
    std::string method;
    std::string path;
    std::string options;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"POST", core + "Sync.push", "", 404, "Failed to get method for " + core + "Sync.push"},
      {"POST", "/api/method/other.api.x", "", 404, "Failed to get method for /api/method/other.api.x"},
      {"POST", core, "", 404, "Failed to get method for " + core},
      {"POST", core + too_long, "", 404, "Failed to get method for " + core + too_long},
      {"GET", core + "sync.push_batch", "", 405, "Method not allowed"},
      {"DELETE", core + "update.check", "", 405, "Method not allowed"},
      {"POST", core + "x", "-d '[]'", 417, "Request body must be a JSON object"},
      {"POST", core + "x", "-d '{bad'", 417, "Request body must be a JSON object"},
      {"POST", core + "limited", "", 429, "tovira erp is rate limiting requests"},
      {"GET", "/nowhere", "", 404, "Failed to get method for /nowhere"},
  };
  for (const Case& c : cases) {
    const CurlReply reply = hub.curl(c.method, c.path, c.options);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(message_of(reply), c.message) << c.method << " " << c.path;
  }
  // Checked outside the table because a HEAD reply has no body to read a message from.
  EXPECT_EQ(hub.curl("HEAD", core + "update.check").status, 405);
  // The back office's hint of 3 seconds comes out as 60.
  EXPECT_EQ(hub.curl("POST", core + "limited").header("retry-after"), "60");
  const CurlReply relayed = hub.curl("POST", core + "relay");
  // An unusable relayed status becomes 502 while the body is kept. Below, the broken content type
  // is left out altogether, and the valid disposition beside it still goes through.
  EXPECT_EQ(relayed.status, 502);
  EXPECT_EQ(relayed.body, "raw");
  EXPECT_EQ(relayed.header("content-type"), "text/plain");
  const CurlReply bad = hub.curl("POST", core + "relay_bad");
  EXPECT_EQ(bad.status, 502);
  EXPECT_EQ(bad.header("content-type"), std::nullopt);
  EXPECT_EQ(bad.header("content-disposition"), "inline");

  // The back office's own double encoding, read back as its clients read it.
  const CurlReply missing = hub.curl("POST", "/api/method/other.api.x");
  // Goes through a file so that the shell cannot alter the quotes and backslashes in the body.
  std::ofstream(hub.dir / "reply.json") << missing.body;
  EXPECT_EQ(run_output(fmt::format(
                "python3 -c \"import json,sys; b=json.load(open(sys.argv[1])); "
                "m=json.loads(json.loads(b['_server_messages'])[0]); print(m['indicator'], m['message'])\" '{}'",
                (hub.dir / "reply.json").string())),
            "red Failed to get method for /api/method/other.api.x\n");
}

TEST_F(HubRoutes, HoldsBodiesTo8MiBAndClosesWhatCannotBeFramed) {
  const std::string core = "/api/method/tovira_pos_api.api.x";
  // Builds an empty JSON object padded with spaces to exactly the given size. It parses at any
  // length, so a refusal can only come from the size.
  const auto body_of = [&](std::size_t size) {
    const auto path = hub.dir / fmt::format("body-{}", size);
    std::ofstream(path, std::ios::binary) << "{" << std::string(size - 2, ' ') << "}";
    return fmt::format("--data-binary '@{}'", path.string());
  };
  EXPECT_EQ(hub.curl("POST", core, body_of(kHubBodyLimit)).status, 200);
  const CurlReply large = hub.curl("POST", core, body_of(kHubBodyLimit + 1));
  EXPECT_EQ(large.status, 413);
  EXPECT_EQ(message_of(large), "Request is too large");
  // A chunked request declares no length, so the limit has to be enforced while the body is being
  // read.
  const CurlReply chunked = hub.curl("POST", core, "-H 'Transfer-Encoding: chunked' " + body_of(kHubBodyLimit + 1));
  EXPECT_EQ(chunked.status, 413);
  // A sign, a trailing letter and a number too large for 64 bits: where the body ends cannot be
  // known, so the connection is closed without a reply, which shows as status 0.
  for (const char* length : {"+5", "5a", "99999999999999999999999"}) {
    const CurlReply smuggled = hub.curl("POST", core, fmt::format("-H 'Content-Length: {}' -d hello", length));
    EXPECT_EQ(smuggled.status, 0) << length;
  }
  std::lock_guard lock(hub.services->mutex);
  // Of all these requests, just the one exactly at the limit reached the dispatcher.
  EXPECT_EQ(hub.services->calls.size(), 1u);
}

TEST_F(HubRoutes, ServesTheScreenPages) {
  std::filesystem::create_directories(hub.kds / "assets");
  std::ofstream(hub.kds / "assets" / "index-abc123.js") << "js";
  std::ofstream(hub.kds / "big.bin", std::ios::binary) << std::string(kLargestStaticFile, 'x');
  std::ofstream(hub.kds / "bigger.bin", std::ios::binary) << std::string(kLargestStaticFile + 1, 'x');
  std::ofstream(hub.dir / "secret.txt") << "secret";

  const CurlReply redirect = hub.curl("GET", "/kds");
  EXPECT_EQ(redirect.status, 308);
  EXPECT_EQ(redirect.header("location"), "/kds/");
  const CurlReply index = hub.curl("GET", "/kds/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<html>kds</html>");
  // Compares the whole list of header names in order, so adding or moving a header on static pages
  // breaks this test.
  EXPECT_THAT(index.header_names(), ElementsAre("content-type", "content-length", "cache-control",
                                                "x-content-type-options", "referrer-policy", "x-frame-options"));
  EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(index.header("cache-control"), "no-cache");
  EXPECT_EQ(index.header("x-frame-options"), "DENY");
  const CurlReply script = hub.curl("GET", "/kds/assets/index-abc123.js");
  EXPECT_EQ(script.header("content-type"), "text/javascript; charset=utf-8");
  // Files under assets may be cached for an hour, whereas the index must be checked again on each
  // load.
  EXPECT_EQ(script.header("cache-control"), "public, max-age=3600");
  const CurlReply head = hub.curl("HEAD", "/kds/index.html");
  EXPECT_EQ(head.status, 200);
  // The length of "<html>kds</html>", sent although a HEAD reply carries no body.
  EXPECT_EQ(head.header("content-length"), "16");
  EXPECT_TRUE(head.body.ends_with("x-frame-options: DENY\r\n\r\n"));  // headers only
  EXPECT_EQ(message_of(hub.curl("POST", "/kds/index.html")), "Failed to get method for /kds/index.html");
  // Encoded slashes and dots, a dot file, a backslash, a colon, a NUL, a directory and a file one
  // byte over the limit get the same answer, so the reply does not tell which rule refused the
  // path.
  for (const char* path : {"/kds/..%2F..%2Fsecret.txt", "/kds/%2e%2e/x", "/kds/.env", "/kds/a%5Cb.js", "/kds/c:x",
                           "/kds/a%00b", "/kds/assets", "/kds/bigger.bin"}) {
    const CurlReply refused = hub.curl("GET", path);
    EXPECT_EQ(refused.status, 404) << path;
    EXPECT_EQ(message_of(refused), "File not found") << path;
  }
  EXPECT_EQ(hub.curl("GET", "/kds/big.bin").body.size(), kLargestStaticFile);
}

TEST_F(HubRoutes, RefusesCrossSiteScreenRequests) {
  const std::string origin = fmt::format("https://127.0.0.1:{}", hub.listener->port());
  const std::string body = "-d '{\"code\":\"123456\"}'";
  // The last case passes the site check and fails afterwards with 417, because no pairing code was
  // ever issued. The first is refused because curl labels the body as form data by default.
  const std::pair<std::string, int> cases[] = {
      {body, 403},
      {json + " -H 'Origin: https://evil.example' " + body, 403},
      {json + " -H 'Sec-Fetch-Site: same-site' " + body, 403},
      {json + " -H 'Origin: " + origin + "' " + body, 417},
  };
  for (const auto& [options, status] : cases) {
    const CurlReply reply = hub.curl("POST", "/hub/session", options);
    EXPECT_EQ(reply.status, status) << options;
    if (status == 403) {
      EXPECT_EQ(reply.body, R"({"code":"permission","message":"Cross-site request refused","retryable":false})");
    }
  }
  // A made-up cookie would earn a 401 if it were looked up; the 403 shows that the site check
  // comes first.
  EXPECT_EQ(hub.curl("POST", "/hub/x/tovira_restaurant/rpc/go", "-H 'Cookie: hub_client=a:b' -d '{}'").status, 403);
  EXPECT_EQ(
      hub.curl("GET", "/hub/session").body,
      R"({"code":"auth","message":"This till's branch credentials are not valid; pair it again","retryable":false})");
  EXPECT_EQ(hub.curl("PUT", "/hub/session").status, 405);
  EXPECT_EQ(hub.curl("POST", "/hub/x/tovira_restaurant/events").status, 405);
  EXPECT_EQ(hub.curl("GET", "/hub/x/tovira_restaurant/rpc/go").status, 405);
  // A trailing slash makes this a different path, so it is an unknown route with 404 and not a
  // wrong method with 405.
  EXPECT_EQ(message_of(hub.curl("GET", "/hub/x/tovira_restaurant/events/")),
            "Failed to get method for /hub/x/tovira_restaurant/events/");
  EXPECT_EQ(message_of(hub.curl("GET", "/hub/x/tovira_restaurant")),
            "Failed to get method for /hub/x/tovira_restaurant");
}

TEST(HubRoutesWithoutScreens, LeaveTheClientRoutesToTheStaticPages) {
  // With false the screen routes are not set up, so even /hub/session ends at the general 404
  // instead of the 401 that a hub with screens gives.
  HubServerFixture hub(false);
  const CurlReply reply = hub.curl("GET", "/hub/session");
  EXPECT_EQ(reply.status, 404);
  EXPECT_THAT(reply.body, HasSubstr("Failed to get method for /hub/session"));
}

}  // namespace
}  // namespace pos::testing
