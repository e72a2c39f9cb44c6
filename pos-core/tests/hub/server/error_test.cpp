/*
 * Checks how core and back office failures become HubError values, and how these become replies in
 * two shapes: the flat hub envelope from hub_error_response and the back office shape from
 * method_error_response. Conversion fixes kind, status, message and whether a retry makes sense,
 * and the reply functions then turn these into JSON. Log lines are captured as well, because part
 * of the contract is which failures are logged and how much of them the caller gets to see.
 */
#include "pos-core/src/hub/server/error.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/log_capture.hpp"

namespace pos::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(HubErrorResponse, SendsTheHubEnvelopeWithOfflineForUnavailableKinds) {
  struct Case {
    HubError error;
    int status;
    std::string body;
  };
  // Statuses 0 and 1000 cannot be sent as HTTP replies. The reply falls back to 500 but keeps the
  // error's own code and message.
  HubError zero = hub_validation_error("zero");
  zero.status = 0;
  HubError big = hub_validation_error("big");
  big.status = 1000;
  // Rate limiting and unavailability share the code "offline" in this envelope while keeping their
  // own statuses, 429 and 503.
  const Case cases[] = {
      {hub_error_from_erp(ErpError::rate_limited(std::nullopt)), 429,
       R"({"code":"offline","message":"tovira erp is rate limiting requests","retryable":true})"},
      {hub_unavailable_error("Down"), 503, R"({"code":"offline","message":"Down","retryable":true})"},
      {hub_permission_error("No"), 403, R"({"code":"permission","message":"No","retryable":false})"},
      {invalid_credentials_error(), 401,
       R"({"code":"auth","message":"This till's branch credentials are not valid; pair it again","retryable":false})"},
      {zero, 500, R"({"code":"validation","message":"zero","retryable":false})"},
      {big, 500, R"({"code":"validation","message":"big","retryable":false})"},
  };
  for (const Case& c : cases) {
    const HubResponse response = hub_error_response(c.error);
    EXPECT_EQ(response.status, c.status) << c.body;
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.headers,
              (std::vector<std::pair<std::string, std::string>>{{"content-type", "application/json"}}));
  }
}

TEST(HubErrorResponse, LogsOnlyServerFailures) {
  LogCapture log;
  hub_error_response(hub_permission_error("No"));
  EXPECT_THAT(log.lines(), IsEmpty());
  // The refusal before this left the log empty, so the single line expected here belongs to the
  // 500 alone.
  hub_error_response(hub_internal_error("broke"));
  EXPECT_THAT(log.lines(), ElementsAre(::testing::StartsWith("warning hub request failed: broke")));
}

TEST(MethodErrorResponse, IsTheBackOfficeShapeWithTheMessageEncodedTwice) {
  // The message holds quotes and a backslash so that a missing or extra layer of escaping would
  // show. A quote gains 1, then 3, then 7 backslashes as the message object, the list around it
  // and the body are encoded in turn; the backslash itself grows to 2, 4 and 8.
  const HubResponse response = method_error_response(hub_validation_error(R"(say "hi" \ there)"));
  EXPECT_EQ(response.status, 417);
  EXPECT_EQ(
      response.body,
      R"({"_server_messages":"[\"{\\\"indicator\\\":\\\"red\\\",\\\"message\\\":\\\"say \\\\\\\"hi\\\\\\\" \\\\\\\\ there\\\"}\"]",)"
      R"("error":{"code":"validation","message":"say \"hi\" \\ there","retryable":false},"exc_type":"ValidationError"})");
  // Undoes the layers in reverse: the body, the list held in it as a string, and the message
  // object held in the list as a string.
  const JsonValue body = parse_json(response.body).value();
  const JsonValue messages = parse_json(body.find("_server_messages")->as_string()).value();
  const JsonValue message = parse_json(messages.items().at(0).as_string()).value();
  EXPECT_EQ(message.find("message")->as_string(), R"(say "hi" \ there)");
  EXPECT_EQ(message.find("indicator")->as_string(), "red");

  const HubResponse not_allowed = method_error_response(method_not_allowed_error());
  EXPECT_EQ(not_allowed.status, 405);
  EXPECT_EQ(parse_json(not_allowed.body).value().find("exc_type")->as_string(), "ValidationError");
  // This shape names the code "rate_limited", where the hub envelope would say "offline" for the
  // same error.
  EXPECT_EQ(parse_json(method_error_response(hub_error_from_erp(ErpError::rate_limited(5))).body)
                .value()
                .find("error")
                ->find("code")
                ->as_string(),
            "rate_limited");
}

TEST(HubErrorReply, ConvertsEveryCoreKind) {
  LogCapture log;
  struct Case {
    CoreError error;
    std::string_view kind;
    int status;
    std::string message;
  };
  // Most messages pass through unchanged. Database failures do not: "disk I/O error" is replaced
  // by a general sentence, and "database is locked" is told apart as a busy database, with status
  // 503 in place of 500.
  const Case cases[] = {
      {CoreError::not_configured("a"), "ServiceUnavailable", 503, "a"},
      {CoreError::offline("b"), "ServiceUnavailable", 503, "b"},
      {CoreError::not_found("c"), "DoesNotExistError", 404, "c"},
      {CoreError::auth("d"), "PermissionError", 403, "d"},
      {CoreError::locked("e"), "PermissionError", 403, "e"},
      {CoreError::permission("f"), "PermissionError", 403, "f"},
      {CoreError::server("g"), "UpstreamError", 502, "g"},
      {CoreError::database("disk I/O error"), "InternalError", 500, "The branch master could not complete the request"},
      {database_error("database is locked"), "DatabaseBusyError", 503,
       "The branch master's database is busy; try again in a moment"},
      {CoreError::pairing_code("h"), "PairingCodeError", 417, "h"},
      {CoreError::validation("i"), "ValidationError", 417, "i"},
      {CoreError::certificate_mismatch("j"), "ValidationError", 417, "j"},
      {CoreError::advance_unconfirmed("k"), "ValidationError", 417, "k"},
  };
  for (const Case& c : cases) {
    const HubError error = hub_error_reply(c.error);
    EXPECT_EQ(error.kind, c.kind) << c.message;
    EXPECT_EQ(error.status, c.status) << c.message;
    EXPECT_EQ(error.message, c.message);
  }
  // Exactly one line is expected, so the detail hidden from the caller is kept here, and neither
  // the busy database nor the other kinds are logged by the conversion.
  EXPECT_THAT(log.lines(), ElementsAre("error hub request failed: disk I/O error"));
}

TEST(HubErrorFromErp, ConvertsEveryFailureOfTheBackOffice) {
  struct Case {
    ErpError error;
    std::string_view kind;
    int status;
    bool retryable;
    std::string message;
  };
  // A refused sign-in to the back office concerns the master's own account, so it becomes 503 and
  // not a 401 that would blame the till. A frappe error keeps its status when it names an
  // exception, as with the 404 here; without a name, 401, 403 and 500 alike become 417.
  const Case cases[] = {
      {ErpError::offline("x"), "ServiceUnavailable", 503, true,
       "tovira erp is not reachable from the branch master right now"},
      {ErpError::timeout(), "ServiceUnavailable", 503, true,
       "tovira erp is not reachable from the branch master right now"},
      {ErpError::auth(401, "x"), "ServiceUnavailable", 503, true,
       "The branch master's tovira erp sign-in needs attention; sign in again on the master"},
      {ErpError::rate_limited(30), "RateLimitExceededError", 429, true, "tovira erp is rate limiting requests"},
      {ErpError::frappe("Stock short", "ValidationError", 404), "ValidationError", 404, false, "Stock short"},
      {ErpError::frappe("Denied", std::nullopt, 403), "ValidationError", 417, false, "Denied"},
      {ErpError::frappe("Who", std::nullopt, 401), "ValidationError", 417, false, "Who"},
      {ErpError::frappe("Broke", std::nullopt, 500), "ValidationError", 417, false, "Broke"},
      {ErpError::not_found("gone"), "DoesNotExistError", 404, false, erp_error_text(ErpError::not_found("gone"))},
      {ErpError::rekey_required(), "ServiceUnavailable", 503, true,
       "The branch master is exchanging its tovira erp key; try again shortly"},
  };
  for (const Case& c : cases) {
    const HubError error = hub_error_from_erp(c.error);
    EXPECT_EQ(error.kind, c.kind) << c.message;
    EXPECT_EQ(error.status, c.status) << c.message;
    EXPECT_EQ(error.retryable, c.retryable) << c.message;
    EXPECT_EQ(error.message, c.message);
  }
  // Kept apart from the table because the message is the back office's text behind a fixed prefix.
  // The status 502 is passed on.
  const HubError server = hub_error_from_erp(ErpError::server(502, "bad gateway"));
  EXPECT_EQ(server.kind, "UpstreamError");
  EXPECT_EQ(server.status, 502);
  EXPECT_EQ(server.message, "tovira erp error: " + erp_error_text(ErpError::server(502, "bad gateway")));
}

}  // namespace
}  // namespace pos::testing
