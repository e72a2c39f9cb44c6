/*
 * Exercises PosApp::rekey_device, which trades the user's key a till signs in with for a key of
 * its own, and keep_pin_key, which hands a PIN key to the session. A scripted server answers the
 * re-key call and then a capabilities call that accepts only the new key. The tests follow the
 * order answer, proof, storing, link swap and audit row, and check that a failure up to the proof
 * leaves the old key and link working. Trouble with the PIN key alone ends in a warning.
 */
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/log_capture.hpp"

namespace pos::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The secret halves of this credential and of the device token contain the word "secret", which is
// what the log check in the first test searches for.
constexpr std::string_view kOldCredential = "us3r-key:us3r-secret";
// The full Authorization header the server expects: the word token, a space, then key and secret
// joined by a colon.
constexpr std::string_view kDeviceToken = "token dev1ce-key:dev1ce-secret";

// `members` is pasted in unescaped after the last field, so it must be empty or start with a
// comma. Doubled braces are literal ones in a format string; the run at the end is the placeholder
// followed by two closing braces.
std::string rekey_answer(std::string_view members) {
  return fmt::format(R"({{"message":{{"user":"till@example","api_key":"dev1ce-key","api_secret":"dev1ce-secret"{}}}}})",
                     members);
}
const std::string kDeviceKey = rekey_answer(R"(,"key_kind":"device","pin_seal_key":"5eal")");

// A registered till signed in with a user's key; the server proves a link by
// its capabilities, which only the device key may read.
class RekeyDevice : public ::testing::Test, public ServedTill {
 protected:
  // The old credential is stored before the app is built, so the app comes up with a link that
  // uses it, and that link is kept as old_link for comparison.
  RekeyDevice() {
    register_with_server();
    store_credential(kOldCredential);
    // Answers by the header it receives, so a proof sent with the old key gets a 401 and the
    // re-key fails instead of passing by accident.
    server.on(method_path("sync.get_sync_capabilities"), [](const RecordedRequest& request) {
      if (request.header("Authorization") != kDeviceToken) {
        return ScriptedReply::json(401, R"({"exc_type":"AuthenticationError"})");
      }
      return ScriptedReply::json(200, R"({"message":{"protocol_version":3,"user":"till@example"}})");
    });
    app = built();
    old_link = app->erp_link().value();
  }

  // A later call takes the place of the earlier answer, which lets one test walk through many
  // answers on the same app.
  void answer_rekey(ScriptedReply reply) { server.on(method_path("device.rekey_device"), std::move(reply)); }
  void answer_rekey(const std::string& body) { answer_rekey(ScriptedReply::json(200, body)); }

  std::int64_t audit_rows() const {
    // COUNT(*) yields a row even for an empty table, so the row can be dereferenced without a
    // check.
    return std::get<0>(
        app->db_task([](Connection& c) { return *c.query_row<std::int64_t>("SELECT COUNT(*) FROM audit_event"); })
            .value());
  }

  // Nothing changed: the old key stored, the old link in place, no audit row.
  void expect_untouched(const ErpClient& old_link) const {
    EXPECT_EQ(stored_credential(), std::string(kOldCredential));
    EXPECT_EQ(app->erp_link(), old_link);
    EXPECT_EQ(audit_rows(), 0);
  }

  // Adds up comparisons, each worth 0 or 1, over the requests the server has seen so far.
  std::size_t capability_calls() const {
    std::size_t calls = 0;
    for (const auto& request : server.requests()) calls += request.path == method_path("sync.get_sync_capabilities");
    return calls;
  }

  std::shared_ptr<PosApp> app;
  // Holds no client until the constructor assigns the app's link.
  ErpClient old_link{nullptr};
};

TEST_F(RekeyDevice, StoresTheProvenKeySwapsTheLinkAndAudits) {
  answer_rekey(kDeviceKey);
  const LogCapture log;
  const auto link = app->rekey_device(old_link);
  ASSERT_TRUE(link) << link.error().message;

  EXPECT_EQ(stored_credential(), "dev1ce-key:dev1ce-secret");
  EXPECT_EQ(app->erp_link(), *link);
  EXPECT_NE(*link, old_link);
  // The PIN key from the answer reaches the session once and unchanged.
  EXPECT_EQ(session->adopted, std::vector<std::string>{"5eal"});
  EXPECT_THAT(log.lines(), Contains("info this till now signs in with its own device key"));
  // Covers the other captured lines too, not just the message about the new key.
  for (const auto& line : log.lines()) EXPECT_THAT(line, Not(HasSubstr("secret")));

  const auto requests = server.requests();
  // Exactly two requests: the exchange, signed with the user's key, and the proof, signed with the
  // new one. Building the app sent none.
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].header("Authorization"), "token us3r-key:us3r-secret");
  const auto device_id = app->load_context().value().device->device_id;
  EXPECT_EQ(requests[0].body, fmt::format(R"({{"device_id":"{}"}})", device_id));
  EXPECT_EQ(requests[1].header("Authorization"), kDeviceToken);
  EXPECT_EQ(requests[1].body, "{}");

  const auto audit = app->db_task([](Connection& c) {
    return *c.query_row<std::string, std::string, std::string, std::string, std::string, std::string>(
        "SELECT event_type, entity_type, entity_id, detail_json, actor, created_at FROM audit_event");
  });
  ASSERT_TRUE(audit);
  // The actor and the detail come from the user named in the answer, and the entity is the
  // server's address, not the device id.
  EXPECT_EQ(*audit, std::make_tuple(std::string("device_rekeyed"), std::string("Device"), server.base_url(),
                                    std::string(R"({"user":"till@example"})"), std::string("till@example"),
                                    std::string("2026-03-07T09:00:00.000Z")));
}

TEST_F(RekeyDevice, TrimmedKeysAreStored) {
  // The `\n` is a JSON escape inside a raw string, so the decoded secret ends in a line break. The
  // proof needs the exact token, so trimming must happen before the new link is made and not only
  // when storing.
  answer_rekey(
      R"({"message":{"user":"till@example","api_key":" dev1ce-key ","api_secret":"dev1ce-secret\n","key_kind":"device"}})");
  ASSERT_TRUE(app->rekey_device(old_link));
  EXPECT_EQ(stored_credential(), "dev1ce-key:dev1ce-secret");
  EXPECT_THAT(session->adopted, IsEmpty());  // no PIN key in the answer
}

struct Refusal {
  std::string name;
  std::string answer;
  CoreError error;
};

// The key kind is compared letter for letter, so "Device" is refused like "user" or no kind at
// all. A colon is refused because key and secret are stored as one text with a colon between them.
TEST_F(RekeyDevice, ARefusedAnswerChangesNothing) {
  const CoreError no_device_key = CoreError::server("The server did not give this till a device key");
  const std::vector<Refusal> cases = {
      {"kind Device", rekey_answer(R"(,"key_kind":"Device")"), no_device_key},
      {"kind DEVICE", rekey_answer(R"(,"key_kind":"DEVICE")"), no_device_key},
      {"kind user", rekey_answer(R"(,"key_kind":"user")"), no_device_key},
      {"no kind", rekey_answer(""), no_device_key},
      {"a secret with a colon",
       R"({"message":{"user":"u","api_key":"k3y","api_secret":"sec:ret","key_kind":"device"}})",
       CoreError::validation("API secret contains invalid characters")},
      {"a key with a space inside",
       R"({"message":{"user":"u","api_key":"k3y 1","api_secret":"s3cret","key_kind":"device"}})",
       CoreError::validation("API key contains invalid characters")},
      {"a blank key", R"({"message":{"user":"u","api_key":"  ","api_secret":"s3cret","key_kind":"device"}})",
       CoreError::validation("API key is required")},
      {"an answer without a secret", R"({"message":{"user":"u","api_key":"k3y","key_kind":"device"}})",
       CoreError::server("unexpected server response: missing field `api_secret`")},
  };
  // All cases share one app and one old link, so each also depends on the case before it having
  // changed nothing.
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    answer_rekey(each.answer);
    const auto link = app->rekey_device(old_link);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(), each.error);
    expect_untouched(old_link);
    EXPECT_THAT(session->adopted, IsEmpty());
  }
  // Over all the cases together no proof was attempted: a bad answer is turned down before the new
  // key is sent anywhere.
  EXPECT_EQ(capability_calls(), 0U);
}

TEST_F(RekeyDevice, AServerRefusalIsConverted) {
  // The server's messages arrive as a JSON string holding a list whose items are JSON strings
  // themselves, hence the layers of backslashes. The innermost message is what the user gets.
  answer_rekey(ScriptedReply::json(
      417,
      R"({"exc_type":"ValidationError","_server_messages":"[\"{\\\"message\\\": \\\"Device is disabled\\\"}\"]"})"));
  const auto link = app->rekey_device(old_link);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), CoreError::validation("Device is disabled"));
  expect_untouched(old_link);
}

TEST_F(RekeyDevice, AFailingCapabilitiesCallKeepsTheOldKeyAndLink) {
  answer_rekey(kDeviceKey);
  // Replaces the fixture's handler, so even the right device key is refused and the proof fails
  // after a good answer.
  server.on(method_path("sync.get_sync_capabilities"),
            ScriptedReply::json(401, R"({"exc_type":"AuthenticationError"})"));
  const auto link = app->rekey_device(old_link);
  ASSERT_FALSE(link);
  // Only the kind is compared, which leaves the wording of the message free to change.
  EXPECT_EQ(link.error().kind, CoreErrorKind::auth);
  expect_untouched(old_link);
  EXPECT_THAT(session->adopted, IsEmpty());
}

TEST_F(RekeyDevice, ARefusedPinKeyOnlyWarns) {
  answer_rekey(kDeviceKey);
  // Makes the session refuse the PIN key. By then the device key is proven, so the re-key still
  // returns the new link and writes its audit row.
  session->refusal = CoreError::validation("the server's PIN key is not a key");
  const LogCapture log;
  const auto link = app->rekey_device(old_link);
  ASSERT_TRUE(link) << link.error().message;
  EXPECT_THAT(log.lines(),
              Contains("warning could not keep the PIN key from the re-key: the server's PIN key is not a key"));
  EXPECT_EQ(app->erp_link(), *link);
  EXPECT_EQ(audit_rows(), 1);
}

struct NotMine {
  std::string name;
  std::string sql;
  CoreError error;
};

TEST(RekeyDeviceRefusal, OnlyARegisteredTillOfItsOwnRekeys) {
  const std::vector<NotMine> cases = {
      {"a terminal", "UPDATE device_profile SET role = 'terminal', hub_fingerprint = 'ab'",
       CoreError::validation("This till signs in through its branch master, which holds the key")},
      {"no offline prefix", "UPDATE device_profile SET offline_prefix = NULL",
       CoreError::not_configured("This till is not set up yet")},
      {"no profile", "DELETE FROM device_profile", CoreError::not_configured("This till is not set up yet")},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ServedTill till;
    till.register_with_server();
    till.store_credential(kOldCredential);
    const auto app = till.built();
    // Making a link by hand sends nothing, as the check for no requests below confirms, so the key
    // and secret can be placeholders.
    const auto link = ErpConnector(MethodPrefixes{}).connect(till.server.base_url(), "k", "s").value();
    // The profile changes after the app was built, so the refusal shows that rekey_device goes by
    // the stored row at the time of the call and not by what it saw at start.
    ASSERT_TRUE(app->db_task([&](Connection& c) { c.execute(each.sql); }));
    const auto rekeyed = app->rekey_device(link);
    ASSERT_FALSE(rekeyed);
    EXPECT_EQ(rekeyed.error(), each.error);
    EXPECT_TRUE(till.server.requests().empty());
    EXPECT_EQ(till.stored_credential(), std::string(kOldCredential));
  }
}

// A login without a PIN key must not reach the session at all. The function reports no error: when
// the session refuses, the only trace is a warning, which says "from sign-in" where the re-key's
// says "from the re-key".
TEST_F(RekeyDevice, KeepPinKeyHandsOnlyAGivenKeyToTheSession) {
  LoginResult login;
  login.user = "till@example";
  app->keep_pin_key(login);
  EXPECT_THAT(session->adopted, IsEmpty());
  login.pin_seal_key = "5eal";
  app->keep_pin_key(login);
  EXPECT_EQ(session->adopted, std::vector<std::string>{"5eal"});

  session->refusal = CoreError::database("credential store: the collection is locked");
  const LogCapture log;
  app->keep_pin_key(login);
  EXPECT_THAT(log.lines(), Contains("warning could not keep the PIN key from sign-in: credential store: the "
                                    "collection is locked"));
}

}  // namespace
}  // namespace pos::testing
