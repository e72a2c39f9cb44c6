/*
 * Exercises pairing a till with an outlet hub and leaving it again, with two real apps talking
 * over loopback. Each test pairs first, then unpairs, resets or pairs again, and checks both
 * sides: the till's device_profile and the hub's hub_terminal. Outcomes are flattened to strings
 * so that one comparison covers both the error code and the message.
 */
#include "restaurant-core/src/service/admin/hub_setup.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/hub/hub_service_fixture.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/staff_session_on_disk.hpp"

namespace restaurant {
namespace {

using ::testing::HasSubstr;

// Gives "ok" or "code: message", for example "validation: This till has not been removed from the
// branch master".
std::string outcome(const Result<SetupStatusView>& result) {
  if (!result) return fmt::format("{}: {}", wire_name(result.error().code), result.error().message);
  return "ok";
}

std::string logged(const pos::testing::LogCapture& log) {
  std::string text;
  for (const std::string& line : log.lines()) text += line + "\n";
  return text;
}

// A till on its own, with the core's cashier session, next to an outlet hub
// on loopback that it can pair with.
class TillBesideTheHub : public ::testing::Test {
 protected:
  TillBesideTheHub() : master(std::chrono::hours(1)) {}

  // Asks the hub for a code on each call, so a repeated pairing does not reuse the earlier one. It
  // needs a live listener for the port. The spaces around the name are there to be trimmed.
  Result<SetupStatusView> pair() {
    return pair_with_hub(*till.service, fmt::format("127.0.0.1:{}", master.hub.listener->port()), master.new_code(),
                         master.hub.certificate.fingerprint, " Till 3 ");
  }

  // A manager signed in by PIN, as leaving the hub needs.
  void sign_in_manager() {
    till.add_cashier("amal", "Amal Haddad", true, R"(["Restaurant Manager"])");
    // Throws because a failed ASSERT in a helper returns only from the helper, and the test would
    // carry on without a manager.
    if (!till.session->unlock(*till.app, "amal", "1234")) throw std::runtime_error("not signed in");
  }

  // Reads one text column: "NULL" stands for a null value and "none" for no row. Queries that
  // count append '' to turn the number into text.
  std::string text(const std::string& sql) {
    std::string value;
    till.on_database([&](pos::Connection& db) {
      const auto row = db.query_row<std::optional<std::string>>(sql);
      value = row ? std::get<0>(*row).value_or("NULL") : "none";
    });
    return value;
  }
  std::string hub_text(const std::string& sql) {
    return *master.hub.app->db_task([&](pos::Connection& db) -> pos::Result<std::string> {
      const auto row = db.query_row<std::optional<std::string>>(sql);
      return row ? std::get<0>(*row).value_or("NULL") : std::string("none");
    });
  }
  // Counts only live rows for this till's device id, so a terminal the hub has removed no longer
  // shows.
  std::string paired_terminals() {
    return hub_text(
        fmt::format("SELECT count(*) || '' FROM hub_terminal WHERE device_id = '{}' AND revoked = 0", till_device()));
  }
  std::string till_device() { return text("SELECT device_id FROM device_profile"); }

  // Declared before till, so the hub outlives it when the fixture is torn down.
  pos::testing::PairableHub master;
  testing::StaffSessionOnDisk till;
};

TEST_F(TillBesideTheHub, PairsLeavesKeepingTheServerDirectoryAndPairsAgain) {
  ASSERT_EQ(outcome(pair()), "ok");
  EXPECT_EQ(text("SELECT role || ' ' || device_name || ' ' || device_short FROM device_profile"), "terminal Till 3 T3");
  EXPECT_EQ(paired_terminals(), "1");

  sign_in_manager();
  till.on_database([](pos::Connection& db) {
    // One key that must survive the unpairing and one that must not, next to a master row that
    // must go as well.
    db.execute("INSERT INTO rest_meta (key, value) VALUES ('server_directory', '{}'), ('qr_watch', 'w-1')");
    testing::put_master(db, "kitchen_station", "grill", R"({"name":"grill"})");
  });
  // Started after the pairing, so it holds the log of the unpairing alone.
  const pos::testing::LogCapture log;
  ASSERT_EQ(outcome(unpair_from_hub(*till.service)), "ok");
  EXPECT_EQ(text("SELECT role || ' ' || coalesce(server_url, '-') || ' ' || coalesce(hub_address, '-') FROM "
                 "device_profile"),
            "standalone - -");
  // The data version the screens poll stays with the directory: its triggers keep it.
  EXPECT_EQ(text("SELECT group_concat(key) FROM (SELECT key FROM rest_meta ORDER BY key)"),
            "outlet_env_version,server_directory");
  EXPECT_EQ(text("SELECT count(*) || '' FROM rest_master"), "0");
  EXPECT_EQ(text("SELECT count(*) || '' FROM audit_event WHERE event_type = 'device_reset'"), "1");
  EXPECT_EQ(paired_terminals(), "0");
  EXPECT_THAT(logged(log), HasSubstr("the branch master removed this till"));
  EXPECT_THAT(logged(log), HasSubstr("unpaired from the outlet hub"));
  // Leaving the hub also ends the manager's session.
  EXPECT_EQ(till.session->current_session_user().user, std::nullopt);

  // No reset is needed in between: unpairing leaves the till standalone and ready to pair.
  ASSERT_EQ(outcome(pair()), "ok");
  EXPECT_EQ(paired_terminals(), "1");
}

TEST_F(TillBesideTheHub, LeavingWaitsForTheOutboxButNotForTheHub) {
  ASSERT_EQ(outcome(pair()), "ok");
  sign_in_manager();
  // A blocked event counts as undelivered, just as a waiting one would, and holds the till on the
  // hub.
  till.on_database([](pos::Connection& db) { pos::testing::seed_event(db, {.event_id = "ev-1", .state = "blocked"}); });
  EXPECT_EQ(outcome(unpair_from_hub(*till.service)),
            "validation: 1 documents have not reached the branch master yet; sync before unpairing this till");
  EXPECT_EQ(text("SELECT role FROM device_profile"), "terminal");

  till.on_database([](pos::Connection& db) { db.execute("UPDATE sync_outbox SET state = 'done'"); });
  // Takes the hub off the network. The till still leaves, and the failed notice is only logged.
  // pair() cannot be called after this, as it reads the port from the listener.
  master.hub.listener.reset();
  const pos::testing::LogCapture log;
  ASSERT_EQ(outcome(unpair_from_hub(*till.service)), "ok");
  EXPECT_EQ(text("SELECT role FROM device_profile"), "standalone");
  EXPECT_THAT(logged(log), HasSubstr("the branch master was not told of the unpairing: "));
}

// Both ways back are closed to a healthy paired till: reset is for one on its own, and repair is
// for one the hub has removed. The role must be unchanged after the two refusals.
TEST_F(TillBesideTheHub, OnlyATillOnItsOwnIsResetToPair) {
  ASSERT_EQ(outcome(pair()), "ok");
  sign_in_manager();
  EXPECT_EQ(outcome(reset_to_pair(*till.service)),
            "validation: This till is paired with a branch master; unpair it instead of resetting it");
  EXPECT_EQ(outcome(repair_hub_link(*till.service, "123456")),
            "validation: This till has not been removed from the branch master");
  EXPECT_EQ(text("SELECT role FROM device_profile"), "terminal");
}

TEST_F(TillBesideTheHub, TwoPairingsAtOnceMakeOneTerminal) {
  // Sized up front so that each thread writes its own element and no lock is needed. The inner
  // block ends by joining both threads, which makes the results complete before they are read.
  std::vector<std::string> outcomes(2);
  {
    std::jthread first([&] { outcomes[0] = outcome(pair()); });
    std::jthread second([&] { outcomes[1] = outcome(pair()); });
  }
  // Either thread may win, so the results are sorted; "ok" comes before "validation".
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          "ok",
                          "validation: This till is already set up; reset it before pairing it with a branch "
                          "master"}));
  // The losing attempt must not leave a second live terminal on the hub.
  EXPECT_EQ(paired_terminals(), "1");
}

}  // namespace
}  // namespace restaurant
