/*
 * Follows a till through its life with a branch master: pairing, being removed, repairing the link
 * and leaving. The first tests check single steps on their own, such as error mapping, credential
 * checks and saving. The fixtures then pair a fresh till over loopback TLS, either with a master
 * whose answers are scripted or with a real one that has a database and a back office. Most tests
 * compare both sides afterwards, since a pairing that fails must leave neither a changed profile
 * or secret on the till nor a live terminal on the master.
 */
#include "pos-core/src/hub/client/terminal.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/app/services/terminal_refusal.hpp"
#include "pos-core/src/hub/server/secrets.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/src/repo/branch/hub_link.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"
#include "pos-core/src/service/branch_master_call.hpp"
#include "pos-core/src/sync/push_failure.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/log_capture.hpp"

namespace pos {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const CoreError kMismatch = CoreError::certificate_mismatch(
    "The branch master's certificate does not match the fingerprint entered. Compare it with the one shown on the "
    "master.");
// The master's refusal of a till it removed, as the till reads it.
ErpError removal_refusal() {
  ErpError refused = ErpError::auth(403, std::string(kTerminalRemovedMessage));
  // The type is what marks this refusal as a removal. The same 403 text without it does not mark
  // the till, as the table of the mark test shows.
  refused.exception_type = "TerminalRemovedError";
  return refused;
}

// Expected when the master did send both values but they cannot be stored: an id over 64
// characters or with a colon in it, or a secret over 128.
const CoreError kInvalidCredentials = CoreError::server("The master issued invalid credentials");

// A till on its own that was never set up, in a folder of its own.
class TillToPair {
 public:
  // `options` are the time limits of its links.
  explicit TillToPair(const ErpHttpOptions& options = {}) {
    CoreConfig config = testing::plain_config();
    config.clock = clock;
    config.secret_store = secrets;
    config.connector = std::make_shared<const ErpConnector>(MethodPrefixes{}, std::nullopt, options);
    auto built = PosApp::build(testing::open_core_database(folder.path() / "till.db", testing::at(8, 0)),
                               StartupEnv{folder.path(), "0.11.2", "linux", std::nullopt}, std::move(config));
    if (!built) throw std::runtime_error(built.error().message);
    app = *built;
  }

  // The text of a one-row query, "NULL" for null and "none" without a row.
  std::string text(const std::string& sql) {
    // The query must give one text column, so numbers are turned into text with || '' in the SQL.
    // Joining with || gives NULL as soon as one part is NULL, which is why the queries wrap
    // optional columns in coalesce.
    return *app->db_task([&](Connection& db) -> Result<std::string> {
      const auto row = db.query_row<std::optional<std::string>>(sql);
      return row ? std::get<0>(*row).value_or("NULL") : std::string("none");
    });
  }
  std::optional<std::string> secret(const std::string& entry) { return *secrets->get_secret(entry); }
  bool revoked() {
    return *app->db_task([](Connection& db) { return terminal_revoked(db); });
  }

  testing::TempDir folder;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>(testing::at(9, 0), std::nullopt);
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<PosApp> app;
};

// "ok", or the failure's kind and message.
std::string outcome(const Result<void>& result) {
  // Turning results into text lets one comparison cover success, kind and message, and a failed
  // test prints them in readable form. failure() gives an expected error the same form.
  if (result) return "ok";
  return fmt::format("{}: {}", kind_name(result.error().kind), result.error().message);
}
std::string failure(const CoreError& error) { return outcome(std::unexpected(error)); }

std::string log_text(const testing::LogCapture& log) {
  std::string text;
  for (const std::string& line : log.lines()) text += line + "\n";
  return text;
}

// The typed form of a fingerprint's first `digits` digits: lower case, in
// pairs joined by ':'.
std::string typed_prefix(const std::string& fingerprint, std::size_t digits) {
  std::string typed;
  for (std::size_t i = 0; i < digits; ++i) {
    // A separator goes before each even position except the first, so 4 digits of AB12 give ab:12
    // and 16 digits give 23 characters. The caller must not ask for more digits than the
    // fingerprint has.
    if (i > 0 && i % 2 == 0) typed += ':';
    typed += static_cast<char>(std::tolower(static_cast<unsigned char>(fingerprint[i])));
  }
  return typed;
}

TEST(MapHubCallError, ARefusedCertificateFirstThenTheMastersRefusalsByKind) {
  const auto trusting = PinnedVerifier::pinned("00112233445566778899AABBCCDDEEFF");
  const auto refusing = PinnedVerifier::pinned("00112233445566778899AABBCCDDEEFF");
  // Both verifiers pin the same value. This failed check is the only difference between them: the
  // refusing one remembers it, and the mapping reads that memory.
  ASSERT_FALSE(refusing->check_server_certificate("a certificate of another master"));
  struct Case {
    std::string name;
    ErpError error;
    const PinnedVerifier& verifier;
    CoreError expected;
  };
  // libcurl's text for a bad certificate arrives as an ordinary offline error. It is used with
  // both verifiers below to show that the verifier, not the text, decides between a mismatch and
  // an unreachable master.
  const ErpError tls_failure = ErpError::offline("SSL peer certificate or SSH remote key was not OK");
  const ErpError bad_gateway = ErpError::server(502, "tovira erp error: upstream");
  const ErpError gone = ErpError::not_found("Failed to get method for hub.pair");
  // The first two rows show that a refused certificate wins over any answer, even a 401. Later
  // rows separate close neighbours: a 503 becomes offline with the master's own text while a 502
  // takes the general mapping, and two errors with status 417 differ only by their exception type.
  const std::vector<Case> cases = {
      {"refused certificate", tls_failure, *refusing, kMismatch},
      {"refused certificate, whatever the answer", ErpError::auth(401, "no"), *refusing, kMismatch},
      {"unreachable", tls_failure, *trusting, CoreError::offline("Could not reach the branch master at 10.0.0.5:8456")},
      {"timed out", ErpError::timeout(), *trusting,
       CoreError::offline("Could not reach the branch master at 10.0.0.5:8456")},
      {"not authorised", ErpError::auth(403, std::string(kTerminalRemovedMessage)), *trusting,
       CoreError::auth(std::string(kTerminalRemovedMessage))},
      {"unavailable", ErpError::server(503, "The branch master has not downloaded the POS Profile yet"), *trusting,
       CoreError::offline("The branch master has not downloaded the POS Profile yet")},
      {"wrong code", ErpError::frappe("The pairing code is wrong, expired or already used", "PairingCodeError", 417),
       *trusting, CoreError::pairing_code("The pairing code is wrong, expired or already used")},
      {"other refusal", ErpError::frappe("device id is required", "ValidationError", 417), *trusting,
       CoreError::validation("device id is required")},
      {"another server error", bad_gateway, *trusting, core_error_from_erp(bad_gateway)},
      {"not found", gone, *trusting, core_error_from_erp(gone)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_hub_call_error(c.error, c.verifier, "10.0.0.5:8456"), c.expected) << c.name;
  }
}

TEST(IssuedCredential, TakenOnlyWhenBothAreThereAndFitTheStoredForm) {
  const std::string id64(64, 'i');
  const std::string secret128(128, 's');
  struct Case {
    std::string answer;
    std::optional<std::string> stored;  // "{id}:{secret}", or none for the error
    std::string error;
  };
  // The stored form is split at its first colon, so an id may not contain one, while a secret may:
  // s:1 with its trailing space is kept as it came. The limits are tested at the edge, 64 and 128
  // accepted, 65 and 129 refused. A blank id, a number or an array counts as not issued.
  const std::vector<Case> cases = {
      {R"({"terminal_id":"t-1","terminal_secret":"s:1 "})", "t-1:s:1 ", ""},
      {fmt::format(R"({{"terminal_id":"{}","terminal_secret":"{}"}})", id64, secret128), id64 + ":" + secret128, ""},
      {R"({"terminal_id":"t-1"})", std::nullopt, "The master did not issue credentials"},
      {R"({"terminal_id":" ","terminal_secret":"s"})", std::nullopt, "The master did not issue credentials"},
      {R"({"terminal_id":7,"terminal_secret":"s"})", std::nullopt, "The master did not issue credentials"},
      {R"(["t-1","s"])", std::nullopt, "The master did not issue credentials"},
      {fmt::format(R"({{"terminal_id":"{}i","terminal_secret":"s"}})", id64), std::nullopt,
       kInvalidCredentials.message},
      {R"({"terminal_id":"t:1","terminal_secret":"s"})", std::nullopt, kInvalidCredentials.message},
      {fmt::format(R"({{"terminal_id":"t-1","terminal_secret":"{}s"}})", secret128), std::nullopt,
       kInvalidCredentials.message},
  };
  for (const Case& c : cases) {
    const auto issued = require_issued_credential(parse_json(c.answer).value());
    if (c.stored) {
      ASSERT_TRUE(issued) << c.answer << ": " << issued.error().message;
      EXPECT_EQ(issued->key + ":" + issued->secret, *c.stored);
    } else {
      ASSERT_FALSE(issued) << c.answer;
      EXPECT_EQ(issued.error(), CoreError::server(c.error)) << c.answer;
    }
  }

  const JsonValue capabilities = parse_json(R"({"hub":{"erp_url":"https://erp.example"}})").value();
  // An address given directly wins over the one in the master's capabilities. A null address, or a
  // hub entry that is not an object, yields none instead of an error.
  EXPECT_EQ(pairing_erp_url("https://other.example", capabilities), "https://other.example");
  EXPECT_EQ(pairing_erp_url(std::nullopt, capabilities), "https://erp.example");
  EXPECT_EQ(pairing_erp_url(std::nullopt, parse_json(R"({"hub":{"erp_url":null}})").value()), std::nullopt);
  EXPECT_EQ(pairing_erp_url(std::nullopt, parse_json(R"({"hub":"https://erp.example"})").value()), std::nullopt);
}

TEST(SaveTerminalPairing, AProfileThatCannotBeKeptLeavesTheTillAsItWas) {
  TillToPair till;
  // The bootstrap is left empty, so there is no profile to keep, while the address, fingerprint
  // and registration are filled in as after a successful pairing.
  const TerminalPairing pairing{
      .master = {.address = "10.0.0.5:8456", .base_url = "https://10.0.0.5:8456"},
      .fingerprint = std::string(64, 'A'),
      .hub_name = "Main hub",
      .erp_url = std::nullopt,
      .capabilities = {.protocol_version = 1, .user = "hub@example"},
      .registration = {.device_id = "d-1", .device_short = "T3", .pos_profile = "Main", .offline_prefix = "T3-"},
      .device_name = "Till 3",
      .bootstrap = {}};
  const auto saved =
      till.app->db_task([&](Connection& db) { return save_terminal_pairing(db, pairing, testing::at(9, 0)); });
  ASSERT_FALSE(saved);
  // The dashes stand for columns that are still NULL. The role, the URL and the address must all
  // be unchanged, because a till with only some of them would be neither alone nor paired.
  EXPECT_EQ(till.text("SELECT role || ' ' || coalesce(server_url, '-') || ' ' || coalesce(device_short, '-') || ' ' "
                      "|| coalesce(hub_address, '-') FROM device_profile"),
            "standalone - - -");
  EXPECT_EQ(till.text("SELECT count(*) || '' FROM audit_event WHERE event_type = 'terminal_paired'"), "0");
}

TEST(TerminalRevokedMark, OnlyTheRemovalRefusalOrAKeyExchangeMarksATerminal) {
  TillToPair till;
  // A key exchange refusal does mark a terminal further down, but the mark has no meaning for a
  // till without a master, so here the role alone prevents it.
  record_erp_failure(*till.app, ErpError::rekey_required());
  EXPECT_FALSE(till.revoked()) << "a till on its own";

  till.app->db_task([](Connection& db) {
    db.execute("UPDATE device_profile SET role = 'terminal' WHERE id = 1");
    return Result<void>();
  });
  struct Case {
    std::string name;
    ErpError error;
    bool revoked;
  };
  // Only two rows set the mark. The rest come close to them, among them the removal's own text
  // without its exception type, other 403 refusals and a 401 about credentials, and a till marked
  // for one of those would wrongly be treated as removed.
  const std::vector<Case> cases = {
      {"removed", removal_refusal(), true},
      {"the removal's text under another type", ErpError::auth(403, std::string(kTerminalRemovedMessage)), false},
      {"key exchange", ErpError::rekey_required(), true},
      {"another 403", ErpError::auth(403, "Bootstrap of another device"), false},
      {"a 403 exception", ErpError::frappe("A till can only register its own device", "PermissionError", 403), false},
      {"not authorised", ErpError::auth(401, "This till's branch credentials are not valid; pair it again"), false},
      {"unreachable", ErpError::offline("connection refused"), false},
  };
  for (const Case& c : cases) {
    // The mark stays once it is set, so it is cleared before each case. Otherwise the first row
    // would make the later ones read as revoked.
    till.app->db_task([](Connection& db) { return clear_terminal_revoked(db); });
    record_erp_failure(*till.app, c.error);
    EXPECT_EQ(till.revoked(), c.revoked) << c.name;
  }
  // A later refusal of another kind keeps the mark.
  record_erp_failure(*till.app, ErpError::rekey_required());
  record_erp_failure(*till.app, ErpError::auth(401, "This till's branch credentials are not valid; pair it again"));
  EXPECT_TRUE(till.revoked());
}

// A master whose answers the test writes, with a certificate of its own.
class ScriptedMaster : public ::testing::Test {
 protected:
  ScriptedMaster() {
    // The answer to hub.pair is read when the call comes in, so a test can set it after the
    // fixture is built.
    hub.services->method_answer = [this](const HubMethodCall& call) -> HubMethodOutcome {
      if (call.method == "hub.pair") return parse_json(pair_answer).value();
      if (call.method == "sync.get_sync_capabilities") {
        // Version 0 is below the 1 this till needs, so no pairing with this master can succeed.
        // The tests differ in how far they get before they fail.
        return parse_json(R"({"protocol_version":0,"user":"hub@example","features":{}})").value();
      }
      return JsonValue::object();
    };
  }

  Result<void> pair() { return pair_with_hub(*till.app, address(), "123 456", hub.certificate.fingerprint, "Till 3"); }
  std::string address() const { return fmt::format("127.0.0.1:{}", hub.listener->port()); }
  std::string url() const { return "https://" + address(); }
  std::vector<std::pair<std::string, std::optional<std::string>>> calls() {
    // The hub records the calls while it serves requests, so they are copied under its mutex.
    std::lock_guard lock(hub.services->mutex);
    std::vector<std::pair<std::string, std::optional<std::string>>> seen;
    for (const HubMethodCall& call : hub.services->calls) seen.emplace_back(call.method, call.authorization);
    return seen;
  }

  testing::HubServerFixture hub;
  TillToPair till;
  std::string pair_answer;
};

TEST_F(ScriptedMaster, CredentialsThatCannotBeKeptLeaveNothingBehind) {
  // One id is a character over the limit of 64, the other contains the separator of the stored
  // form.
  for (const std::string& id : {std::string(65, 't'), std::string("t:1")}) {
    pair_answer = fmt::format(R"({{"terminal_id":"{}","terminal_secret":"s-1","hub_name":"Main hub"}})", id);
    EXPECT_EQ(outcome(pair()), failure(kInvalidCredentials)) << id;
    EXPECT_EQ(till.secret(url()), std::nullopt);
    EXPECT_EQ(till.text("SELECT role || ' ' || coalesce(server_url, '-') || ' ' || coalesce(hub_address, '-') FROM "
                        "device_profile"),
              "standalone - -");
  }
  // Credentials the till cannot use are not given back.
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(ScriptedMaster, AMasterOfAnOlderProtocolGetsItsCredentialBackAndTheTillForgetsIt) {
  pair_answer = R"({"terminal_id":"t-1","terminal_secret":"s-1","hub_name":"Main hub"})";
  const testing::LogCapture log;
  EXPECT_EQ(outcome(pair()), failure(CoreError::server("The branch master speaks sync protocol 0, this till needs 1")));
  EXPECT_EQ(till.secret(url()), std::nullopt);
  EXPECT_EQ(till.text("SELECT role || ' ' || coalesce(server_url, '-') FROM device_profile"), "standalone -");
  using Call = std::pair<std::string, std::optional<std::string>>;
  // The order shows the way back. The pairing call carries no credential, the version check
  // already uses the new one, and the same one signs the unpair call, so the till can forget it
  // only after that call.
  EXPECT_EQ(calls(), (std::vector<Call>{{"hub.pair", std::nullopt},
                                        {"sync.get_sync_capabilities", "token t-1:s-1"},
                                        {"hub.unpair", "token t-1:s-1"}}));
  EXPECT_THAT(log_text(log), HasSubstr("the branch master removed this till"));
  // The log has to report the removal without ever showing the secret that was used for it.
  EXPECT_THAT(log_text(log), Not(HasSubstr("s-1")));
}

// A till pairing with a real master on loopback, which registers it on its
// back office and hands it the outlet's profile.
class PairingWithTheMaster : public ::testing::Test {
 protected:
  PairingWithTheMaster() : master(std::chrono::hours(1)) {}

  Result<void> pair(const std::string& code, const std::string& fingerprint, const std::string& typed_address = "") {
    return pair_with_hub(*till.app, typed_address.empty() ? address() : typed_address, code, fingerprint, "Till 3");
  }
  std::string address() const { return fmt::format("127.0.0.1:{}", master.hub.listener->port()); }
  std::string url() const { return "https://" + address(); }
  const std::string& fingerprint() const { return master.hub.certificate.fingerprint; }
  std::string hub_text(const std::string& sql) {
    return *master.hub.app->db_task([&](Connection& db) -> Result<std::string> {
      const auto row = db.query_row<std::optional<std::string>>(sql);
      return row ? std::get<0>(*row).value_or("NULL") : std::string("none");
    });
  }
  // The master's terminal row of this till.
  std::string terminal_id() {
    // Only live rows are read, so a terminal that was never registered and one that was removed
    // both give "none".
    return hub_text(fmt::format("SELECT terminal_id FROM hub_terminal WHERE device_id = '{}' AND revoked = 0",
                                till.text("SELECT device_id FROM device_profile")));
  }

  testing::PairableHub master;
  TillToPair till;
};

TEST_F(PairingWithTheMaster, APrefixOfTheFingerprintPairsAndTheFullOneIsKept) {
  // Signed in to a back office once, never registered there.
  till.app->db_task([](Connection& db) {
    db.execute("UPDATE device_profile SET server_url = 'https://erp.example' WHERE id = 1");
    return Result<void>();
  });
  // This credential belongs to the address used before the pairing. Its entry must be gone
  // afterwards, since the profile no longer points at that URL.
  ASSERT_TRUE(till.secrets->set_secret("https://erp.example", "key:secret"));
  const testing::LogCapture log;
  const std::string code = master.new_code();
  // Sixteen digits in lower case with colons are enough to pair, and the address may be typed with
  // its scheme. The profile read below holds the bare address and the full fingerprint.
  ASSERT_EQ(outcome(pair(code, typed_prefix(fingerprint(), 16), "https://" + address())), "ok");
  EXPECT_EQ(till.secret("https://erp.example"), std::nullopt);

  // If one of the twelve columns were NULL the whole text would read NULL, so this comparison also
  // proves that each of them was filled.
  EXPECT_EQ(till.text("SELECT role || '|' || server_url || '|' || hub_address || '|' || hub_fingerprint || '|' || "
                      "hub_name || '|' || erp_url || '|' || server_version || '|' || erp_user || '|' || device_short "
                      "|| '|' || pos_profile || '|' || offline_prefix || '|' || device_name FROM device_profile"),
            fmt::format("terminal|{}|{}|{}|Front till|https://erp.example|branch master Front till|hub@example|T3|"
                        "Main|T3-|Till 3",
                        url(), address(), fingerprint()));
  const std::string id = terminal_id();
  const auto stored = till.secret(url());
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->starts_with(id + ":"));
  // The secret is cut off by the length of the id and not by searching for the last colon, because
  // a secret may itself contain colons.
  const std::string secret = stored->substr(id.size() + 1);
  // The master stores only a salt and a hash, so the two sides are compared by verifying the
  // till's secret against them.
  EXPECT_TRUE(verify_secret(hub_text("SELECT secret_salt FROM hub_terminal WHERE terminal_id = '" + id + "'"),
                            hub_text("SELECT secret_hash FROM hub_terminal WHERE terminal_id = '" + id + "'"), secret));
  EXPECT_EQ(till.text("SELECT detail_json || ' ' || actor FROM audit_event WHERE event_type = 'terminal_paired'"),
            fmt::format(R"({{"device_short":"T3","hub":"{}"}} hub@example)", address()));
  EXPECT_EQ(till.text("SELECT count(*) || '' FROM profile_cache"), "1");
  ASSERT_TRUE(till.app->erp_link());
  // The till can call its master right after pairing, without being started again.
  EXPECT_TRUE(till.app->erp_link()->call("hub.heartbeat", JsonValue::object()));
  for (const std::string& hidden : {code, secret, std::string("token ")})
    EXPECT_THAT(log_text(log), Not(HasSubstr(hidden)));

  // Paired once: the till must be reset before it pairs again.
  EXPECT_EQ(
      outcome(pair(master.new_code(), fingerprint())),
      failure(CoreError::validation("This till is already set up; reset it before pairing it with a branch master")));
}

TEST_F(PairingWithTheMaster, RefusalsKeepTheTillAsItWas) {
  std::string other = fingerprint();
  // The first digit is changed because only the first 16 are typed below. A change near the end
  // would not be part of that prefix, and the certificate would match.
  other[0] = other[0] == 'A' ? 'B' : 'A';
  struct Case {
    std::string name;
    std::string address;
    std::string fingerprint;
    CoreError expected;
  };
  const std::vector<Case> cases = {
      {"wrong code", address(), fingerprint(),
       CoreError::pairing_code("The pairing code is wrong, expired or already used")},
      {"another certificate", address(), other.substr(0, 16), kMismatch},
      {"no port", "127.0.0.3", fingerprint(),
       CoreError::offline("Could not reach the branch master at 127.0.0.3:8456")},
  };
  const std::string code = master.new_code();
  // The code is made by the master and could happen to be 000000, so the wrong one then becomes
  // 000001.
  const std::string wrong = code == "000000" ? "000001" : "000000";
  for (const Case& c : cases) {
    EXPECT_EQ(
        outcome(pair_with_hub(*till.app, c.address, c.name == "wrong code" ? wrong : code, c.fingerprint, "Till 3")),
        failure(c.expected))
        << c.name;
    EXPECT_EQ(till.text("SELECT role || ' ' || coalesce(server_url, '-') FROM device_profile"), "standalone -");
  }
  // The code was never spent.
  EXPECT_EQ(outcome(pair(code, fingerprint())), "ok");
}

TEST_F(PairingWithTheMaster, APairingThatFailsLateIsUndoneOnTheMasterSoTheNextOnePairs) {
  const auto registering = master.erp->script;
  // Only the bootstrap fails and all other methods go to the original script. By that time the
  // master has registered the till and issued its credentials, so there is something to undo on
  // both sides.
  master.erp->script = [&registering](std::string_view method,
                                      const JsonValue& params) -> std::optional<ErpResult<JsonValue>> {
    if (method == "device.get_bootstrap") {
      return std::unexpected(ErpError::frappe("POS Profile Main is disabled", "ValidationError", 417));
    }
    return registering(method, params);
  };
  EXPECT_EQ(outcome(pair(master.new_code(), fingerprint())),
            failure(CoreError::validation("POS Profile Main is disabled")));
  EXPECT_EQ(till.secret(url()), std::nullopt);
  EXPECT_EQ(terminal_id(), "none");

  // Putting the first script back lets the next pairing succeed. It also drops the lambda, which
  // refers to a local variable of this test.
  master.erp->script = registering;
  EXPECT_EQ(outcome(pair(master.new_code(), fingerprint())), "ok");
  EXPECT_NE(terminal_id(), "none");
}

// A terminal of the master that the master then removed.
class RepairingTheLink : public PairingWithTheMaster {
 protected:
  RepairingTheLink() {
    if (!pair(master.new_code(), fingerprint())) throw std::runtime_error("not paired");
    id = terminal_id();
    old_secret = *till.secret(url());
  }

  void remove_on_master() {
    // The row is changed directly in the master's database. The till hears nothing of it and finds
    // out only when its next call is refused.
    ASSERT_TRUE(
        master.hub.app->db_task([&](Connection& db) { return revoke_hub_terminal(db, id, testing::at(9, 5)); }));
  }

  std::string id;
  std::string old_secret;
};

TEST_F(RepairingTheLink, ARemovedTerminalComesBackUnderItsIdWithANewSecret) {
  // Not removed: refused before the master is asked.
  EXPECT_EQ(outcome(repair_hub_link(*till.app, "123456")),
            failure(CoreError::validation("This till has not been removed from the branch master")));

  remove_on_master();
  const auto refused = call_branch_master(*till.app, "hub.heartbeat", JsonValue::object());
  // Two levels are checked: the call gave an outcome, and that outcome is a refusal. The refusal
  // is what sets the mark that repairing requires.
  ASSERT_TRUE(refused && !*refused);
  EXPECT_TRUE(till.revoked());
  till.app->db_task([](Connection& db) {
    // The event waits until 12:00 while the till's clock stands at 9:00, so any change of its due
    // time must come from the repair.
    testing::seed_event(db, {.event_id = "ev-1", .state = "retry", .next_attempt_at = "2026-03-07T12:00:00.000Z"});
    return Result<void>();
  });

  // This code is made for the removed terminal's id, so the master revives that row and does not
  // create a second one.
  const std::string code = master.new_code(id);
  const std::string wrong = code == "000000" ? "000001" : "000000";
  const testing::LogCapture log;
  EXPECT_EQ(outcome(repair_hub_link(*till.app, wrong)),
            failure(CoreError::pairing_code("The pairing code is wrong, expired or already used")));
  // A failed repair must leave the old secret in place, so the till is no worse off and can try
  // again with the right code.
  EXPECT_EQ(till.secret(url()), old_secret);

  ASSERT_EQ(outcome(repair_hub_link(*till.app, code)), "ok");
  const std::string renewed = *till.secret(url());
  EXPECT_TRUE(renewed.starts_with(id + ":"));
  EXPECT_NE(renewed, old_secret);
  EXPECT_FALSE(till.revoked());
  EXPECT_EQ(hub_text("SELECT revoked || '' FROM hub_terminal WHERE terminal_id = '" + id + "'"), "0");
  // The waiting event is due at once instead of at 12:00, because its delay came from a time when
  // the link was broken.
  EXPECT_EQ(till.text("SELECT next_attempt_at FROM sync_outbox WHERE event_id = 'ev-1'"),
            format_utc_millis(till.clock->now()));
  EXPECT_EQ(till.text("SELECT entity_id || ' ' || detail_json FROM audit_event WHERE event_type = "
                      "'terminal_repaired'"),
            "1 {}");
  EXPECT_TRUE(till.app->erp_link()->call("hub.heartbeat", JsonValue::object()));
  for (const std::string& hidden : {code, old_secret, renewed, std::string("token ")}) {
    EXPECT_THAT(log_text(log), Not(HasSubstr(hidden)));
  }
}

// The till's stored profile, as leaving reads it.
DeviceProfile stored_device(PosApp& app) {
  // The first value() unwraps the database task and the second the profile in it. Each throws when
  // there is nothing inside, so a broken setup cannot pass unnoticed.
  return app.db_task([](Connection& db) { return load_device_profile(db); }).value().value();
}

TEST_F(PairingWithTheMaster, LeavingTellsTheMasterWhichForgetsTheTerminal) {
  ASSERT_EQ(outcome(pair(master.new_code(), fingerprint())), "ok");
  const std::string id = terminal_id();
  const testing::LogCapture log;
  // Nothing is returned to the caller, as leaving goes on whatever the master says. The test
  // therefore reads the log and the master's own row, which is kept and marked as revoked.
  tell_hub_unpaired(*till.app, stored_device(*till.app));
  EXPECT_THAT(log_text(log), HasSubstr("the branch master removed this till"));
  EXPECT_EQ(hub_text("SELECT revoked || '' FROM hub_terminal WHERE terminal_id = '" + id + "'"), "1");

  // A master that has stopped answering is not waited for.
  master.hub.listener.reset();
  tell_hub_unpaired(*till.app, stored_device(*till.app));
  // A closed port fails at once and is logged with its reason. The test of the silent master below
  // expects a different line for a timeout.
  EXPECT_THAT(log_text(log), HasSubstr("the branch master was not told of the unpairing: "));
}

TEST(TellHubUnpaired, AMasterThatDoesNotAnswerIsNotWaitedFor) {
  using namespace std::chrono_literals;
  // Connections to it are taken and never answered.
  boost::asio::io_context io;
  // The system completes connections to a listening socket by itself, so the till connects and
  // then waits for a TLS answer that never comes.
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
  const std::string url = fmt::format("https://127.0.0.1:{}", silent.local_endpoint().port());
  // The total limit of 300 ms ends that wait. With the default limits the test would depend on
  // however long those are.
  TillToPair till(ErpHttpOptions{.total_timeout = 300ms, .connect_timeout = 300ms});
  till.app->db_task([&](Connection& db) {
    db.execute("UPDATE device_profile SET role = 'terminal', server_url = ?1, hub_fingerprint = ?2 WHERE id = 1", url,
               std::string(64, 'A'));
    return Result<void>();
  });
  ASSERT_TRUE(till.secrets->set_secret(url, "t-1:s-1"));

  const testing::LogCapture log;
  tell_hub_unpaired(*till.app, stored_device(*till.app));
  EXPECT_EQ(log_text(log), "") << "without a link the master is not told";
  // Having a link is what matters here, not where it leads. The timeout logged below shows that
  // the call goes to the silent address of the profile and not through this recording link.
  till.app->set_erp_link(ErpClient(std::make_shared<testing::RecordingErp>()));
  tell_hub_unpaired(*till.app, stored_device(*till.app));
  // Comparing the whole log shows that a timeout produces this single line, at info level, and
  // nothing more.
  EXPECT_EQ(log_text(log), "info the branch master did not answer the unpairing in time\n");
}

}  // namespace
}  // namespace pos
