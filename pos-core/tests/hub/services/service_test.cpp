// The branch master's method dispatcher behind the real listener: curl plays
// the paired tills, python3 makes their secrets' digests and their batches.

#include "pos-core/src/hub/services/service.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "pos-core/src/app/runtime/blocking_pool.hpp"
#include "pos-core/src/app/upstream.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/device_methods.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/hub/client/status.hpp"
#include "pos-core/src/hub/push/push.hpp"
#include "pos-core/src/hub/services/admin.hpp"
#include "pos-core/src/hub/services/push_channel.hpp"
#include "pos-core/src/hub/services/terminals.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/branch/hub_relay_log.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/sync/outbox_push.hpp"
#include "pos-core/src/sync/pull.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"
#include "pos-core/tests/support/fake_back_office.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {
namespace {

// The fixture is a base class, and gtest builds a new object for each TEST_F, so every test body
// reaches hub, dispatcher, erp, call and count as its own members and starts from a fresh branch.
// A test may therefore revoke tills, drop the master role or reset the listener without harm to
// the next one. Tests that must hand the fixture a constructor argument use plain TEST and a local
// HubServiceFixture instead.
class HubServiceTest : public ::testing::Test, protected HubServiceFixture {};

// One row of the refusal table: the first four fields make the request, the rest are what its
// answer must hold. A terminal of nullopt stands for a caller that names no till at all, which
// differs from a named but unknown till such as "nobody".
struct RefusalCase {
  std::string method;
  std::optional<std::string> terminal;
  std::string secret;  // empty: the terminal's own
  std::string body;
  int status;
  std::string exc_type;
  std::string code;
  std::string message;
  bool retryable;
};

// The table pins which check speaks first as well as the texts. Tills call with the same secret
// scheme throughout, so a row differs from its neighbour in one thing only: the till's state, its
// type, its secret or the body.
TEST_F(HubServiceTest, EachCallerMeetsItsRightsAndTheEnvelopeCarriesTheRefusal) {
  const std::string manager =
      "A manager has not confirmed this device on the branch master yet; it can only set itself up until then";
  // The two t-gone rows show the order: with its right secret the removed till hears 403, with a
  // wrong one 401, so removal is told only to a caller that proved who it is. The row with "
  // DEV-TILL " gets past the ownership check and fails on the missing events, so device ids are
  // compared without regard to case or outer spaces. The name of 65 letters is one over the limit
  // of 64. Only refusals that can pass by themselves, the 503 rows, are retryable.
  const std::vector<RefusalCase> cases = {
      {"sync.get_sync_capabilities", std::nullopt, "", "{}", 401, "AuthenticationError", "auth",
       "This till's branch credentials are not valid; pair it again", false},
      {"sync.get_sync_capabilities", "t-till", "wrong", "{}", 401, "AuthenticationError", "auth",
       "This till's branch credentials are not valid; pair it again", false},
      {"sync.get_sync_capabilities", "nobody", "", "{}", 401, "AuthenticationError", "auth",
       "This till's branch credentials are not valid; pair it again", false},
      {"hub.heartbeat", "t-gone", "", "{}", 403, "TerminalRemovedError", "permission",
       "This till was removed from the branch master; pair it again", false},
      {"hub.heartbeat", "t-gone", "wrong", "{}", 401, "AuthenticationError", "auth",
       "This till's branch credentials are not valid; pair it again", false},
      {"sync.push_batch", "t-unconf", "", R"({"device_id":"dev-unconf","events":[]})", 503, "ServiceUnavailable",
       "unavailable", manager, true},
      {"hub.list_invoices", "t-waiter", "", "{}", 417, "ValidationError", "permission",
       "A waiter device may not do this on the branch master (hub.list_invoices)", false},
      {"credit.get_status", "t-waiter", "", "{}", 417, "ValidationError", "permission",
       "A waiter device may not do this on the branch master (credit.get_status)", false},
      {"sync.push_batch", "t-waiter", "", R"({"device_id":"dev-till","events":[]})", 403, "PermissionError",
       "permission", "A till can only push its own documents", false},
      {"sync.push_batch", "t-till", "", R"({"device_id":" DEV-TILL "})", 417, "ValidationError", "validation",
       "events are required", false},
      {"device.register_device", "t-unconf", "", "{}", 403, "PermissionError", "permission",
       "A till can only register its own device", false},
      {"device.register_device", "t-till", "",
       fmt::format(R"({{"device_id":"dev-till","device_name":"{}"}})", std::string(65, 'n')), 417, "ValidationError",
       "validation", "Device name is limited to 64 characters", false},
      {"device.get_bootstrap", "t-till", "", R"({"device_id":"dev-other"})", 403, "PermissionError", "permission",
       "Bootstrap of another device", false},
      {"device.get_bootstrap", "t-unconf", "", "{}", 503, "ServiceUnavailable", "unavailable",
       "The branch master has not downloaded the POS Profile yet", true},
      {"auth.login", "t-unconf", "", "{}", 403, "PermissionError", "permission",
       "Tills of a branch sign in by pairing with the branch master", false},
      {"foo.bar", "t-till", "", "{}", 404, "DoesNotExistError", "not_found",
       "Failed to get method for command tovira_pos_api.api.foo.bar", false},
      {"sync.get_sync_capabilities", "t-unconf", "", "{}", 503, "ServiceUnavailable", "unavailable",
       "This till is not registered yet", true},
  };
  for (const RefusalCase& c : cases) {
    // The trace names the row in a failure message, since all rows share the same checks below.
    // The body is cut to 40 characters to keep that message readable.
    SCOPED_TRACE(c.method + " as " + c.terminal.value_or("nobody") + " " + c.body.substr(0, 40));
    const CurlReply reply = call(c.method, c.body, c.terminal, c.secret);
    // These are EXPECT checks, so one wrong field does not hide the others or end the walk through
    // the table.
    EXPECT_EQ(reply.status, c.status);
    const JsonValue body = json_of(reply);
    EXPECT_EQ(body.member_or_null("exc_type").as_string(), c.exc_type);
    const JsonValue& error = body.member_or_null("error");
    EXPECT_EQ(error.member_or_null("code").as_string(), c.code);
    EXPECT_EQ(error.member_or_null("message").as_string(), c.message);
    EXPECT_EQ(error.member_or_null("retryable").as_bool(), c.retryable);
  }
  // Nothing was renamed by the refused registration.
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_terminal WHERE name = 'Till t-till'"), 1);
}

// The role is taken away through the database after the fixture has set the hub up, so the
// refusals show that a call goes by the role as stored now. Even hub.info, which a master answers
// without credentials, is refused.
TEST_F(HubServiceTest, ATillThatIsNotTheMasterRefusesEveryMethod) {
  // The real extension channel is put in so that the extension command further down has a handler
  // that would answer it if the role did not stop it first.
  dispatcher.push = std::make_shared<ExtensionPushChannel>(nullptr);
  ASSERT_TRUE(hub.app->db_task([](Connection& db) { return set_device_role(db, false, at(9, 0)); }));
  for (const std::string method : {"hub.pair", "hub.info", "sync.pull_changes", "hub.events"}) {
    SCOPED_TRACE(method);
    const CurlReply reply = call(method, "{}", std::string("t-till"));
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(json_of(reply).member_or_null("error").member_or_null("message").as_string(),
              "This PC is not a branch master");
  }
  // An extension's command reads the role in the job that checks the caller:
  // the role still goes first, with good credentials, bad ones or none.
  for (const std::string authorization :
       {"-H 'Authorization: token t-till:secret-t-till'", "-H 'Authorization: token t-till:wrong'", ""}) {
    SCOPED_TRACE(authorization);
    // The path is written out because the command lies under the tovira_restaurant prefix. The
    // empty authorization adds nothing to the curl line, so that request goes without the header;
    // all three must give the same 503 rather than 401 for the last two.
    const CurlReply reply = hub.curl("POST", "/api/method/tovira_restaurant.api.echo",
                                     "-H 'Content-Type: application/json' -d '{}' " + authorization);
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(json_of(reply).member_or_null("error").member_or_null("message").as_string(),
              "This PC is not a branch master");
  }
}

// A till still waiting for confirmation may unpair itself, though most work is closed to it. Its
// secret stays known afterwards: the second call is answered 403, as for a removed till, and not
// 401.
TEST_F(HubServiceTest, InformationNeedsNoCredentialsAndUnpairingRevokesOnce) {
  const JsonValue info = json_of(call("hub.info", "{}")).member_or_null("message");
  EXPECT_EQ(info.member_or_null("version").as_string(), "0.11.2");
  EXPECT_EQ(info.member_or_null("fingerprint").as_string(), hub.certificate.fingerprint);

  const CurlReply left = call("hub.unpair", "{}", std::string("t-unconf"));
  EXPECT_EQ(left.status, 200);
  EXPECT_EQ(left.body, R"({"message":{"ok":true}})");
  const CurlReply again = call("hub.unpair", "{}", std::string("t-unconf"));
  EXPECT_EQ(again.status, 403);
  // Exactly one audit row: the second unpair is refused as a call from a removed till and writes
  // nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'terminal_unpaired' AND "
                  "json_extract(detail_json, '$.device_id') = 'dev-unconf'"),
            1);
}

// The fake back office keeps every forwarded call as a pair of method and parameters, so the test
// can compare what left the master with what the till sent.
TEST_F(HubServiceTest, ForwardedCallsCarryTheCallersDeviceIdAndNothingElse) {
  const CurlReply reply = call("credit.get_status", R"({"customer":"C-1","device_id":"dev-waiter"})", "t-till");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"message":{"forwarded":true}})");
  ASSERT_EQ(erp->calls.size(), 1u);
  EXPECT_EQ(erp->calls[0].first, "credit.get_status");
  // The till claimed dev-waiter, and what goes on is Dev-Till, the id on the caller's own row in
  // the case it was stored with. The customer passes through untouched. A till thus cannot ask in
  // another device's name by putting that device's id in the body.
  EXPECT_EQ(write_json(erp->calls[0].second), R"({"customer":"C-1","device_id":"Dev-Till"})");

  // The update check: the query as sent, else the body's texts; the download
  // address moved onto the master.
  const CurlReply by_query = hub.curl("GET", "/api/method/tovira_restaurant.api.update.check?v=1&device_id=other",
                                      "-H 'Authorization: token t-till:secret-t-till' -H 'Host: hub.local:8456'");
  EXPECT_EQ(by_query.status, 200);
  EXPECT_EQ(by_query.body,
            R"({"version":"2","url":"https://hub.local:8456/api/method/tovira_restaurant.api.update.download?v=2"})");
  const CurlReply by_body = call("update.check", R"({"a":"x","b":3,"device_id":"other"})", "t-till");
  EXPECT_EQ(by_body.status, 200);
  ASSERT_EQ(erp->raw_calls.size(), 2u);
  // From v=1&device_id=other the pair v stays and device_id is replaced, not added a second time;
  // the back office sees one device_id, the caller's.
  EXPECT_EQ(erp->raw_calls[0].second, (std::vector<QueryPair>{{"v", "1"}, {"device_id", "Dev-Till"}}));
  EXPECT_EQ(erp->raw_calls[1].first, "update.check");
  // Without a query the body's members become the query. "a" is a text and goes along, "b" is the
  // number 3 and is dropped, and device_id is again the caller's.
  EXPECT_EQ(erp->raw_calls[1].second, (std::vector<QueryPair>{{"a", "x"}, {"device_id", "Dev-Till"}}));

  // Taking the link away is a different state from a link that fails: the message here says the
  // master is not connected, while a link that cannot be used right now is reported as not
  // reachable.
  hub.app->set_erp_link(std::nullopt);
  const CurlReply offline = call("credit.get_status", "{}", "t-till");
  EXPECT_EQ(offline.status, 503);
  EXPECT_NE(offline.body.find("The branch master is not connected to tovira erp"), std::string::npos);
}

// Calls that wait on the back office have a limited number of places, and forty of them fill it.
// The test fills them all, then checks that local methods still answer and that the next forwarded
// call is refused at once instead of queueing.
TEST_F(HubServiceTest, CallsHangingOnTheBackOfficeLeaveTheLocalRoutesTheirThreads) {
  using namespace std::chrono_literals;
  const TestCertificate certificate = TestCertificate::make(hub.dir.path(), "back-office");
  TestHttpsServer back_office(certificate);
  const std::string credit = "/api/method/tovira_pos_api.api.credit.get_status";
  const std::string download = "/api/method/tovira_restaurant.api.update.download";
  // Both routes accept a request and never finish the answer, so each forwarded call holds its
  // place until the connection is cut.
  back_office.on(credit, ScriptedReply::stall());
  back_office.on(download, ScriptedReply::stall());
  const ErpConnector connector(
      {.default_prefix = std::string(kDefaultMethodPrefix), .further = {"tovira_restaurant.api."}},
      TlsConfig{.ca_file = certificate.cert_file});
  // This replaces the fixture's fake link with a real client speaking TLS to the stalling server.
  // The further prefix is needed for the downloads, whose path starts with tovira_restaurant.api.
  // and not with the default prefix.
  hub.app->set_erp_link(connector.connect(back_office.base_url(), "hub-key", "hub-secret").value());

  // Forty calls from a till, half of them update downloads, all left hanging.
  const std::string till =
      fmt::format("curl -sk --http1.1 --max-time 60 -o /dev/null -H 'Authorization: token t-till:secret-t-till' '{}",
                  hub.base_url());
  // Each curl blocks until its request ends, so each needs a thread of its own. The limit of 60
  // seconds in the command bounds the final joins even if the hub should fail to cut a connection.
  std::vector<std::thread> hanging;
  for (int i = 0; i < 40; ++i) {
    // The string till ends inside an open single quote, right after the base address, so each
    // command must add its path and then close the quote. Even numbers post to the credit route
    // and odd ones get the download, twenty of each, which shows that both kinds draw on the same
    // places.
    const std::string command =
        i % 2 == 0 ? fmt::format("{}{}' -X POST -d '{{}}'", till, credit) : fmt::format("{}{}?v=2'", till, download);
    hanging.emplace_back([command] { run_output(command); });
  }
  bool all_waiting = false;
  // All forty must have reached the back office before the next checks mean anything; with a place
  // still free, the call that should be refused would be forwarded and hang. The wait gives up
  // after 500 tries of 20 ms, about ten seconds.
  for (int attempt = 0; attempt < 500 && !all_waiting; ++attempt) {
    all_waiting = back_office.requests().size() == 40;
    if (!all_waiting) std::this_thread::sleep_for(20ms);
  }
  // This and the checks after it must stay EXPECT. An ASSERT would return from the test while the
  // threads are still joinable, and destroying a joinable std::thread ends the whole test program.
  EXPECT_TRUE(all_waiting);

  EXPECT_EQ(call("hub.info", "{}").status, 200);
  EXPECT_EQ(call("hub.heartbeat", R"({"pending":0})", "t-till").status, 200);
  // One more finds every place taken and is refused without reaching the back office.
  const CurlReply past = call("credit.get_status", "{}", "t-till");
  EXPECT_EQ(past.status, 503);
  const JsonValue error = json_of(past).member_or_null("error");
  EXPECT_EQ(error.member_or_null("code").as_string(), "unavailable");
  EXPECT_EQ(error.member_or_null("message").as_string(),
            "tovira erp is not reachable from the branch master right now");
  EXPECT_TRUE(error.member_or_null("retryable").as_bool());
  // The count is still forty, so the refusal came from the master itself, before any request was
  // sent.
  EXPECT_EQ(back_office.requests().size(), 40u);

  // Stopping the hub cuts what still hangs.
  hub.listener.reset();
  // The joins can only come after the listener is gone, because the stalled server never lets the
  // curls finish by themselves. The loop variable hides the fixture's call method inside this
  // statement.
  for (std::thread& call : hanging) call.join();
}

// Events A, A and B (B changed after hashing), keys in the terminal's order;
// python3 hashes the payloads as the terminal does.
constexpr std::string_view kBatchScript = R"PY(
import hashlib, json, sys
def event(eid, payload, seq):
    text = json.dumps(payload, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return {"payload": payload, "sequence_no": seq, "operation": "submit", "local_id": payload["local_id"],
            "event_id": eid, "aggregate_type": "Test Note",
            "payload_hash": hashlib.sha256(text.encode("utf-8")).hexdigest()}
a = {"local_id": "note-a", "zeta": "Café ☕", "alpha": {"z": 1, "b": [2, "x"]}, "rate": 12.5, "items": ["I-2", "I-1"]}
b = {"local_id": "note-b", "text": "b"}
events = [event("ev-a", a, 7), event("ev-a", a, 7), event("ev-b", b, 8)]
events[2]["payload"]["text"] = "changed"
json.dump({"device_id": "dev-till", "events": events}, open(sys.argv[1], "w", encoding="utf-8"), ensure_ascii=False)
sys.stdout.buffer.write(json.dumps(a, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8"))
)PY";

// The batch is made by python3 and not by the hub's own code, so a hashing rule that is wrong in
// the same way on both sides of the hub's code would still show here.
TEST_F(HubServiceTest, PushedEventsAreRecordedOnceAndRelayedAsTheTerminalHashedThem) {
  const auto script = hub.dir / "batch.py";
  // The stream is a temporary and is closed at the end of this statement, so the script is
  // complete on disk before python3 is started on the next lines.
  std::ofstream(script) << kBatchScript;
  const auto batch = hub.dir / "batch.json";
  // The script does two things: it writes the batch to the file named in its argument and prints
  // the canonical text of payload A. The batch file has A's keys unsorted and with spaces between
  // them, while the printed text is sorted and tight, so the two differ as bytes though they mean
  // the same.
  const std::string canonical = run_output(fmt::format("python3 '{}' '{}'", script.string(), batch.string()));
  std::ifstream in(batch, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  const CurlReply reply = call("sync.push_batch", body, "t-till");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const JsonValue answers = json_of(reply).member_or_null("message");
  ASSERT_EQ(answers.items().size(), 3u);
  // The second copy of ev-a comes in the same batch and gets the very same answer as the first. It
  // is "ok" and at_hub, not "duplicate", because the back office has not taken the event yet; name
  // and totals are null for the same reason.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(write_json(answers.items()[i]),
              R"({"at_hub":true,"docstatus":0,"doctype":"Test Note","error":null,"event_id":"ev-a",)"
              R"("fawtara_status":null,"modified":null,"name":null,"status":"ok","totals":null})");
  }
  // B's text was changed after its hash was made, so only this event is refused. The reply as a
  // whole is still 200, and a till must read each answer by its event_id to learn what became of
  // it.
  EXPECT_EQ(write_json(answers.items()[2]),
            R"({"at_hub":false,"docstatus":0,"doctype":null,"error":{"code":"validation",)"
            R"("message":"Payload hash does not match the payload","retryable":false},"event_id":"ev-b",)"
            R"("fawtara_status":null,"modified":null,"name":null,"status":"error","totals":null})");

  // Three events came in and one row stays: the repeated ev-a adds none, and the refused ev-b
  // leaves none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event WHERE event_id = 'ev-a' AND device_id = 'Dev-Till' AND "
                  "terminal_id = 't-till' AND sequence_no = 7 AND status = 'at_hub'"),
            1);
  // The outbox row is looked up by the till's device id and its own sequence number 7, so the test
  // fails if the relay were to renumber the event or queue it as the hub's own.
  const auto relayed = hub.app->db_task([](Connection& db) -> Result<std::string> {
    return std::get<0>(*db.query_row<std::string>(
        "SELECT payload_json FROM sync_outbox WHERE event_id = 'ev-a' AND origin_device_id = 'Dev-Till' AND "
        "origin_sequence_no = 7 AND label = 'Note note-a' AND state = 'pending'"));
  });
  ASSERT_TRUE(relayed);
  // The stored text must equal python3's canonical text byte for byte, accents and key order
  // included, because the payload_hash was made over exactly those bytes. Any other spelling of
  // the same JSON would no longer fit the hash further on.
  EXPECT_EQ(*relayed, canonical);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 1);

  // The same event from another till.
  const CurlReply stolen =
      call("sync.push_batch", std::string(body).replace(body.find("dev-till"), 8, "dev-waiter"), "t-waiter");
  // Only the batch's leading device_id was swapped, from the 8 characters of dev-till to
  // dev-waiter. The hash covers the payload alone and still fits, so the event gets as far as the
  // record of ev-a, which names another till as its owner.
  const JsonValue stolen_answers = json_of(stolen).member_or_null("message");
  EXPECT_EQ(stolen_answers.items()[0].member_or_null("error").member_or_null("message").as_string(),
            "event belongs to another till");
}

// A batch of notes: one JSON event each, hashed by the hub's own rule.
// A batch of (document type, payload) events, hashed as a till hashes them.
std::string event_batch(const std::string& device, const std::vector<std::pair<std::string, JsonValue>>& documents,
                        const std::string& prefix) {
  // Ids and sequence numbers both count from 1 within a batch, so the prefix "fv-" with five
  // documents gives fv-1 to fv-5. Separate batches in one test need separate prefixes, while the
  // same prefix with the same documents makes the same events again, which the resend tests rely
  // on.
  JsonValue events = JsonValue::array();
  int n = 0;
  for (const auto& [type, payload] : documents) {
    JsonValue event = JsonValue::object();
    event.set("aggregate_type", JsonValue(type));
    // The increment here also sets the number that sequence_no uses below, so this line has to run
    // before that one.
    event.set("event_id", JsonValue(fmt::format("{}{}", prefix, ++n)));
    event.set("local_id", payload.member_or_null("local_id"));
    event.set("operation", JsonValue("submit"));
    event.set("payload", payload);
    // The hash is taken over the canonical text, not over the payload as it is written into the
    // body, so the order in which a test sets its members does not matter.
    event.set("payload_hash", JsonValue(sha256_hex(canonical_json(payload))));
    event.set("sequence_no", JsonValue(std::int64_t{n}));
    events.push_back(std::move(event));
  }
  JsonValue body = JsonValue::object();
  body.set("device_id", JsonValue(device));
  body.set("events", std::move(events));
  return write_json(body);
}

// Wraps every payload as a Test Note and leaves numbering and hashing to event_batch. The default
// prefix suits tests that send one batch, or the same one twice.
std::string note_batch(const std::string& device, const std::vector<JsonValue>& payloads,
                       const std::string& prefix = "ev-") {
  std::vector<std::pair<std::string, JsonValue>> documents;
  for (const JsonValue& payload : payloads) documents.emplace_back("Test Note", payload);
  return event_batch(device, documents, prefix);
}

// The flag, when given, becomes a member set to true, and the Test Note kind reacts to it:
// "refuse" is turned down by the check, "bad" cannot be kept, and "fail" breaks the job itself.
// Without a flag the member is left out and the note is taken.
JsonValue note(const std::string& local_id, std::string_view flag = "") {
  JsonValue payload = JsonValue::object();
  payload.set("local_id", JsonValue(local_id));
  if (!flag.empty()) payload.set(flag, JsonValue(true));
  return payload;
}

// There are three grades of trouble here: a batch refused before any event is looked at, an event
// refused by itself, and a failure that ends the batch midway. What was recorded before the
// failure must stay in each case.
TEST_F(HubServiceTest, ABatchFailsWholeOnlyForAFailureAndKeepsWhatWentBefore) {
  std::vector<JsonValue> many;
  // Fifty-one notes are one over the limit. The size is judged first, so none of them is recorded,
  // not even the fifty that would have fitted.
  for (int i = 0; i < 51; ++i) many.push_back(note(fmt::format("n-{}", i)));
  const CurlReply too_many = call("sync.push_batch", note_batch("dev-till", many), "t-till");
  EXPECT_EQ(too_many.status, 417);
  EXPECT_NE(too_many.body.find("At most 50 events per batch"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 0);

  // A refusal by the check or by the keeping is that event's alone.
  const std::vector<JsonValue> refused = {note("r-1", "refuse"), note("r-2", "bad"), note("r-3")};
  const JsonValue answers =
      json_of(call("sync.push_batch", note_batch("dev-till", refused, "rv-"), "t-till")).member_or_null("message");
  ASSERT_EQ(answers.items().size(), 3u);
  EXPECT_EQ(answers.items()[0].member_or_null("error").member_or_null("message").as_string(), "The note is refused");
  EXPECT_EQ(answers.items()[1].member_or_null("error").member_or_null("message").as_string(),
            "The note cannot be kept");
  // The third event comes after two refused ones and is still taken, so a refusal neither stops
  // the batch nor undoes its neighbours.
  EXPECT_EQ(answers.items()[2].member_or_null("status").as_string(), "ok");
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 1);

  // The fifth fails outright: four stay, and come back as recorded.
  std::vector<JsonValue> five = {note("f-1"), note("f-2"), note("f-3"), note("f-4"), note("f-5", "fail")};
  const CurlReply failed = call("sync.push_batch", note_batch("dev-till", five, "fv-"), "t-till");
  EXPECT_EQ(failed.status, 500);
  const JsonValue error = json_of(failed).member_or_null("error");
  EXPECT_EQ(error.member_or_null("message").as_string(), "The branch master could not complete the request");
  EXPECT_TRUE(error.member_or_null("retryable").as_bool());
  // The cause of the failure mentions "disk I/O"; the till must get only the general message,
  // marked retryable, and none of the inner text.
  EXPECT_EQ(failed.body.find("disk I/O"), std::string::npos);
  // The reply was a 500, yet fv-1 to fv-4 are kept in both tables. Each event is therefore settled
  // by itself and not in one transaction for the batch, and each kept event has its outbox row
  // beside it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event WHERE event_id LIKE 'fv-%'"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE event_id LIKE 'fv-%'"), 4);
  // With the failing note dropped, the rest make the same four events with the same ids and hashes
  // as before. The till may thus send again after a 500: it gets four answers, and the outbox does
  // not grow.
  five.pop_back();
  const JsonValue again =
      json_of(call("sync.push_batch", note_batch("dev-till", five, "fv-"), "t-till")).member_or_null("message");
  EXPECT_EQ(again.items().size(), 4u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE event_id LIKE 'fv-%'"), 4);

  // A screen may push but not send notes.
  const JsonValue screen =
      json_of(call("sync.push_batch", note_batch("dev-kds", {note("k-1")}, "kv-"), "t-kds")).member_or_null("message");
  // The screen passes the checks on the caller and on the batch's device id; the rule on what its
  // type may send is applied event by event, so the refusal sits in the answer's list and not in
  // the envelope.
  EXPECT_EQ(screen.items()[0].member_or_null("error").member_or_null("message").as_string(),
            "A kds device may not send Test Note submit to the branch master");
}

// One page request and what it must return. Here first is the name of the page's first record and
// is not looked at when the page is empty; next is a JSON value and not a string so that the type
// of the cursor is compared too.
struct PullCase {
  std::string params;
  std::size_t records;
  std::string first;
  JsonValue next;
  bool has_more;
};

// A sale without an offline number stands in the middle of good events, to show that the invoice
// kind's own refusal is treated like any other single refusal and does not hold up the till.
TEST_F(HubServiceTest, ASaleTheHubCannotKeepIsRefusedAloneAndTheTillsPushesGoOn) {
  // Builds a document type and payload pair for event_batch. Without a number the member is left
  // out altogether, which is the fault the hub refuses; with one the sale is complete enough to be
  // kept.
  const auto sale = [](const std::string& local_id, std::optional<std::string> number) {
    JsonValue payload = JsonValue::object();
    payload.set("local_id", JsonValue(local_id));
    if (number) payload.set("offline_number", JsonValue(*number));
    payload.set("items", parse_json(R"([{"item_code":"TEA","qty":"1"}])").value());
    return std::pair<std::string, JsonValue>("Sales Invoice", payload);
  };
  const auto in_note = [](const std::string& local_id) {
    return std::pair<std::string, JsonValue>("Test Note", note(local_id));
  };
  const JsonValue first = json_of(call("sync.push_batch",
                                       event_batch("dev-till",
                                                   {in_note("b-1"), sale("inv-1", std::nullopt), in_note("b-3"),
                                                    sale("inv-4", "T3-4"), in_note("b-5")},
                                                   "bv-"),
                                       "t-till"))
                              .member_or_null("message");
  ASSERT_EQ(first.items().size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    // Of the five events only index 1, the sale inv-1, fails. The events at 2 to 4 follow it and
    // are taken all the same.
    EXPECT_EQ(first.items()[i].member_or_null("status").as_string(), i == 1 ? "error" : "ok") << i;
  }
  EXPECT_EQ(write_json(first.items()[1].member_or_null("error")),
            R"({"code":"validation","message":"Invoice has no offline number","retryable":false})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event WHERE event_id LIKE 'bv-%'"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE event_id LIKE 'bv-%'"), 4);
  // The one invoice is inv-4. Nothing of inv-1 may remain, neither its row nor its stock lines, or
  // the branch's stock would count a sale that was never accepted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_stock_line WHERE invoice_local_id = 'inv-1'"), 0);

  // The next batch must go through as if nothing had happened, so a refused event does not block
  // the ones the till sends later. After it there are two invoices, inv-4 and inv-6.
  const JsonValue next =
      json_of(
          call("sync.push_batch", event_batch("dev-till", {sale("inv-6", "T3-6"), in_note("b-7")}, "nv-"), "t-till"))
          .member_or_null("message");
  ASSERT_EQ(next.items().size(), 2u);
  EXPECT_EQ(next.items()[0].member_or_null("status").as_string(), "ok");
  EXPECT_EQ(next.items()[1].member_or_null("status").as_string(), "ok");
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 2);
}

// The relay log starts empty, so entry number i belongs to customer C-i, and cursors and names can
// be read off one another in the table below.
TEST_F(HubServiceTest, PullsPageThroughTheRelayLog) {
  ASSERT_TRUE(hub.app->db_task([](Connection& db) -> Result<void> {
    // All the entries are written in one transaction, so they appear together at the commit; a
    // failing put returns through TRY before that line is reached.
    Transaction transaction(db, TransactionKind::immediate);
    for (int i = 1; i <= 1001; ++i) {
      JsonValue record = JsonValue::object();
      record.set("name", JsonValue(fmt::format("C-{}", i)));
      // A null record marks C-3 as deleted. It still takes number 3 in the log, which is why the
      // numbers after it stay in step with the names.
      TRY(put_relay_record(db, "customer", fmt::format("C-{}", i), i == 3 ? nullptr : &record, at(9, 0)));
    }
    transaction.commit();
    return {};
  }));
  // A cursor names the last entry already seen: " 42 " is trimmed and gives 43 and 44, then "44".
  // Negative, fractional and blank cursors start from the beginning. The limit is held between 1
  // and 1000 and is 500 when absent: a limit of 5000 covers entries 1 to 1000, of which C-3 is a
  // deletion, so 999 records; the default gives 499 in the same way. At the end of the log, cursor
  // 1001 returns nothing and stays 1001.
  const std::vector<PullCase> cases = {
      {R"({"cursor":" 42 ","limit":2})", 2, "C-43", JsonValue("44"), true},
      {R"({"cursor":"-5","limit":1})", 1, "C-1", JsonValue("1"), true},
      {R"({"cursor":-5,"limit":1})", 1, "C-1", JsonValue("1"), true},
      {R"({"cursor":2.5,"limit":1})", 1, "C-1", JsonValue("1"), true},
      {R"({"cursor":" ","limit":0})", 1, "C-1", JsonValue("1"), true},
      {R"({"cursor":"1000","limit":1})", 1, "C-1001", JsonValue("1001"), false},
      {R"({"cursor":1001})", 0, "", JsonValue("1001"), false},
      {R"({"cursor":0,"limit":5000})", 999, "C-1", JsonValue("1000"), true},
      {R"({})", 499, "C-1", JsonValue("500"), true},
  };
  for (const PullCase& c : cases) {
    SCOPED_TRACE(c.params);
    std::string params = c.params;
    // Puts the entity right after the opening brace. A body of just "{}" has length 2 and takes no
    // comma, as nothing follows; any longer one does.
    params.insert(1, params.size() > 2 ? R"("entity":"customer",)" : R"("entity":"customer")");
    const CurlReply reply = call("sync.pull_changes", params, "t-unconf");
    // The caller is the unconfirmed till, so pulling is among the things it may do before a
    // manager has confirmed it. A failed status ends the test here, because the page below could
    // not be read.
    ASSERT_EQ(reply.status, 200) << reply.body;
    const JsonValue page = json_of(reply).member_or_null("message");
    const auto& records = page.member_or_null("records").items();
    EXPECT_EQ(records.size(), c.records);
    if (!records.empty()) {
      EXPECT_EQ(records[0].member_or_null("name").as_string(), c.first);
    }
    // Both sides are compared as JSON text, so the cursor has to come back as the string "44"; the
    // number 44 would not match.
    EXPECT_EQ(write_json(page.member_or_null("next_cursor")), write_json(c.next));
    EXPECT_EQ(page.member_or_null("has_more").as_bool(), c.has_more);
    EXPECT_EQ(page.member_or_null("entity").as_string(), "customer");
  }
  // The deleted record is a tombstone within its page; no key travels.
  const JsonValue first = json_of(call("sync.pull_changes", R"({"entity":"customer","limit":3})", "t-till"));
  // The page of three covers C-1, C-2 and the deletion, so a deletion counts toward the limit
  // though it is listed apart from the records.
  EXPECT_EQ(write_json(first.member_or_null("message").member_or_null("tombstones")), R"(["C-3"])");
  EXPECT_EQ(first.member_or_null("message").find("pin_seal_key"), nullptr);
  // Text that is no number and a value of the wrong type are refused. They are not taken as a
  // start from the beginning, unlike the blank and the fractional cursor above.
  for (const std::string params :
       {R"({"entity":"customer","cursor":"abc"})", R"({"entity":"customer","cursor":true})"}) {
    EXPECT_NE(call("sync.pull_changes", params, "t-till").body.find("Invalid cursor"), std::string::npos);
  }
  EXPECT_NE(call("sync.pull_changes", R"({"entity":"nope"})", "t-till").body.find("Unknown entity nope"),
            std::string::npos);
  EXPECT_NE(call("sync.pull_changes", "{}", "t-till").body.find("entity is required"), std::string::npos);
}

// The heartbeat does two jobs: it notes on the till's row how many documents still wait there, and
// it answers with the log's position, the time and the branch's devices.
TEST_F(HubServiceTest, HeartbeatsStampThePendingCountAndListTheBranch) {
  // Reads the column through two layers: the task's Result, which the checks unwrap with a star,
  // and an optional for a column that may be NULL.
  const auto pending = [&] {
    return hub.app->db_task([](Connection& db) -> Result<std::optional<std::int64_t>> {
      return std::get<0>(
          *db.query_row<std::optional<std::int64_t>>("SELECT pending FROM hub_terminal WHERE terminal_id = 't-till'"));
    });
  };
  const JsonValue beat = json_of(call("hub.heartbeat", R"({"pending":-3})", "t-till")).member_or_null("message");
  // The till sent -3, and a count below zero is kept as 0.
  EXPECT_EQ(*pending(), std::optional<std::int64_t>(0));
  EXPECT_EQ(beat.member_or_null("relay_seq").as_int64(), 0);
  EXPECT_EQ(beat.member_or_null("server_time").as_string(), "2026-03-07T09:00:00.000Z");
  ASSERT_TRUE(beat.find("devices"));
  // The 4 is stored; the "x" that follows is no number and leaves the 4 in place, neither failing
  // the call nor clearing the count.
  json_of(call("hub.heartbeat", R"({"pending":4})", "t-till"));
  json_of(call("hub.heartbeat", R"({"pending":"x"})", "t-till"));
  EXPECT_EQ(*pending(), std::optional<std::int64_t>(4));
  // The unconfirmed device learns no device list.
  EXPECT_EQ(json_of(call("hub.heartbeat", "{}", "t-unconf")).member_or_null("message").find("devices"), nullptr);

  // A device paired again is listed once, by its live row, in lower case; the
  // hub's own device keeps its name.
  ASSERT_TRUE(hub.app->db_task([](Connection& db) -> Result<void> {
    // The hub's own device gets a name of its own, then two revoked rows are added that repeat
    // known device ids in upper case: DEV-TILL for a till that has a live row, and the hub's own
    // id under the name "Not the hub". Neither may add an entry or change a name in the list.
    db.execute("UPDATE device_profile SET device_name = 'Front till'");
    db.execute(
        "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, revoked, paired_at, "
        "updated_at) VALUES ('t-old', 'Old name', 'x', 'x', 'DEV-TILL', 1, '2026-03-01T08:00:00.000Z', "
        "'2026-03-01T08:00:00.000Z'), ('t-own', 'Not the hub', 'x', 'x', "
        "(SELECT upper(device_id) FROM device_profile), 1, '2026-03-01T08:00:00.000Z', '2026-03-01T08:00:00.000Z')");
    return {};
  }));
  const JsonValue devices =
      json_of(call("hub.heartbeat", "{}", "t-till")).member_or_null("message").member_or_null("devices");
  std::vector<std::string> listed;
  for (const JsonValue& device : devices.items()) {
    listed.push_back(fmt::format("{}|{}|{}", device.member_or_null("device_id").as_string(),
                                 device.member_or_null("name").as_string(),
                                 device.member_or_null("is_master").as_bool()));
  }
  // Six entries: the hub itself and the fixture's five tills. Matching ids without folding the
  // case would have given eight.
  ASSERT_EQ(listed.size(), 6u);
  // The hub comes first and is the master, under the name from device_profile and not the one from
  // the added row.
  EXPECT_TRUE(listed[0].ends_with("|Front till|true"));
  EXPECT_NE(std::ranges::find(listed, "dev-till|Till t-till|false"), listed.end());
  // A removed device with no live row to take its place is still listed, so its name can be shown.
  EXPECT_NE(std::ranges::find(listed, "dev-gone|Till t-gone|false"), listed.end());
}

// The clock stands at 09:00:00.000. A till seen at 08:58:00.000 is exactly two minutes back and
// counts as online; one seen a millisecond earlier does not. The till seen this very moment is the
// removed one and is not counted either.
TEST_F(HubServiceTest, TheStatusCountsTillsSeenWithinTwoMinutes) {
  ASSERT_TRUE(hub.app->db_task([](Connection& db) -> Result<void> {
    db.execute("UPDATE hub_terminal SET last_seen_at = '2026-03-07T08:58:00.000Z' WHERE terminal_id = 't-till'");
    db.execute("UPDATE hub_terminal SET last_seen_at = '2026-03-07T08:57:59.999Z' WHERE terminal_id = 't-waiter'");
    db.execute("UPDATE hub_terminal SET last_seen_at = '2026-03-07T09:00:00.000Z' WHERE terminal_id = 't-gone'");
    return {};
  }));
  // The list of addresses is also what tells whether the hub is listening: set, it is running, and
  // nullopt below means stopped.
  hub.app->set_hub_lan_addresses(std::vector<std::string>{"192.168.1.20:8456"});
  const auto status = load_hub_status(*hub.app);
  ASSERT_TRUE(status);
  ASSERT_TRUE(status->service);
  EXPECT_TRUE(status->service->listening);
  EXPECT_EQ(status->service->addresses, std::vector<std::string>{"192.168.1.20:8456"});
  EXPECT_EQ(status->service->port, 8456);
  EXPECT_EQ(status->service->fingerprint, fingerprint_display(hub.certificate.fingerprint));
  // Four of the fixture's five tills, as t-gone is removed; of those, only t-till was seen in
  // time.
  EXPECT_EQ(status->service->devices, 4u);
  EXPECT_EQ(status->service->devices_online, 1u);

  hub.app->set_hub_lan_addresses(std::nullopt);
  const auto stopped = load_hub_status(*hub.app);
  EXPECT_FALSE(stopped->service->listening);
  EXPECT_TRUE(stopped->service->addresses.empty());
  // The port is still given after the stop, so it does not come from the addresses, which are
  // empty by now.
  EXPECT_EQ(stopped->service->port, 8456);
}

TEST_F(HubServiceTest, ManagersListTheDevicesAndRemoveOneOnce) {
  ASSERT_TRUE(hub.app->db_task([](Connection& db) -> Result<void> {
    // Every row gets the same recent time, the removed one's too, so that t-gone can only show as
    // offline because it is removed.
    db.execute("UPDATE hub_terminal SET last_seen_at = '2026-03-07T08:59:00.000Z'");
    db.execute("UPDATE hub_terminal SET name = 'till t-Waiter' WHERE terminal_id = 't-waiter'");
    return {};
  }));
  const auto devices = paired_devices(*hub.app);
  ASSERT_TRUE(devices);
  std::vector<std::string> order;
  for (const PairedDevice& device : *devices) {
    // Each device becomes one line of id, online, awaiting confirmation and type, with "-" for a
    // till that has no confirmed type yet.
    order.push_back(fmt::format("{} {} {} {}", device.terminal_id, device.online, device.awaiting_confirmation,
                                device.confirmed_type.value_or("-")));
  }
  // Live devices come first and removed ones last: t-gone would stand near the top by its name but
  // closes the list.
  EXPECT_EQ(order, (std::vector<std::string>{"t-kds true false kds", "t-till true false restaurant_pos",
                                             "t-unconf true true -", "t-waiter true false waiter",
                                             "t-gone false false restaurant_pos"}));

  // The id is trimmed before use. The call returns the list as it is after the removal: still five
  // entries, with t-till now behind the live ones.
  const auto left = revoke_terminal(*hub.app, " t-till ");
  ASSERT_TRUE(left);
  EXPECT_EQ(left->size(), 5u);
  EXPECT_TRUE(left->back().revoked);
  EXPECT_EQ(left->back().terminal_id, "t-till");
  const auto again = revoke_terminal(*hub.app, "t-till");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), CoreError::not_found("Terminal not found or already revoked"));
  // Only outer spaces are forgiven; one inside the id makes it invalid, which is a different error
  // from an id that is well formed but no longer to be found.
  EXPECT_EQ(revoke_terminal(*hub.app, "t till").error(), CoreError::validation("Invalid terminal id"));
  // One audit row in the name of the signed-in manager, although removal was tried three times:
  // the attempt on a removed till and the one with the invalid id write none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'terminal_revoked' AND "
                  "entity_type = 'Branch Terminal' AND entity_id = 't-till' AND actor = 'mgr' AND detail_json = '{}'"),
            1);
  // The removed till is refused from then on.
  EXPECT_EQ(call("hub.heartbeat", "{}", std::string("t-till")).status, 403);
}

TEST_F(HubServiceTest, ABootstrapIsTheMastersProfileNamedForTheCallerWithTokensOnlyForConfirmedTills) {
  // The cached profile does not hold the payment token, only the mark that one is stored; the
  // token itself lies in the secret store under the name of the payment terminal. The master has
  // to put the two together for a caller that may have it.
  const std::string profile =
      profile_text(R"("payment_terminals":[{"name":"T1","config":{"security_token_stored":true}}])");
  ASSERT_TRUE(hub.app->db_task([&](Connection& db) {
    return save_profile_cache(db, read_bootstrap_text(profile).value(), parse_json(profile).value(), at(8, 0));
  }));
  ASSERT_TRUE(hub.app->config().secret_store->set_secret("payment-terminal:T1", "tok-1"));
  struct Case {
    std::string terminal;
    std::string config;
  };
  // For t-till the mark is replaced by the token itself. The waiter is confirmed too but its type
  // does not get the token, and the unconfirmed till gets none either; both receive the mark as it
  // was cached.
  for (const Case& c :
       {Case{"t-till", R"({"security_token":"tok-1"})"}, Case{"t-waiter", R"({"security_token_stored":true})"},
        Case{"t-unconf", R"({"security_token_stored":true})"}}) {
    SCOPED_TRACE(c.terminal);
    const CurlReply reply = call("device.get_bootstrap", "{}", c.terminal);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const JsonValue bootstrap = json_of(reply).member_or_null("message");
    const JsonValue& device = bootstrap.member_or_null("device");
    // The device part names the caller and not the master whose profile is handed out, so each
    // till sees its own short name.
    EXPECT_EQ(device.member_or_null("device_short").as_string(), "S-" + c.terminal);
    EXPECT_TRUE(device.member_or_null("pos_profile").is_null());
    EXPECT_EQ(bootstrap.member_or_null("server_time").as_string(), "2026-03-07T09:00:00.000Z");
    EXPECT_EQ(write_json(bootstrap.member_or_null("payment_terminals").items()[0].member_or_null("config")), c.config);
  }
}

// The push channel as the dispatcher hands it work.
class RecordingChannel final : public HubPushChannel {
 public:
  // Writes the call down as one line and answers "done", which the dispatcher must wrap in its
  // envelope. The caller is recorded in its session form, so the test sees exactly what an
  // extension would be told about it.
  HubResult<JsonValue> call_extension_method(const HubExtension& extension, std::string_view rest,
                                             const JsonValue& params, const HubCaller& caller, PosApp&) override {
    std::lock_guard lock(mutex);
    extension_calls.push_back(
        fmt::format("{} {} {} {}", extension.name(), rest, write_json(params), write_json(caller.to_session_json())));
    return JsonValue("done");
  }
  // The channel gets the caller check to run for itself, and it must do so before anything else: a
  // refused caller is returned as the error and leaves no entry in polls.
  HubMethodOutcome poll_hub_events(const HubEventsQuery& query, const HubCallerCheck& check, PosApp& app) override {
    auto caller = run_hub_caller_check(app, check);
    if (!caller) return std::move(caller).error();
    std::lock_guard lock(mutex);
    // A missing topics list is written as "none", which keeps it apart from a list that was sent
    // but is empty.
    std::string topics = "none";
    if (query.topics) topics = fmt::format("{}", fmt::join(*query.topics, ","));
    polls.push_back(
        fmt::format("{} {} {} {} {}", query.ext, query.after.value_or("-"), topics, query.wait.count(), query.limit));
    return JsonValue::object();
  }

  // Requests are served on the hub's own threads, so both lists are written under this lock.
  std::mutex mutex;
  std::vector<std::string> extension_calls;
  std::vector<std::string> polls;
};

TEST_F(HubServiceTest, TheEventsLongPollAndExtensionMethodsGoToThePushChannel) {
  auto channel = std::make_shared<RecordingChannel>();
  dispatcher.push = channel;
  // The raw parameters and what the channel must receive. A wait of 60 is cut to 15 seconds, -1
  // and 2.5 become 0. A limit of 0 is raised to 1, 9000 is cut to 500, and the text "3" is no
  // number and gives 500 as well. The cursor may come as the text "17" or the number 42, while
  // true counts as no cursor.
  const std::vector<std::pair<std::string, std::string>> polls = {
      {R"({"ext":"tovira_restaurant","after":"17","topics":["a","b"],"wait":60,"limit":0})",
       "tovira_restaurant 17 a,b 15 1"},
      {R"({"ext":"tovira_restaurant","after":42,"wait":-1,"limit":9000})", "tovira_restaurant 42 none 0 500"},
      {R"({"ext":"tovira_restaurant","after":true,"wait":2.5,"limit":"3"})", "tovira_restaurant - none 0 500"},
  };
  for (const auto& [params, seen] : polls) {
    SCOPED_TRACE(params);
    EXPECT_EQ(call("hub.events", params, "t-unconf").status, 200);
    EXPECT_EQ(channel->polls.back(), seen);
  }
  EXPECT_NE(
      call("hub.events", R"({"ext":"tovira_restaurant","topics":["a",1]})", "t-unconf").body.find("topics are strings"),
      std::string::npos);
  EXPECT_NE(call("hub.events", "{}", "t-unconf").body.find("ext is required"), std::string::npos);
  EXPECT_EQ(call("hub.events", R"({"ext":"tovira_restaurant"})").status, 401);
  // Still the three polls of the table: bad topics, a missing ext and a caller without credentials
  // all ended before a poll was recorded.
  EXPECT_EQ(channel->polls.size(), 3u);

  const CurlReply answered = hub.curl("POST", "/api/method/tovira_restaurant.api.orders.list",
                                      "-H 'Content-Type: application/json' -d '{\"x\":1}' "
                                      "-H 'Authorization: token t-waiter:secret-t-waiter'");
  EXPECT_EQ(answered.body, R"({"message":"done"})");
  // A caller the check refuses never reaches the channel.
  for (const std::string authorization : {"-H 'Authorization: token t-waiter:wrong'", "", "-H 'Authorization: x'"}) {
    SCOPED_TRACE(authorization);
    EXPECT_EQ(hub.curl("POST", "/api/method/tovira_restaurant.api.orders.list",
                       "-H 'Content-Type: application/json' -d '{}' " + authorization)
                  .status,
              401);
  }
  // Only the call with the right secret is here. The prefix up to "api." has been taken off,
  // leaving orders.list, and the parameters are as the till sent them.
  ASSERT_EQ(channel->extension_calls.size(), 1u);
  EXPECT_EQ(
      channel->extension_calls[0],
      R"(tovira_restaurant orders.list {"x":1} {"type":"terminal","terminalId":"t-waiter","name":"Till t-waiter",)"
      R"("deviceId":"dev-waiter"})");

  // A push that recorded something wakes the streams; an empty one does not.
  const std::vector<std::string> everyone = {"*"};
  // The event is written straight into the database, which by itself does not move the watch. The
  // empty batch must leave the watch where it is, and the batch with a recorded note must bring it
  // up to this event's number.
  const auto seq = hub.app->db_task([&](Connection& db) {
    return store_hub_push_event(db, "tovira_restaurant", "orders://changed", everyone, JsonValue::object(), at(9, 0));
  });
  ASSERT_TRUE(seq);
  const std::int64_t before = hub.app->push_watch()->current();
  call("sync.push_batch", R"({"device_id":"dev-till","events":[]})", "t-till");
  EXPECT_EQ(hub.app->push_watch()->current(), before);
  call("sync.push_batch", note_batch("dev-till", {note("p-1")}, "pv-"), "t-till");
  EXPECT_EQ(hub.app->push_watch()->current(), *seq);
}

TEST_F(HubServiceTest, TheExtensionChannelAnswersPollsAndCommandsAndAPushWakesTheStreams) {
  dispatcher.push = std::make_shared<ExtensionPushChannel>(nullptr);
  // Calls as t-till and hands back only the content of the envelope, so the checks below can read
  // the answer directly.
  const auto message = [&](const std::string& method, const std::string& body) {
    return json_of(call(method, body, std::string("t-till"))).member_or_null("message");
  };
  const JsonValue echoed = json_of(hub.curl("POST", "/api/method/tovira_restaurant.api.echo",
                                            "-H 'Content-Type: application/json' -d '{\"x\":1}' "
                                            "-H 'Authorization: token t-till:secret-t-till'"));
  EXPECT_EQ(write_json(echoed), R"({"message":{"x":1}})");

  // A first poll without a cursor brings no events, only the position to go on from. The test
  // keeps that cursor so that its second poll covers just what is stored after this point.
  const JsonValue first = message("hub.events", R"({"ext":"tovira_restaurant"})");
  EXPECT_TRUE(first.member_or_null("events").items().empty());
  const std::string cursor = first.member_or_null("cursor").as_string();

  // What a till's push stored in its own transaction, as an invoice's relay
  // hook does, is heard once the push is answered.
  const std::vector<std::string> everyone = {"*"};
  const auto seq = hub.app->db_task([&](Connection& db) {
    return store_hub_push_event(db, "tovira_restaurant", "orders://changed", everyone, JsonValue::object(), at(9, 0));
  });
  ASSERT_TRUE(seq);
  // Stored is not yet announced: the watch is behind the event until a push is answered. Without
  // this check the equality after the push would prove nothing.
  EXPECT_LT(hub.app->push_watch()->current(), *seq);
  call("sync.push_batch", note_batch("dev-till", {note("w-1")}, "wv-"), "t-till");
  EXPECT_EQ(hub.app->push_watch()->current(), *seq);

  const JsonValue page =
      message("hub.events", fmt::format(R"({{"ext":"tovira_restaurant","after":"{}","wait":5}})", cursor));
  // The cursor from the first poll is still accepted, so the page continues from it and holds the
  // one event stored since.
  EXPECT_FALSE(page.member_or_null("reset").as_bool());
  ASSERT_EQ(page.member_or_null("events").items().size(), 1u);
  EXPECT_EQ(page.member_or_null("events").items()[0].member_or_null("kind").as_string(), "orders://changed");
}

// A paired till's changes are most of a hub's pushes, written by the kinds in
// the till's own job: they count toward pruning the push journal as the hub's
// own publications do.
TEST_F(HubServiceTest, ATillsChangesPruneThePushJournal) {
  // The journal starts with one event dated 48 hours back, old enough to be dropped by the next
  // pruning. What is tested is that the till's changes alone set that pruning off.
  const std::vector<std::string> everyone = {"*"};
  ASSERT_TRUE(hub.app->db_task([&](Connection& db) {
    return store_hub_push_event(db, "tovira_restaurant", "orders://changed", everyone, JsonValue::object(),
                                at(9, 0) - std::chrono::hours(48));
  }));
  std::vector<JsonValue> notes;
  // The 128 notes are more than the 50 one batch may hold, so the events are taken out of the body
  // and given to the intake one by one, without the dispatcher.
  for (int i = 0; i < 128; ++i) notes.push_back(note(fmt::format("p-{}", i)));
  const JsonValue events = parse_json(note_batch("Dev-Till", notes, "pv-")).value().member_or_null("events");
  // No request is checked here, so the caller is filled in by hand as the check would have found
  // it for t-till.
  const HubTerminalCaller till{
      .terminal_id = "t-till", .name = "Till t-till", .device_id = "Dev-Till", .confirmed_type = "restaurant_pos"};
  TillEventIntake intake;
  for (const JsonValue& event : events.items()) ASSERT_TRUE(intake.accept_event(*hub.app, till, event));
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 128);
  // All 128 changes are recorded and the old event is gone, though the hub itself published
  // nothing in between.
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_push_event"), 0);
}

// Follows two notes the whole way: from the till to the hub's outbox, from there to a fake back
// office, and then the till's repeat of the batch after delivery.
TEST_F(HubServiceTest, TheMastersSyncHandsEachRelayedEventToTheBackOfficeOnceAsTheTillsOwn) {
  using namespace std::chrono_literals;
  FakeBackOffice office(hub.dir.path());
  const ErpConnector connector(MethodPrefixes{}, TlsConfig{.ca_file = office.ca_file()},
                               ErpHttpOptions{.total_timeout = 5s, .connect_timeout = 2s});
  auto client = connector.connect(office.base_url(), "hub-key", "hub-secret");
  ASSERT_TRUE(client) << client.error().message;

  const std::string batch = note_batch("dev-till", {note("s-1"), note("s-2")}, "sv-");
  const JsonValue first = json_of(call("sync.push_batch", batch, "t-till")).member_or_null("message");
  ASSERT_EQ(first.items().size(), 2u);
  EXPECT_EQ(first.items()[0].member_or_null("status").as_string(), "ok");

  {
    const LogCapture quiet;
    // A false result means the pass ended without an error. The second pass must find nothing left
    // to send; the single batch counted below covers both passes.
    EXPECT_FALSE(push_outbox(*hub.app, *client, "dev-hub"));
    EXPECT_FALSE(push_outbox(*hub.app, *client, "dev-hub"));
  }
  const auto batches = office.batches();
  ASSERT_EQ(batches.size(), 1u);
  // The push ran for dev-hub, yet the batch goes out under the till's id, so the back office books
  // the notes as the till's own.
  EXPECT_EQ(batches[0].device_id, "Dev-Till");
  ASSERT_EQ(batches[0].events.size(), 2u);
  for (std::int64_t n = 1; n <= 2; ++n) {
    const PushedEvent& sent = batches[0].events[static_cast<std::size_t>(n - 1)];
    EXPECT_EQ(sent.event_id, fmt::format("sv-{}", n));
    // The till's numbers 1 and 2 are sent on as they were and in that order, the batch having been
    // built with ids and numbers that agree.
    EXPECT_EQ(sent.sequence_no, n);
    EXPECT_EQ(office.times_sent(sent.event_id), 1u);
  }
  EXPECT_EQ(office.kept().size(), 2u);

  // The till sends the batch again, its answer lost: both were delivered.
  const JsonValue again = json_of(call("sync.push_batch", batch, "t-till")).member_or_null("message");
  ASSERT_EQ(again.items().size(), 2u);
  for (const JsonValue& answer : again.items()) {
    // Before delivery a repeat is answered "ok" without a name. Now the hub knows what the back
    // office made of each note, so it answers "duplicate" and gives the name, and the till can
    // settle its copy.
    EXPECT_EQ(answer.member_or_null("status").as_string(), "duplicate");
    EXPECT_FALSE(answer.member_or_null("name").is_null());
  }
  // The repeat queues nothing new, so the back office will not be sent the notes again.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE origin_device_id = 'Dev-Till'"), 2);
}

TEST(HubServiceBootstrap, ATillsOwnProfileComesFromTheBackOfficeAndItsKeptCopyStandsInWithoutItsToken) {
  using namespace std::chrono_literals;
  // The argument switches on fetching each till's own profile and sets how long a kept copy counts
  // as fresh, here 60 seconds. The clock steps of 59 and then 2 seconds land on either side of
  // that limit.
  HubServiceFixture fixture(60s);
  // Counts how often the back office was asked for a bootstrap, failed attempts included. The lock
  // is needed because the hub's request threads add to the same list.
  const auto bootstrap_calls = [&] {
    std::lock_guard lock(fixture.erp->mutex);
    return std::ranges::count(fixture.erp->calls, std::string("device.get_bootstrap"),
                              &std::pair<std::string, JsonValue>::first);
  };
  const auto fetch = [&](const std::string& terminal) { return fixture.call("device.get_bootstrap", "{}", terminal); };

  const CurlReply first = fetch("t-till");
  ASSERT_EQ(first.status, 200) << first.body;
  const JsonValue answer = HubServiceFixture::json_of(first).member_or_null("message");
  EXPECT_EQ(answer.member_or_null("device").member_or_null("device_id").as_string(), "Dev-Till");
  EXPECT_EQ(answer.member_or_null("server_time").as_string(), "2026-03-07T09:00:00.000Z");
  // The back office's answer holds a token. It must be missing both from what the till receives
  // and from the copy that is kept, so a later answer from that copy cannot bring it back.
  EXPECT_EQ(first.body.find("erp-token"), std::string::npos);
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM branch_terminal_bootstrap WHERE device_id = 'Dev-Till' AND "
                          "instr(bootstrap_json, 'erp-token') = 0"),
            1);
  EXPECT_EQ(bootstrap_calls(), 1);

  // Fresh: the kept copy, without asking.
  fixture.hub.clock->advance(59s);
  // At 59 seconds the copy is still fresh, and the count of calls stays at one.
  EXPECT_EQ(fetch("t-till").status, 200);
  EXPECT_EQ(bootstrap_calls(), 1);

  // Stale and the back office away: the kept copy still; without one, 503.
  fixture.hub.clock->advance(2s);
  fixture.erp->offline = true;
  const CurlReply stale = fetch("t-till");
  EXPECT_EQ(stale.status, 200);
  // At 61 seconds the copy is stale, so the back office was asked a second time; that call failed
  // and the old copy was served in its place.
  EXPECT_EQ(bootstrap_calls(), 2);
  // The waiter has never fetched its profile, so there is no copy to fall back on. It is not given
  // another till's copy but told to try later.
  const CurlReply none = fetch("t-waiter");
  EXPECT_EQ(none.status, 503);
  EXPECT_NE(none.body.find("The branch master cannot reach tovira erp for this till's POS Profile yet"),
            std::string::npos);
}

TEST_F(HubServiceTest, ATillsOwnClientKeepsOneConnectionAcrossCalls) {
  // The client accepts the hub by the fingerprint of its certificate and not through a certificate
  // authority, as a paired till does.
  const auto verifier = PinnedVerifier::pinned(hub.certificate.fingerprint);
  auto client = ErpHttpClient::with_token(
      hub.base_url(), std::pair{std::string("t-till"), std::string("secret-t-till")}, hub_tls_client_config(verifier));
  ASSERT_TRUE(client);
  // The twenty calls go through one client object, one after the other, and every one of them must
  // succeed. The relay log is empty, so its position stays 0.
  for (int i = 0; i < 20; ++i) {
    const auto answer = client->call("hub.heartbeat", JsonValue::object());
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->member_or_null("relay_seq").as_int64(), 0);
  }
}

// The terminal's own code against this master on loopback: its bootstrap
// and its pull of the relay log, page by page.
TEST(HubServiceTerminal, ATillsOwnBootstrapAndPullRunAgainstTheMaster) {
  using namespace std::chrono_literals;
  // The till's bootstrap is fetched for it from the fake back office here, because the fixture is
  // built with the 60 second copy time.
  HubServiceFixture fixture(60s);
  ASSERT_TRUE(fixture.hub.app->db_task([](Connection& db) -> Result<void> {
    Transaction transaction(db, TransactionKind::immediate);
    for (int i = 1; i <= 1201; ++i) {
      JsonValue record = JsonValue::object();
      record.set("name", JsonValue(fmt::format("C-{}", i)));
      record.set("customer_name", JsonValue(fmt::format("Guest {}", i)));
      // As in the paging test, entry 3 is a deletion. With 1201 entries the log is longer than the
      // 1000 a page can hold, so the till needs at least two pages.
      TRY(put_relay_record(db, "customer", fmt::format("C-{}", i), i == 3 ? nullptr : &record, at(9, 0)));
    }
    transaction.commit();
    return {};
  }));

  CoreConfig config = plain_config();
  auto built = build_terminal_till(fixture.hub.dir.path(), std::move(config));
  ASSERT_TRUE(built) << built.error().message;
  // The reference points into built, which must therefore outlive every use of the till below.
  PosApp& till = **built;
  auto link = connect_branch_master(fixture.hub.base_url(), fixture.hub.certificate.fingerprint,
                                    ApiCredential{"t-till", "secret-t-till"}, plain_config().profile);
  ASSERT_TRUE(link) << link.error().message;

  const auto bootstrap = get_bootstrap(link->link, "Dev-Till");
  ASSERT_TRUE(bootstrap) << bootstrap.error().message;
  ASSERT_EQ(bootstrap->payment_terminals.size(), 1u);
  // The terminal entry arrives, but its token does not: a profile that came from the back office
  // has been cleared of it, even for a confirmed till.
  EXPECT_EQ(bootstrap->payment_terminals[0].config.find("security_token"), nullptr);
  // Kept as the sync pass keeps it; the pull needs the profile.
  ASSERT_TRUE(till.db_task(
      [&](Connection& db) { return save_profile_cache(db, *bootstrap, bootstrap->document.value(), at(9, 0)); }));

  std::vector<PullEntity> customers;
  // Only the customer entity is taken from the registry, as that is all the log holds; the pull
  // then has nothing else to ask for.
  for (const PullEntity& entity : till.registry().pull_entities) {
    if (entity.name == "customer") customers.push_back(entity);
  }
  ASSERT_EQ(customers.size(), 1u);
  {
    const LogCapture quiet;
    // A false result again means no error. If there is one, the message printed is the last error
    // from the till's own sync status.
    EXPECT_FALSE(pull_changes(till, link->link, "Dev-Till", PullSources{customers, nullptr, nullptr}))
        << till.current_sync_status().last_error.value_or("-");
  }
  const auto kept = till.db_task([](Connection& db) -> Result<std::tuple<std::int64_t, std::int64_t, std::string>> {
    const auto count = db.query_row<std::int64_t>("SELECT COUNT(*) FROM customer");
    const auto gone = db.query_row<std::int64_t>("SELECT COUNT(*) FROM customer WHERE erp_name = 'C-3'");
    const auto cursor = db.query_row<std::string>("SELECT cursor FROM sync_cursor WHERE doctype = 'customer'");
    return std::tuple{std::get<0>(*count), std::get<0>(*gone), std::get<0>(*cursor)};
  });
  ASSERT_TRUE(kept) << kept.error().message;
  // 1201 entries less the deletion make 1200 customers.
  EXPECT_EQ(std::get<0>(*kept), 1200);
  EXPECT_EQ(std::get<1>(*kept), 0);
  // The cursor counts log entries and not customers, so it ends at 1201.
  EXPECT_EQ(std::get<2>(*kept), "1201");
}

// A request that cannot get the hub's database within its wait (here the
// turn is held by a long job of the hub's own) is answered busy then, not
// when the hold ends, and the till's next try is taken.
TEST_F(HubServiceTest, ARequestThatCannotGetTheDatabaseInTimeIsAnsweredBusy) {
  // Two latches set the order: held tells that the job has the database, and release lets it go.
  const std::string batch = note_batch("dev-till", {note("n-1")});
  std::latch held(1);
  std::latch release(1);
  std::jthread holder([&] {
    (void)hub.app->db_task([&](Connection&) {
      held.count_down();
      release.wait();
    });
  });
  // Without this wait the request could get to the database before the holder does and simply
  // succeed.
  held.wait();
  const CurlReply busy = call("sync.push_batch", batch, "t-till");
  // The job is let go only once the reply is in hand. Had the request waited for the end of the
  // hold, the call above would never have returned.
  release.count_down();
  // The holder is joined before the counting below, which needs the database itself.
  holder.join();
  EXPECT_EQ(busy.status, 503) << busy.body;
  EXPECT_EQ(json_of(busy).member_or_null("exc_type").as_string(), "DatabaseBusyError") << busy.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 0);

  // The very same batch is taken now, with one row as the result, so the busy answer left nothing
  // behind that would make it a repeat.
  const CurlReply taken = call("sync.push_batch", batch, "t-till");
  EXPECT_EQ(taken.status, 200) << taken.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 1);
}

// The request threads run their own database jobs: a till's change is taken
// while every thread of the core's pool is held by other work.
TEST_F(HubServiceTest, ATillsChangeIsTakenWhileEveryThreadOfTheCoresPoolIsHeld) {
  // One holder for each thread of the pool, so that no pool thread is left over which could serve
  // the request.
  const std::size_t threads = BlockingPool::default_size();
  std::latch holding(static_cast<std::ptrdiff_t>(threads));
  std::latch release(1);
  std::vector<std::jthread> holders;
  for (std::size_t i = 0; i < threads; ++i) {
    // Each background task is started from a thread of its own, because it blocks on the latch
    // until the test releases it. Together they count holding down to zero only when all are
    // running at once.
    holders.emplace_back([&] {
      (void)hub.app->background_task([&] {
        holding.count_down();
        release.wait();
      });
    });
  }
  holding.wait();
  const CurlReply taken = call("sync.push_batch", note_batch("dev-till", {note("n-1")}), "t-till");
  release.count_down();
  // Clearing the vector joins every holder, so it has to come after the release; the other way
  // round the test would wait for itself.
  holders.clear();
  EXPECT_EQ(taken.status, 200) << taken.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 1);
}

}  // namespace
}  // namespace pos::testing
