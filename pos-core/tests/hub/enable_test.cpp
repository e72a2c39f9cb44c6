#include "pos-core/src/hub/enable.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos::testing {
namespace {

namespace ip = boost::asio::ip;

// Matches part of a line, so callers need not know what else the logger writes around the text.
bool logged(const LogCapture& log, std::string_view text) {
  for (const std::string& line : log.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A registered till on its own, linked to a back office, that may become the
// branch master on 127.0.0.1 without advertising.
class BranchMasterTill : public ::testing::Test {
 protected:
  // Seeds the file through a connection of its own, which closes when the constructor ends, before
  // a test opens the first core. Setup failures throw, so no test runs on a half-prepared till.
  BranchMasterTill() {
    Connection db = open_core_database(path, at(8, 0));
    if (!save_server_link(db, "https://erp.example", "till@example", "15.2", false, false, at(8, 1)) ||
        !save_registration(db, "T1", "Front till", "Main", "T1-", at(8, 2))) {
      throw std::runtime_error("not registered");
    }
    // The number T1-1 begins with the offline prefix T1- registered above.
    NewSalesInvoice sale = plain_sale("own-1", "T1-1");
    sale.currency_precision = 2;
    {
      Transaction transaction(db, TransactionKind::immediate);
      if (!insert_sales_invoice(db, sale, at(8, 3))) throw std::runtime_error("sale");
      transaction.commit();
    }
    seed_event(db, {.event_id = "ev-own-1", .local_id = "own-1"});
    // The payload names the same sale as the invoice row, own-1 with number T1-1, which is the
    // pair the first test expects in branch_invoice.
    db.execute(R"(UPDATE sync_outbox SET payload_json = '{"local_id":"own-1","offline_number":"T1-1"}')");
    // This cursor and the relay log row below are leftovers that a first enabling must clear; the
    // first test expects both counts to be 0.
    db.execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('item', '42')");
    db.execute("INSERT INTO hub_relay_log (entity, name, record_json, created_at) VALUES ('item', 'TEA', '{}', 'c')");
  }

  // Each call builds a separate core on the same database file and the same secret store. Two
  // calls therefore act as a restart when the first core is gone, or as two competing cores when
  // it is still alive.
  std::shared_ptr<PosApp> open_core() {
    CoreConfig config = plain_config();
    config.secret_store = secrets;
    // Binding to loopback is what lets the tests ask for port 0 and take whichever port is free.
    config.hub_bind = "127.0.0.1";
    config.hub_advertise = false;
    auto built = PosApp::build(open_core_database(path, at(8, 0)),
                               StartupEnv{dir.path(), "0.11.2", "linux", std::nullopt}, std::move(config));
    if (!built) throw std::runtime_error(built.error().message);
    (*built)->set_erp_link(ErpClient(erp));
    return *built;
  }

  // Returns the first column of the first row as text: none when there is no row, NULL when the
  // column is null, and an exception when the task fails. Callers append an empty string to a bare
  // count so that SQLite yields text.
  static std::string row_text(PosApp& app, const std::string& sql) {
    auto text = app.db_task([&](Connection& db) -> Result<std::string> {
      const auto row = db.query_row<std::optional<std::string>>(sql);
      if (!row) return std::string("none");
      return std::get<0>(*row).value_or("NULL");
    });
    if (!text) throw std::runtime_error(sql + ": " + text.error().message);
    return *text;
  }

  // The certificate's SHA-256 as openssl sees it on the wire.
  static std::string fingerprint_on_the_wire(std::uint16_t port) {
    // The piped echo ends the client's input so that s_client does not wait for more. Error output
    // is dropped, so a port where nobody listens gives an empty string.
    std::string seen =
        run_output(fmt::format("echo | openssl s_client -connect 127.0.0.1:{} 2>/dev/null | openssl x509 -noout "
                               "-fingerprint -sha256 2>/dev/null",
                               port));
    // openssl prints a label, an equals sign and colon-separated pairs. Text such as
    // Fingerprint=AB:CD becomes ABCD after the loop below. When no equals sign is found, npos + 1
    // wraps to 0 and the whole, empty text is kept.
    const auto equals = seen.find('=');
    seen = seen.substr(equals + 1);
    std::string hex;
    for (const char c : seen) {
      if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
    }
    return hex;
  }

  // Must stay declared before path, whose initializer uses it. Members are destroyed in reverse,
  // so the folder outlives the other members.
  TempDir dir;
  std::filesystem::path path = dir / "core.db";
  // Shared by all cores of one test, so a second core finds the TLS key the first one stored, and
  // a test can delete it behind the core's back.
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<RecordingErp> erp = std::make_shared<RecordingErp>();
};

TEST(CheckHubPort, TakesPortsFrom1024AndLetsTheListenerChooseOnlyOnLoopback) {
  const auto any = ip::make_address("0.0.0.0");
  const auto loopback = ip::make_address("127.0.0.1");
  struct Case {
    std::uint16_t port;
    ip::address bind;
    bool accepted;
  };
  for (const Case& c : {Case{1024, any, true}, Case{65535, any, true}, Case{1023, any, false}, Case{80, any, false},
                        Case{0, any, false}, Case{0, loopback, true}, Case{0, ip::make_address("::1"), true},
                        Case{1, loopback, false}}) {
    const auto checked = check_hub_port(c.port, c.bind);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.port << " on " << c.bind.to_string();
    if (!c.accepted) {
      EXPECT_EQ(checked.error().message, "Choose a port between 1024 and 65535");
    }
  }
}

TEST_F(BranchMasterTill, TheFirstEnablingStoresTheHubAndCopiesTheTillsOwnSales) {
  const auto app = open_core();
  // Port 0 lets the system choose, so the checks below take the real port from the returned
  // status.
  const auto status = hub_enable(app, configured_hub_options(*app, 0));
  ASSERT_TRUE(status) << status.error().message;
  ASSERT_TRUE(status->service);
  EXPECT_TRUE(status->service->listening);
  const std::uint16_t port = status->service->port;
  EXPECT_NE(port, 0);
  EXPECT_EQ(status->service->addresses, (std::vector<std::string>{fmt::format("127.0.0.1:{}", port)}));

  EXPECT_EQ(row_text(*app, "SELECT role FROM device_profile"), "hub");
  // Nothing may follow the bar, so no key text is in the database. A NULL key_pem would make the
  // whole concatenation NULL and fail the comparison too.
  EXPECT_EQ(row_text(*app, "SELECT port || '|' || key_pem FROM hub_config"), fmt::format("{}|", port));
  const std::string fingerprint = row_text(*app, "SELECT fingerprint FROM hub_config");
  EXPECT_EQ(fingerprint_on_the_wire(port), fingerprint);
  // The key lives in the credential store alone.
  EXPECT_TRUE(secrets->get_secret(kHubTlsKeyEntry).value());
  // Both counts in one text: the seeded cursor and relay log row must be gone.
  EXPECT_EQ(row_text(*app, "SELECT count(*) || '|' || (SELECT count(*) FROM hub_relay_log) FROM sync_cursor"), "0|0");
  EXPECT_EQ(row_text(*app, "SELECT group_concat(local_id || ' ' || offline_number) FROM branch_invoice"), "own-1 T1-1");
  // group_concat joins all Branch Hub events, so a second event of any type would break the match
  // as well as a wrong detail.
  EXPECT_EQ(row_text(*app,
                     "SELECT group_concat(event_type || ' ' || detail_json, ';') FROM audit_event WHERE "
                     "entity_type = 'Branch Hub'"),
            fmt::format(R"(hub_enabled {{"fingerprint":"{}","port":{}}})", fingerprint, port));

  // Again with the same port: nothing changes.
  const auto again = hub_enable(app, configured_hub_options(*app, port));
  ASSERT_TRUE(again);
  // The whole status is compared, and the count below shows that the repeated call wrote no second
  // audit event.
  EXPECT_EQ(*again, *status);
  EXPECT_EQ(row_text(*app, "SELECT count(*) || '' FROM audit_event WHERE event_type = 'hub_enabled'"), "1");
}

TEST_F(BranchMasterTill, AnotherPortMovesTheServiceAndKeepsTheCertificate) {
  const auto app = open_core();
  // Port 0 is asked for twice in this test. The second request does not match the port already in
  // use, so the service moves instead of being left alone.
  const auto first = hub_enable(app, configured_hub_options(*app, 0));
  ASSERT_TRUE(first);
  const std::uint16_t old_port = first->service->port;
  const std::string fingerprint = row_text(*app, "SELECT fingerprint FROM hub_config");
  const std::string created = row_text(*app, "SELECT created_at FROM hub_config");
  // A sale stored since is not copied again: the role steps are skipped.
  app->db_task([](Connection& db) {
    // Emptying the table makes a repeated copy visible: the count at the end would be 1 instead of
    // 0.
    db.execute("DELETE FROM branch_invoice");
    return Result<void>{};
  });

  const auto moved = hub_enable(app, configured_hub_options(*app, 0));
  ASSERT_TRUE(moved) << moved.error().message;
  const std::uint16_t new_port = moved->service->port;
  EXPECT_NE(new_port, old_port);
  EXPECT_EQ(fingerprint_on_the_wire(new_port), fingerprint);
  // An empty fingerprint means that nothing answers on the old port any more.
  EXPECT_EQ(fingerprint_on_the_wire(old_port), "");
  EXPECT_EQ(row_text(*app, "SELECT created_at FROM hub_config"), created);
  EXPECT_EQ(row_text(*app, "SELECT count(*) || '' FROM branch_invoice"), "0");
}

TEST_F(BranchMasterTill, RefusesATerminalATillWithoutALinkAndAnUnregisteredTill) {
  const auto app = open_core();
  // The link stays off for the rest of the test, yet the next two refusals name other causes. The
  // role and the registration are therefore checked before the link.
  app->set_erp_link(std::nullopt);
  EXPECT_EQ(hub_enable(app, configured_hub_options(*app, 0)).error(),
            CoreError::not_configured("Connect this till to tovira erp before making it the branch master"));
  app->db_task([](Connection& db) {
    db.execute("UPDATE device_profile SET role = 'terminal'");
    return Result<void>{};
  });
  EXPECT_EQ(hub_enable(app, configured_hub_options(*app, 0)).error(),
            CoreError::validation("This till is paired with a branch master; unpair it first"));
  app->db_task([](Connection& db) {
    // The role goes back to standalone so that the missing prefix, not the pairing, is what gets
    // refused.
    db.execute("UPDATE device_profile SET role = 'standalone', offline_prefix = NULL");
    return Result<void>{};
  });
  EXPECT_EQ(hub_enable(app, configured_hub_options(*app, 0)).error(),
            CoreError::not_configured("Set this till up with tovira erp before making it the branch master"));
  // None of the three refusals may leave a listener behind.
  EXPECT_FALSE(app->has_running_hub());
}

TEST_F(BranchMasterTill, ASecondCoreOnTheFolderServesTheStoredPortAndCertificate) {
  std::uint16_t port = 0;
  std::string fingerprint;
  {
    // The inner scope destroys the first core and frees its port; otherwise the second core could
    // not listen on the same one. The port and fingerprint are copied out for the comparison.
    const auto first = open_core();
    const auto status = hub_enable(first, configured_hub_options(*first, 0));
    ASSERT_TRUE(status);
    port = status->service->port;
    fingerprint = row_text(*first, "SELECT fingerprint FROM hub_config");
  }
  const LogCapture log;
  const auto second = open_core();
  // No port or option is passed: the role, port and certificate come from what the first core
  // stored.
  hub_start_task(second);
  ASSERT_TRUE(second->has_running_hub());
  EXPECT_EQ(fingerprint_on_the_wire(port), fingerprint);
  EXPECT_EQ(second->hub_lan_addresses(), (std::vector<std::string>{fmt::format("127.0.0.1:{}", port)}));
  EXPECT_TRUE(logged(log, fmt::format("branch master listening port={}", port)));
  // A second start finds the service running and leaves it.
  hub_start_task(second);
  EXPECT_EQ(fingerprint_on_the_wire(port), fingerprint);
}

// Checks that a request's time and address reach the database even when the core closes right
// after answering.
TEST_F(BranchMasterTill, ATillsRequestIsStampedAndTheStampKeptWhenTheCoreCloses) {
  {
    const auto app = open_core();
    const auto status = hub_enable(app, configured_hub_options(*app, 0));
    ASSERT_TRUE(status);
    // The row stores only the salted digest, while curl sends the terminal id and the plain secret
    // as t-1:secret-t-1.
    const std::string hash = python_digest(kSalt, "secret-t-1");
    ASSERT_TRUE(app->db_task([&](Connection& db) {
      db.execute(
          "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, revoked, paired_at, "
          "updated_at) VALUES ('t-1', 'Bar till', ?1, ?2, 'dev-1', 0, '2026-03-07T08:00:00.000Z', "
          "'2026-03-07T08:00:00.000Z')",
          std::string(kSalt), hash);
      return Result<void>{};
    }));
    // The -w option makes the status code the only output, and -k accepts the hub's certificate
    // without a trusted issuer. fmt turns the doubled braces into single ones.
    const std::string answer = run_output(
        fmt::format("curl -sk -o /dev/null -w '%{{http_code}}' -X POST -H 'Authorization: token t-1:secret-t-1' "
                    "-H 'Content-Type: application/json' --data '{{\"ext\":\"none\"}}' "
                    "'https://127.0.0.1:{}/api/method/tovira_pos_api.api.hub.events'",
                    status->service->port));
    EXPECT_EQ(answer, "404");  // let in, then no such extension
    // The core closes at once, its service with it, before the stamp's
    // usual turn.
  }
  // Opened after the core is gone, so it sees only what closing the core has written to the file.
  Connection db = open_core_database(path, at(8, 0));
  const auto row = db.query_row<std::optional<std::string>, std::optional<std::string>>(
      "SELECT last_seen_at, last_address FROM hub_terminal WHERE terminal_id = 't-1'");
  ASSERT_TRUE(row);
  // The core's clock stands at 09:00 for the request.
  EXPECT_EQ(std::get<0>(*row), "2026-03-07T09:00:00.000Z");
  EXPECT_EQ(std::get<1>(*row), "127.0.0.1");
}

TEST_F(BranchMasterTill, TheStartTaskDoesNothingOffAHubAndLogsAPortTaken) {
  {
    const LogCapture log;
    const auto app = open_core();
    // The till is still standalone here, so the task must neither listen nor log anything about a
    // branch master.
    hub_start_task(app);
    EXPECT_FALSE(app->has_running_hub());
    EXPECT_FALSE(logged(log, "branch master"));
  }
  std::uint16_t port = 0;
  const auto app = open_core();
  {
    const auto status = hub_enable(app, configured_hub_options(*app, 0));
    ASSERT_TRUE(status);
    port = status->service->port;
  }
  // The running service holds the port; a second core cannot listen there.
  const LogCapture log;
  // The first core is still alive on the same folder, so this one reads the hub role and the same
  // stored port. The task must log the conflict and return rather than throw.
  const auto second = open_core();
  hub_start_task(second);
  EXPECT_FALSE(second->has_running_hub());
  EXPECT_TRUE(logged(log, fmt::format("branch master could not listen: Port {} is already in use", port)));
}

TEST_F(BranchMasterTill, AKeyGoneFromTheStoreMakesANewCertificateWithAWarning) {
  const auto app = open_core();
  ASSERT_TRUE(hub_enable(app, configured_hub_options(*app, 0)));
  const std::string fingerprint = row_text(*app, "SELECT fingerprint FROM hub_config");
  // Stops the service first, so the next enabling has to fetch the key from the store again and
  // notices that it is gone.
  ASSERT_TRUE(hub_disable(app, std::nullopt, at(9, 0)));
  ASSERT_TRUE(secrets->delete_secret(kHubTlsKeyEntry));

  const LogCapture log;
  const auto status = hub_enable(app, configured_hub_options(*app, 0));
  ASSERT_TRUE(status) << status.error().message;
  // Without the private key the old certificate cannot be served, so enabling succeeds with a new
  // pair and a different fingerprint.
  EXPECT_NE(row_text(*app, "SELECT fingerprint FROM hub_config"), fingerprint);
  EXPECT_TRUE(logged(log, "the branch master's key is no longer in the credential store"));
}

TEST_F(BranchMasterTill, SwitchingOffNeedsNoPairedTerminalAndKeepsTheSettings) {
  const auto app = open_core();
  // Before any enabling there is no role to give up, and the call is refused rather than quietly
  // accepted.
  EXPECT_EQ(hub_disable(app, "mgr", at(9, 0)).error(), CoreError::validation("This till is not the branch master"));
  ASSERT_TRUE(hub_enable(app, configured_hub_options(*app, 0)));
  app->db_task([](Connection& db) {
    // t-1 is active while t-2 and t-3 are already revoked, so the refusal must count 1 terminal,
    // not 3.
    for (const char* id : {"t-1", "t-2", "t-3"}) {
      db.execute(
          "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, revoked, paired_at, "
          "updated_at) VALUES (?1, ?1, 's', 'h', ?1, ?2, 'p', 'u')",
          std::string(id), std::string_view(id) == "t-1" ? 0 : 1);
    }
    return Result<void>{};
  });
  EXPECT_EQ(hub_disable(app, "mgr", at(9, 0)).error(),
            CoreError::validation(
                "1 terminals are paired with this branch master; revoke them first (Settings → Branch terminals)"));
  // A refused switch-off must not have stopped the service before checking the terminals.
  EXPECT_TRUE(app->has_running_hub());

  app->db_task([](Connection& db) {
    db.execute("UPDATE hub_terminal SET revoked = 1");
    return Result<void>{};
  });
  // Taken just before switching off. The same query afterwards must give the same text, which
  // shows that the port, fingerprint and creation time stay stored.
  const std::string settings = row_text(*app, "SELECT port || fingerprint || created_at FROM hub_config");
  ASSERT_TRUE(hub_disable(app, "mgr", at(9, 0)));
  EXPECT_FALSE(app->has_running_hub());
  EXPECT_FALSE(app->hub_lan_addresses());
  EXPECT_EQ(row_text(*app, "SELECT role FROM device_profile"), "standalone");
  EXPECT_EQ(row_text(*app, "SELECT port || fingerprint || created_at FROM hub_config"), settings);
  // The event carries empty details and the actor passed in. A missing actor would make the whole
  // text NULL and fail the comparison.
  EXPECT_EQ(row_text(*app, "SELECT detail_json || ' ' || actor FROM audit_event WHERE event_type = 'hub_disabled'"),
            "{} mgr");
}

}  // namespace
}  // namespace pos::testing
