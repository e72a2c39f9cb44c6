/*
 * Checks how tills are removed, let back in and marked as seen, by calling the services on a
 * database file in a temporary directory and then reading the stored rows and audit events. The
 * readmission and unpairing tests work directly on a connection with fixed times. The sighting
 * tests go through a job runner instead: a request's stamp is recorded in shared state, a writer
 * stores it later, and a flush or the writer's end must come before the stored result is read. The
 * last test compares that delayed path with writing the stamp inside the request's own job.
 */
#include "pos-core/src/hub/services/terminals.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/hub/client/status.hpp"
#include "pos-core/src/hub/server/secrets.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

// The starting state has one removed till, t-1, and one still paired, t-2, both with the secret
// "old-secret". The three codes cover no till, t-1 and t-2, so a test picks a refusal by combining
// a device with a code.
class ReadmitTest : public ::testing::Test {
 protected:
  ReadmitTest() {
    const std::string salt = new_salt_hex();
    db.execute(
        "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, device_short, revoked, "
        "paired_at, updated_at, confirmed_type) VALUES ('t-1', 'Bar till', ?1, ?2, 'dev-1', 'B1', 1, "
        "'2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z', 'waiter'), ('t-2', 'Pass', ?1, ?2, 'dev-2', "
        "NULL, 0, '2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z', NULL)",
        salt, hash_secret(salt, "old-secret"));
    for (const auto& [hash, for_terminal] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"plain", std::nullopt}, {"repair-1", "t-1"}, {"repair-2", "t-2"}}) {
      // Throws because a constructor cannot use ASSERT_TRUE, which returns from the enclosing
      // function. Without the codes the refusals would come out for the wrong reason.
      if (!insert_pairing_code(db, hash, for_terminal, at(10, 0), at(9, 0))) throw std::runtime_error("code");
    }
  }

  // Fills in what a rightful return of t-1 sends, so "dev-1" with "repair-1" succeeds as it stands
  // and a refusal test spoils one thing at a time. The terminal id and secret stay those of t-1
  // even when the device is another one. Codes are given in their stored form, hence the plain
  // words.
  ReadmitRequest request(std::string device, std::string code, std::optional<std::string> for_terminal) const {
    return ReadmitRequest{.device_id = std::move(device),
                          .code_hash = std::move(code),
                          .for_terminal = std::move(for_terminal),
                          .terminal_id = "t-1",
                          .terminal_secret = "old-secret",
                          .secret_salt = "new-salt",
                          .secret_hash = "new-hash",
                          .tells_devices_apart = true,
                          .actor = "erp-user"};
  }

  // The highest count over all codes. Wrong tries made with different codes add up: one with
  // repair-2 and then two with repair-1 read 1, 2, 3.
  std::int64_t attempts() {
    return std::get<0>(*db.query_row<std::int64_t>("SELECT MAX(attempts) FROM hub_pairing_code"));
  }

  // Declared before the connection, so the directory exists when the database opens and is removed
  // only after the connection has closed.
  TempDir dir;
  Connection db = open_core_database(dir / "hub.db", at(8, 0));
};

TEST_F(ReadmitTest, RefusalsComeInOrderAndOnlyAStrangerCountsAsAWrongCode) {
  struct Case {
    ReadmitRequest request;
    std::string message;
    // The running count after this case, not what the case adds: the cases share one database, so
    // their order matters. An expected 1 following a 1 means the refusal was not counted.
    std::int64_t attempts;
  };
  ReadmitRequest no_secret = request("dev-1", "repair-1", "t-1");
  no_secret.terminal_secret.reset();
  ReadmitRequest wrong_secret = request("dev-1", "repair-1", "t-1");
  wrong_secret.terminal_secret = "guess";
  // Each request gets past the checks of the refusals listed before it. "DEV-2" also shows that
  // device ids match regardless of case, since the answer names the till stored as dev-2.
  const std::vector<Case> cases = {
      {request("dev-9", "repair-1", "t-1"), "This till is not known to the branch master; pair it as a new till", 0},
      {request("dev-1", "plain", std::nullopt),
       "This code pairs a new device. To let a removed device back in, a manager gives a code for that device on the "
       "branch master",
       0},
      {request("dev-1", "repair-2", "t-2"), "This code was given for another device", 1},
      {request("DEV-2", "repair-2", "t-2"), "Pass is still paired with the branch master; nothing to let back in", 1},
      {no_secret,
       "This device did not send the token it was paired with; update it to the branch master's version, or reset it "
       "and pair it as a new device",
       2},
      {wrong_secret, "This device is not the one that was removed; reset it and pair it as a new device", 3},
      {request("dev-1", "used-up", "t-1"), "The pairing code is wrong, expired or already used", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto refused = readmit_terminal(db, c.request, at(9, 30));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(attempts(), c.attempts);
  }
  // None of the seven refusals may have let t-1 back in along the way.
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT revoked FROM hub_terminal WHERE terminal_id = 't-1'")), 1);
}

TEST_F(ReadmitTest, TheRemovedTillComesBackUnconfirmedUnderItsIdAndTheAuditKeepsItsLostType) {
  const auto readmitted = readmit_terminal(db, request("DEV-1", "repair-1", "t-1"), at(9, 30));
  ASSERT_TRUE(readmitted) << readmitted.error().message;
  EXPECT_EQ(*readmitted, "t-1");
  const auto row = db.query_row<std::int64_t, std::string, std::optional<std::string>, std::string>(
      "SELECT revoked, secret_hash, confirmed_type, device_short FROM hub_terminal WHERE terminal_id = 't-1'");
  // The new secret replaces the old one and the confirmed type is cleared, while the short device
  // name B1 stays.
  EXPECT_EQ(*row,
            std::make_tuple(std::int64_t{0}, std::string("new-hash"), std::optional<std::string>(), std::string("B1")));
  const auto audit = db.query_row<std::string, std::string>(
      "SELECT detail_json, actor FROM audit_event WHERE event_type = 'terminal_readmitted' AND entity_id = 't-1'");
  ASSERT_TRUE(audit);
  // Compared as text, so the order of the keys counts too. The device id appears as stored, not as
  // the "DEV-1" that was sent, and "waiter" can now be read only here, as the row has lost it.
  EXPECT_EQ(std::get<0>(*audit),
            R"({"code_for_terminal":true,"device_id":"dev-1","device_short":"B1","previous_confirmed_type":"waiter"})");
  EXPECT_EQ(std::get<1>(*audit), "erp-user");
  // The code is spent.
  EXPECT_FALSE(readmit_terminal(db, request("dev-1", "repair-1", "t-1"), at(9, 31)));
}

// Unpairing a till that is already removed still succeeds, so a repeated request is harmless. The
// time of the first call, 09:00, must survive the second at 09:01, and no second audit event may
// appear.
TEST(UnpairTerminal, RevokesAndAuditsOnceAndASecondTimeChangesNothing) {
  TempDir dir;
  Connection db = open_core_database(dir / "hub.db", at(8, 0));
  db.execute(
      "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, paired_at, updated_at) "
      "VALUES ('t-1', 'Bar', 'x', 'y', 'dev-1', '2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z')");
  ASSERT_TRUE(unpair_terminal(db, "t-1", "dev-1", at(9, 0)));
  ASSERT_TRUE(unpair_terminal(db, "t-1", "dev-1", at(9, 1)));
  EXPECT_EQ(std::get<0>(*db.query_row<std::string>("SELECT revoked_at FROM hub_terminal")), "2026-03-07T09:00:00.000Z");
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>(
                "SELECT COUNT(*) FROM audit_event WHERE event_type = 'terminal_unpaired' AND actor IS NULL")),
            1);
}

// Two tills on a database behind the job runner, every change of a sighting
// logged by a trigger.
class TerminalStampsTest : public ::testing::Test {
 protected:
  TerminalStampsTest() {
    run([](Connection& db) {
      db.execute(
          "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, revoked, paired_at, "
          "updated_at) VALUES ('t-1', 'Bar till', 's', 'h', 'dev-1', 0, '2026-03-07T08:00:00.000Z', "
          "'2026-03-07T08:00:00.000Z'), ('t-2', 'Pass', 's', 'h', 'dev-2', 0, '2026-03-07T08:00:00.000Z', "
          "'2026-03-07T08:00:00.000Z')");
      db.execute("CREATE TABLE stamp_log (terminal_id TEXT, seen TEXT, address TEXT)");
      // SQLite fires this whenever an update sets last_seen_at, even to the same value, so the log
      // counts writes and a needless one shows up as an extra row.
      db.execute(
          "CREATE TRIGGER log_stamp AFTER UPDATE OF last_seen_at ON hub_terminal BEGIN "
          "INSERT INTO stamp_log VALUES (new.terminal_id, new.last_seen_at, new.last_address); END");
    });
  }

  // Returns only after the job has run. A failed ASSERT inside the job leaves just the job, and
  // the database is still told that it succeeded.
  template <class Job>
  void run(Job job) {
    ASSERT_TRUE(database->run([&](Connection& db) {
      job(db);
      return Result<void>{};
    }));
  }
  using Logged = std::tuple<std::string, std::string, std::optional<std::string>>;
  // Rows come in the order they were written. Tills stored in the same flush have no promised
  // order among themselves, so tests sort before comparing them.
  std::vector<Logged> log() {
    std::vector<Logged> rows;
    run([&](Connection& db) {
      for (auto row : db.query<std::string, std::string, std::optional<std::string>>(
               "SELECT terminal_id, seen, address FROM stamp_log ORDER BY rowid")) {
        rows.push_back(std::move(row));
      }
    });
    return rows;
  }

  TempDir dir;
  const std::shared_ptr<Database> database = std::make_shared<Database>(open_core_database(dir / "hub.db", at(8, 0)));
};

// Four touches become two rows: t-1 is seen at seconds 1, 5 and 3 and keeps second 5 with the
// address ending in 9, though the touch for second 3 arrived last and had no address.
TEST_F(TerminalStampsTest, StampsWaitingTogetherAreStoredOncePerTillWithTheLatestSighting) {
  HubTerminalStampWriter writer(database);
  const StoredHubTerminals terminals(writer.stamps());
  // The requests' stamps land while the connection is taken: none is stored
  // before the writer's turn.
  run([&](Connection& db) {
    ASSERT_TRUE(terminals.touch_hub_terminal(db, "t-1", "10.0.0.7", at(9, 0, 1)));
    ASSERT_TRUE(terminals.touch_hub_terminal(db, "t-2", std::nullopt, at(9, 0, 2)));
    ASSERT_TRUE(terminals.touch_hub_terminal(db, "t-1", "10.0.0.9", at(9, 0, 5)));
    ASSERT_TRUE(terminals.touch_hub_terminal(db, "t-1", std::nullopt, at(9, 0, 3)));
  });
  ASSERT_TRUE(writer.flush());
  auto logged = log();
  std::ranges::sort(logged);
  EXPECT_EQ(logged, (std::vector<Logged>{{"t-1", "2026-03-07T09:00:05.000Z", "10.0.0.9"},
                                         {"t-2", "2026-03-07T09:00:02.000Z", std::nullopt}}));

  // A sighting older than the stored one changes nothing; a later one is
  // stored with the address kept.
  run([&](Connection& db) {
    ASSERT_TRUE(terminals.touch_hub_terminal(db, "t-1", "10.0.0.1", at(9, 0, 4)));
    ASSERT_TRUE(terminals.touch_hub_terminal(db, "t-2", std::nullopt, at(9, 1)));
  });
  ASSERT_TRUE(writer.flush());
  logged = log();
  // Two rows from the first flush plus one for t-2. The touch of t-1 at second 4 reports success
  // but writes nothing, because second 5 is already stored.
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged.back(), (Logged{"t-2", "2026-03-07T09:01:00.000Z", std::nullopt}));
}

TEST_F(TerminalStampsTest, AFailedWriteKeepsItsStampsAndClosingStoresWhatIsLeft) {
  // Held outside the block so the shared stamps outlive the writer and can be tried after it has
  // closed.
  std::shared_ptr<HubTerminalStamps> stamps;
  {
    HubTerminalStampWriter writer(database);
    stamps = writer.stamps();
    run([](Connection& db) {
      // Makes the update itself fail, so the logging trigger never fires for a refused write and
      // the log shows only what was really stored.
      db.execute("CREATE TRIGGER refuse BEFORE UPDATE ON hub_terminal BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    });
    ASSERT_TRUE(stamps->record("t-1", "10.0.0.7", at(9, 0)));
    const auto failed = writer.flush();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("disk is full"), std::string::npos);
    // Must go before the writer ends, or the last write on closing would be refused as well.
    run([](Connection& db) { db.execute("DROP TRIGGER refuse"); });
    // Recorded while the connection is taken, then the writer dropped at once.
    run([&](Connection&) { ASSERT_TRUE(stamps->record("t-2", std::nullopt, at(9, 2))); });
  }
  auto logged = log();
  std::ranges::sort(logged);
  EXPECT_EQ(logged, (std::vector<Logged>{{"t-1", "2026-03-07T09:00:00.000Z", "10.0.0.7"},
                                         {"t-2", "2026-03-07T09:02:00.000Z", std::nullopt}}));

  // After the close a request stores its own stamp in its job.
  EXPECT_FALSE(stamps->record("t-1", std::nullopt, at(9, 3)));
  const StoredHubTerminals terminals(stamps);
  run([&](Connection& db) { ASSERT_TRUE(terminals.touch_hub_terminal(db, "t-1", std::nullopt, at(9, 4))); });
  EXPECT_EQ(log().back(), (Logged{"t-1", "2026-03-07T09:04:00.000Z", "10.0.0.7"}));
}

TEST_F(TerminalStampsTest, OnlineReadsTheSameAsWhenEachRequestStoredItsStamp) {
  HubTerminalStampWriter writer(database);
  const StoredHubTerminals behind(writer.stamps());
  // Built without shared stamps, so it writes t-2 directly in the job, while t-1 waits for the
  // flush.
  const StoredHubTerminals at_once;
  const Instant now = at(10, 0);
  // The limit is inclusive: with now at 10:00:00, a till seen at 09:58:00 is online and one seen
  // at 09:57:59 is not.
  for (const int seconds_ago : {0, 119, 120, 121, 3600}) {
    SCOPED_TRACE(seconds_ago);
    const Instant seen = now - std::chrono::seconds(seconds_ago);
    run([&](Connection& db) {
      // Each round goes further back in time, and a sighting older than the stored one is ignored.
      // Without this reset the tills would keep the first round's time and always read as online.
      db.execute("UPDATE hub_terminal SET last_seen_at = NULL");
      ASSERT_TRUE(behind.touch_hub_terminal(db, "t-1", "10.0.0.7", seen));
      ASSERT_TRUE(at_once.touch_hub_terminal(db, "t-2", "10.0.0.7", seen));
    });
    ASSERT_TRUE(writer.flush());
    run([&](Connection& db) {
      const bool expected = seconds_ago <= 120;
      // A failed lookup is turned into the opposite of the expected answer, so it fails the check
      // instead of passing by chance.
      EXPECT_EQ(terminal_recently_seen(db, "dev-1", now).value_or(!expected), expected);
      EXPECT_EQ(terminal_recently_seen(db, "dev-2", now).value_or(!expected), expected);
      const auto rows = list_hub_terminals(db);
      ASSERT_TRUE(rows);
      ASSERT_EQ(rows->size(), 2u);
      for (const HubTerminal& row : *rows) {
        // The list judges online from a cutoff rather than by the lookup above, and both must
        // agree at the limit.
        EXPECT_EQ(hub_terminal_online(row, hub_online_cutoff(now)), expected) << row.terminal_id;
      }
    });
  }
}

}  // namespace
}  // namespace pos::testing
