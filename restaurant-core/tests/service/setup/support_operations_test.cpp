/*
 * Checks how a change to the outlet settings is sent to the server and how its answer is turned
 * into a value or an error. The first test feeds statuses and bodies straight to the function that
 * reads an answer. The others post through a scripted HTTPS server, so they also cover the
 * address, the headers, redirects, a lost connection and what reaches the log. Both ways end in
 * the same errors, because a posted request has its answer read by the same rules.
 */
#include "restaurant-core/src/service/setup/support_operations.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace restaurant {
namespace {

using pos::testing::ScriptedReply;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;

// A success gives the `message` member, or null when there is none, even if the body is an array.
// Otherwise the status picks the kind of error: 401 and 403 are permission, 503 is offline, 500 is
// a server error and the other refusals listed are validation.
TEST(ServerChangeError, ReadsTheAnswerByStatus) {
  struct Case {
    std::uint16_t status;
    std::string_view body;
    std::optional<ErrorCode> code;  // none: a value
    std::string_view expected;      // the message, or the value as JSON
  };
  // The text is taken from `_server_messages` before `message`. That member is a JSON array
  // written as text, whose entries may be JSON again or plain words; tags are stripped, blank
  // entries dropped and the rest joined with "; ". An exception loses its class name up to the
  // colon, and one without a colon is kept whole. If no words are left, a fixed sentence for the
  // status is used, and a 503 uses its own even when the server sent some.
  const Case cases[] = {
      {200, R"({"message":{"saved":true}})", std::nullopt, R"({"saved":true})"},
      {200, R"({"other":1})", std::nullopt, "null"},
      {204, "[]", std::nullopt, "null"},
      {503, R"({"message":"down for upkeep"})", ErrorCode::offline,
       "Needs internet: outlet settings are changed on the server, which cannot be reached now"},
      {417,
       R"({"_server_messages":"[\"{\\\"message\\\": \\\"<b>Table</b> is taken\\\"}\", \"plain words\", \"  \"]",)"
       R"("message":"ignored"})",
       ErrorCode::validation, "Table is taken; plain words"},
      {403, "{}", ErrorCode::permission, "The server refused: not permitted"},
      {401, R"({"message":" <p>Log in again</p> "})", ErrorCode::permission, "Log in again"},
      {500, R"({"exception":"frappe.exceptions.ValidationError: the <i>menu</i> is locked"})", ErrorCode::server,
       "the menu is locked"},
      {500, R"({"_server_messages":"[]"})", ErrorCode::server, "The server could not make the change; try again"},
      {404, R"({"exception":"no class here"})", ErrorCode::validation, "no class here"},
      {409, "null", ErrorCode::validation, "The server refused the change"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto body = pos::parse_json(c.body);
    ASSERT_TRUE(body);
    const auto answer = server_change_error(c.status, *body);
    // A case without a code expects a value, compared as JSON text, so a missing message shows up
    // as "null".
    if (!c.code) {
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_EQ(pos::write_json(*answer), c.expected);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), RestaurantError(*c.code, c.expected));
    }
  }
}

constexpr std::string_view kMethod = "tovira_restaurant.api.settings.item_image";
constexpr std::string_view kToken = "token site-key:site-secret";

class PostServerMethodTest : public ::testing::Test {
 protected:
  // The certificate is written into the folder, the server needs the certificate, and the link
  // trusts its file, so the members have to be declared in this same order.
  PostServerMethodTest()
      : certificate(pos::testing::TestCertificate::make(folder.path())),
        server(certificate),
        link{.tls = pos::TlsConfig{.ca_file = certificate.cert_file}} {}

  std::string path() const { return "/api/method/" + std::string(kMethod); }

  Result<pos::JsonValue> post(std::string_view base) { return post_server_method(base, kToken, kMethod, body, link); }
  Result<pos::JsonValue> post() { return post(server.base_url()); }

  pos::testing::TempDir folder;
  pos::testing::TestCertificate certificate;
  pos::testing::TestHttpsServer server;
  ServerLink link;
  // The PIN is there to be searched for in the log: it must reach the server but not a log line.
  pos::JsonValue body = *pos::parse_json(R"({"item_code":"M-T1-41","pin":"4321"})");
};

TEST_F(PostServerMethodTest, PostsTheBodyAsJsonWithTheTokenToTheServersMethod) {
  server.on(path(), ScriptedReply::json(200, R"({"message":{"image":"/files/a.png"}})"));
  // The slashes at the end of the base are dropped, so the target checked below is the plain
  // method path and not one starting with "//".
  const auto answer = post(server.base_url() + "//");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(pos::write_json(*answer), R"({"image":"/files/a.png"})");
  const auto requests = server.requests();
  ASSERT_THAT(requests, SizeIs(1));
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, path());
  EXPECT_EQ(request.header("Authorization"), kToken);
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), "tovira-restaurant/0.11.2");
  // Compared after parsing, so the spacing of the sent JSON does not matter.
  EXPECT_EQ(pos::parse_json(request.body), body);
}

TEST_F(PostServerMethodTest, ReadsEveryAnswerByItsStatusAndFollowsNoRedirect) {
  // The target of the redirect would answer with a success. A client that followed it would return
  // "moved" in place of the expected refusal.
  server.on("/elsewhere", ScriptedReply::json(200, R"({"message":"moved"})"));
  ScriptedReply redirect = ScriptedReply::json(302, "{}");
  redirect.headers.emplace_back("Location", server.base_url() + "/elsewhere");
  struct Case {
    std::string_view name;
    ScriptedReply reply;
    std::optional<RestaurantError> error;  // none: null
  };
  const Case cases[] = {
      {"302", redirect, RestaurantError(ErrorCode::validation, "The server refused the change")},
      {"503 with the server's words", ScriptedReply::json(503, R"({"message":"upkeep"})"),
       RestaurantError(ErrorCode::offline,
                       "Needs internet: outlet settings are changed on the server, which cannot be reached now")},
      {"500 not JSON", ScriptedReply::html(500, "<h1>Internal Server Error</h1>"),
       RestaurantError(ErrorCode::server, "The server could not make the change; try again")},
      {"200 without message", ScriptedReply::json(200, R"({"other":1})"), std::nullopt},
      {"no answer", ScriptedReply::hang_up(),
       RestaurantError(ErrorCode::offline,
                       "Needs internet: outlet settings are changed on the server, which cannot be reached now")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the reply of the case before on the same path.
    server.on(path(), c.reply);
    // Made anew for each case, so the lines searched below belong to this request alone.
    const pos::testing::LogCapture log;
    const auto answer = post();
    if (c.error) {
      EXPECT_EQ(answer, std::unexpected(*c.error));
    } else {
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_TRUE(answer->is_null());
    }
    // Checked for failures as well as successes, since an error path could log the body or the
    // token.
    for (const std::string& line : log.lines()) {
      EXPECT_THAT(line, AllOf(Not(HasSubstr("4321")), Not(HasSubstr("site-secret"))));
    }
    // A dropped connection looks to the caller just like a 503, so the log is the place that tells
    // them apart: it names the method and gives a reason in brackets.
    if (c.name == "no answer") {
      EXPECT_THAT(log.lines(), Contains(HasSubstr(std::string(kMethod) + ": no answer (")));
    }
  }
  // Looks at the requests of all the cases together, and so proves that nothing went to the
  // redirect's target.
  for (const auto& request : server.requests()) EXPECT_EQ(request.path, path());
}

// A plain HTTP address and a text that is no address give the same error as a till without a
// server.
TEST_F(PostServerMethodTest, GoesOnlyToAnHttpsServer) {
  server.on(path(), ScriptedReply::json(200, R"({"message":1})"));
  // Uses the port the server really listens on, so an attempt to connect would be counted. The
  // count of 0 shows that the address is refused before a connection is opened, and the token is
  // not sent in the clear.
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.port());
  const RestaurantError no_server(ErrorCode::not_configured, "This till has no server to change outlet settings on");
  EXPECT_EQ(post(plain), std::unexpected(no_server));
  EXPECT_EQ(post("not an address"), std::unexpected(no_server));
  EXPECT_EQ(server.connections(), 0u);

  // The same server is accepted over HTTPS, which shows that the scheme made the difference. The
  // message may be a bare number and need not be an object.
  const auto answer = post(server.base_url() + "/");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(pos::write_json(*answer), "1");
}

}  // namespace
}  // namespace restaurant
