/*
 * Pairs tills with a running hub over HTTPS and checks both the answers and what the hub stores.
 * Each test gets a code from new_code(), builds request bodies with body() and sends them through
 * pair(), which runs a small Python client. The tables are then read back as text with text().
 * Bodies passed to pair() together are posted at the same time, which the race between two devices
 * relies on.
 */
#include "pos-core/src/hub/services/pairing.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"
#include "pos-core/tests/support/log_capture.hpp"

namespace pos::testing {
namespace {

// Posts each body to "hub.pair" at once, as a till that has no credentials
// yet does; one line of [status, answer] per body, in order.
constexpr std::string_view kPairClient = R"(import json, ssl, sys, threading, urllib.error, urllib.request
url, bodies = sys.argv[1], sys.argv[2:]
context = ssl.create_default_context()
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
answers = [None] * len(bodies)
def call(i):
    request = urllib.request.Request(url, data=bodies[i].encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, context=context, timeout=20) as reply:
            answers[i] = [reply.status, json.loads(reply.read())]
    except urllib.error.HTTPError as error:
        answers[i] = [error.code, json.loads(error.read())]
threads = [threading.Thread(target=call, args=(i,)) for i in range(len(bodies))]
for thread in threads: thread.start()
for thread in threads: thread.join()
for answer in answers: print(json.dumps(answer))
)";

// One reply of the hub with its whole JSON body. A success carries its content under "message", a
// failure under "error".
struct PairReply {
  int status = 0;
  JsonValue body;

  // The message of a failure.
  std::string message() const {
    // A success yields an empty text, so a test that expects a refusal fails on the comparison and
    // not on a missing member.
    const JsonValue* error = body.find("error");
    return error != nullptr ? error->member_or_null("message").as_string() : std::string();
  }
  const JsonValue& answer() const { return body.member_or_null("message"); }
};

class HubPairing : public ::testing::Test, public PairableHub {
 protected:
  // The stream is a temporary, so the script is flushed and closed by the end of this statement,
  // before pair() runs it.
  HubPairing() { std::ofstream(hub.dir / "pair.py") << kPairClient; }

  // `extra` is pasted in behind the last field and so has to start with a comma, as in
  // ,"device_type":"waiter".
  static std::string body(std::string_view code, std::string_view device, std::string_view extra = "") {
    return fmt::format(R"({{"code":"{}","device_id":"{}","device_name":"Till 3"{}}})", code, device, extra);
  }

  std::vector<PairReply> pair(const std::vector<std::string>& bodies) {
    // The command goes through a shell with each argument in single quotes, so a body must not
    // contain a single quote itself.
    std::string command = fmt::format("python3 '{}' '{}/api/method/tovira_pos_api.api.hub.pair'",
                                      (hub.dir / "pair.py").string(), hub.base_url());
    for (const auto& b : bodies) command += fmt::format(" '{}'", b);
    std::vector<PairReply> replies;
    std::istringstream lines(run_output(command));
    for (std::string line; std::getline(lines, line);) {
      JsonValue pair = parse_json(line).value();
      replies.push_back({static_cast<int>(*pair.items()[0].as_int64()), pair.items()[1]});
    }
    // A client that died early prints fewer lines. Throwing here keeps callers from indexing a
    // reply that does not exist.
    if (replies.size() != bodies.size()) throw std::runtime_error("the client did not answer each call");
    return replies;
  }
  PairReply pair(const std::string& one) { return pair(std::vector<std::string>{one}).front(); }

  std::string text(const std::string& sql) {
    // Returns the first column of the first row, "NULL" for a null value and "none" when there is
    // no row. The column is read as text, which is why queries for numbers append an empty string
    // to them.
    return *hub.app->db_task([&](Connection& db) -> Result<std::string> {
      const auto row = db.query_row<std::optional<std::string>>(sql);
      return row ? std::get<0>(*row).value_or("NULL") : std::string("none");
    });
  }
};

TEST_F(HubPairing, ATillPairsWithASpacedCodeAndTheHubKeepsOnlyTheDigests) {
  const LogCapture log;
  const std::string code = new_code();
  // The code is sent in two halves, 123456 as "123 456", and the device id in mixed case. The rows
  // below hold "till-three", so the id is lowered before it is stored.
  const PairReply paired =
      pair(body(code.substr(0, 3) + " " + code.substr(3), "Till-THREE", R"(,"device_type":"waiter")"));
  ASSERT_EQ(paired.status, 200) << write_json(paired.body);
  const JsonValue& answer = paired.answer();
  const std::string terminal = answer.member_or_null("terminal_id").as_string();
  const std::string secret = answer.member_or_null("terminal_secret").as_string();
  EXPECT_EQ(terminal.size(), 36u);
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(answer.member_or_null("hub_name").as_string(), "Front till");
  EXPECT_EQ(answer.member_or_null("erp_url").as_string(), "https://erp.example");
  EXPECT_EQ(answer.member_or_null("fingerprint").as_string(), hub.certificate.fingerprint);

  // quote() turns a null type into the text NULL; joined bare, it would make the whole expression
  // null. The result shows that the type the till claims is not taken as confirmed.
  EXPECT_EQ(text("SELECT device_id || ' ' || device_short || ' ' || offline_prefix || ' ' || claimed_type || ' ' || "
                 "registered_type || ' ' || quote(confirmed_type) FROM hub_terminal WHERE terminal_id = '" +
                 terminal + "'"),
            "till-three T3 T3- waiter waiter NULL");
  EXPECT_EQ(erp->calls.back().second.member_or_null("device_id").as_string(), "till-three");
  // The digest is computed again from the stored salt and the secret in the answer, which proves
  // that the stored hash belongs to the secret this till received.
  const std::string salt = text("SELECT secret_salt FROM hub_terminal WHERE terminal_id = '" + terminal + "'");
  EXPECT_EQ(text("SELECT secret_hash FROM hub_terminal WHERE terminal_id = '" + terminal + "'"),
            python_digest(salt, secret));
  EXPECT_EQ(text("SELECT detail_json FROM audit_event WHERE event_type = 'terminal_paired'"),
            R"({"claimed_type":"waiter","device_id":"till-three","device_short":"T3","name":"Till 3"})");

  // The code served once; the device is paired.
  EXPECT_EQ(pair(body(code, "other-till")).message(), "The pairing code is wrong, expired or already used");
  // Uses a fresh code, so the refusal can only be about the device.
  EXPECT_EQ(pair(body(new_code(), "till-three")).message(),
            "This device is already paired with the branch master as \"Till 3\". A manager removes it there first");

  // Neither the code nor the secret is written anywhere but the answer.
  const std::string audit = text("SELECT group_concat(detail_json || ifnull(actor, ''), ' ') FROM audit_event");
  for (const std::string& kept : {audit, text("SELECT group_concat(code_hash) FROM hub_pairing_code")}) {
    EXPECT_EQ(kept.find(code), std::string::npos);
    EXPECT_EQ(kept.find(secret), std::string::npos);
  }
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(code), std::string::npos) << line;
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST_F(HubPairing, RefusesBadRequestsInTheirOrder) {
  // Opens a code so that there is a row whose attempts could rise.
  const std::string code = new_code();
  struct Case {
    std::string body;
    std::string message;
  };
  // Each body passes the checks of the cases before it and fails at the next one: code, device id
  // given, device id valid, name, type. The first two also lack a name, yet are refused for the
  // earlier field.
  for (const Case& c : std::vector<Case>{
           {R"({"code":"12345","device_id":"a"})", "The pairing code is wrong, expired or already used"},
           {R"({"code":"123456"})", "device id is required"},
           {R"({"code":"123456","device_id":"till_3","device_name":"x"})", "Invalid device id"},
           {R"({"code":"123456","device_id":"till-3","device_name":" "})", "Device name is required"},
           {R"({"code":"123456","device_id":"till-3","device_name":"x","device_type":"Waiter"})",
            "device_type must be lower case letters, digits, _ or - (at most 40)"},
       }) {
    EXPECT_EQ(pair(c.body).message(), c.message) << c.body;
  }
  // None of these counted against the open code: the field checks come first.
  EXPECT_EQ(text("SELECT attempts || '' FROM hub_pairing_code"), "0");
}

TEST_F(HubPairing, FiveWrongCodesLockEveryOpenCode) {
  const std::string code = new_code();
  // Guaranteed to differ from the open code, even when that happens to be 000000.
  const std::string wrong = code == "000000" ? "111111" : "000000";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pair(body(wrong, "till-3")).message(), "The pairing code is wrong, expired or already used");
  }
  const std::string locked = "Too many wrong pairing codes; show a new pairing code on the branch master";
  // The fifth wrong try is itself answered with the lock, and from then on the right code is
  // refused as well.
  EXPECT_EQ(pair(body(wrong, "till-3")).message(), locked);
  EXPECT_EQ(pair(body(code, "till-3")).message(), locked);
  EXPECT_EQ(text("SELECT count(*) || '' FROM hub_terminal WHERE device_id = 'till-3'"), "0");
  // A new code pairs again.
  EXPECT_EQ(pair(body(new_code(), "till-3")).status, 200);
}

TEST_F(HubPairing, TwoDevicesRacingOnOneCodeGetOneTerminal) {
  const std::string code = new_code();
  // Either till may win, so the test counts the successes and then expects the other to find the
  // code used.
  const auto replies = pair(std::vector<std::string>{body(code, "till-a"), body(code, "till-b")});
  const int paired = (replies[0].status == 200) + (replies[1].status == 200);
  EXPECT_EQ(paired, 1);
  for (const PairReply& reply : replies) {
    if (reply.status != 200) {
      EXPECT_EQ(reply.message(), "The pairing code is wrong, expired or already used");
    }
  }
  EXPECT_EQ(text("SELECT count(*) || '' FROM hub_terminal WHERE device_id IN ('till-a', 'till-b')"), "1");
}

TEST_F(HubPairing, ABadRegistrationStoresNothingAndLeavesTheCodeOpen) {
  const std::string code = new_code();
  // The first registration names another device, the second has a prefix that is not accepted.
  // Both tries use the same code, so the second gets this far only because the first left it open.
  for (const auto& [device, prefix] :
       std::vector<std::pair<std::string, std::string>>{{"another-till", "T3-"}, {"", "T3."}}) {
    registered_as = device;
    offline_prefix = prefix;
    const PairReply refused = pair(body(code, "till-3"));
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.message(), "tovira erp returned an invalid device registration");
  }
  EXPECT_EQ(text("SELECT count(*) || '' FROM hub_terminal WHERE device_id = 'till-3'"), "0");
  EXPECT_EQ(text("SELECT quote(used_at) FROM hub_pairing_code"), "NULL");
}

TEST_F(HubPairing, ARemovedTillComesBackUnderItsIdUnconfirmed) {
  const PairReply paired = pair(body(new_code(), "till-3"));
  ASSERT_EQ(paired.status, 200);
  const std::string terminal = paired.answer().member_or_null("terminal_id").as_string();
  const std::string secret = paired.answer().member_or_null("terminal_secret").as_string();
  // Removes the till directly in the table and gives it a confirmed type, so that the last check
  // can show both being reset.
  hub.app->db_task([&](Connection& db) {
    db.execute("UPDATE hub_terminal SET revoked = 1, confirmed_type = 'restaurant_pos' WHERE terminal_id = ?1",
               terminal);
    return Result<void>{};
  });
  // A repair code pairs no new device, and stays open.
  const std::string repair_code = new_code(terminal);
  EXPECT_EQ(pair(body(repair_code, "till-4")).message(),
            "This code lets a removed device back in; it cannot pair a new one. Ask the branch master for a pairing "
            "code");
  // The till proves who it is with its old terminal id and secret. It keeps the id and gets a new
  // secret. That the code still works here shows that the refusal of "till-4" did not use it up.
  const PairReply back =
      pair(body(repair_code, "till-3",
                fmt::format(R"(,"repair":true,"terminal_id":"{}","terminal_secret":"{}")", terminal, secret)));
  ASSERT_EQ(back.status, 200) << write_json(back.body);
  EXPECT_EQ(back.answer().member_or_null("terminal_id").as_string(), terminal);
  EXPECT_NE(back.answer().member_or_null("terminal_secret").as_string(), secret);
  // "0 NULL" means the till is no longer revoked but has lost its confirmed type.
  EXPECT_EQ(
      text("SELECT revoked || ' ' || quote(confirmed_type) FROM hub_terminal WHERE terminal_id = '" + terminal + "'"),
      "0 NULL");
}

}  // namespace
}  // namespace pos::testing
