/*
 * Drives run_terminal_steps against scripted hub answers: first a heartbeat with the count of
 * unsent events, then status requests for the invoices waiting at the hub. Answers are used up in
 * the order they are queued, so a test scripts the heartbeat's first and the chunks' after it, all
 * before run(). The app is built on the till's own directory, so rows written through till->db are
 * what the steps read and change. Each test then compares the requests sent, the log lines and the
 * status or rows left behind.
 */
#include "pos-core/src/sync/terminal_steps.hpp"

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/sync/push_till.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

// A terminal on a database file whose hub answers as each test scripts it;
// with the branch option on unless a test says otherwise.
class TerminalSteps : public ::testing::Test {
 protected:
  void SetUp() override { build(true); }

  void build(bool branch) {
    // Keeps the lines logged while building out of the test output; run() starts its own capture
    // later.
    const LogCapture quiet;
    CoreConfig config = plain_config();
    config.secret_store = till->store;
    // The app shares the till's clock, store and backoff, so advancing till->clock also moves the
    // app's time.
    config.clock = till->clock;
    config.backoff = till->backoff;
    if (branch) config.extensions.branch_duration = 8h;
    auto built = PosApp::build(open_core_database(till->dir),
                               StartupEnv{till->dir.path(), "0.11.2", "linux", std::nullopt}, std::move(config));
    if (!built) throw std::runtime_error(built.error().message);
    // The app lives in the till, so a test that replaces the till has to call build again.
    till->app_ = *built;
  }

  // `count` sales invoices waiting at the hub, "W000" the oldest.
  void waiting(int count) {
    // Creation times are one second apart from 08:00, so age order and id order agree; three
    // digits keep the text order right up to "W999". The id doubles as the offline number, and no
    // row has an erp_name yet.
    for (int n = 0; n < count; ++n) {
      till->db.execute(
          "INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer_name, posting_date, "
          "posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, total_taxes_minor, "
          "grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, "
          "change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at) "
          "VALUES (?1, ?1, 'P', 'C', 'Walk-in', '2026-03-07', '10:00:00', 'JOD', 3, '1', 0, 0, 0, 0, 0, 0, 0, 0, "
          "'[]', 'u', 'at_hub', ?2, ?2)",
          fmt::format("W{:03}", n), format_utc_millis(at(8, 0) + std::chrono::seconds(n)));
    }
  }

  // Runs the steps; whether they stopped the pass, and the info and warning lines.
  bool run() {
    const LogCapture capture;
    const bool stopped = run_terminal_steps(till->app(), ErpClient(till->erp));
    // Replaces the lines of an earlier run, so a test with several runs sees only the latest.
    log = capture.lines();
    return stopped;
  }

  // Each request: the method, then the ids asked or the heartbeat's count.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    // Covers the till's whole life, not just the last run. Status requests are shortened to a
    // count with the first and last id, which requires that no request goes out with an empty id
    // list.
    for (const auto& request : till->erp->requests()) {
      if (request.method == kHeartbeatMethod) {
        out.push_back(fmt::format("heartbeat {}", write_json(request.params)));
        continue;
      }
      EXPECT_EQ(request.method, kHubDocStatusMethod);
      const auto& ids = request.params.find("local_ids")->items();
      out.push_back(fmt::format("status {}: {}..{}", ids.size(), ids.front().as_string(), ids.back().as_string()));
    }
    return out;
  }

  // Sorted by id so that the rows compare in a fixed order.
  std::vector<std::tuple<std::string, std::string, std::int64_t, std::string>> devices() {
    return till->db.query<std::string, std::string, std::int64_t, std::string>(
        "SELECT device_id, name, is_master, updated_at FROM branch_device ORDER BY device_id");
  }

  // Held by pointer so that a test can swap in a fresh till with an empty request list and
  // database.
  std::unique_ptr<PushTill> till = std::make_unique<PushTill>();
  std::vector<std::string> log;
};

TEST_F(TerminalSteps, ReportsWhatIsUnsentAndAsksForTheWaitingDocumentsFiftyAtATime) {
  // Five events are queued but the heartbeat reports 4: "done" is the one state that does not
  // count as unsent, while "leased" and "blocked" do.
  for (const char* state : {"pending", "retry", "leased", "blocked", "done"}) {
    till->queue({.event_id = std::string("E-") + state, .state = state});
  }
  waiting(120);
  till->erp->then_answer("{}");
  // Three outcomes in one chunk: W000 becomes synced and takes the ERP name, W001 becomes an error
  // without a name, and W002, which the answer leaves out, stays at the hub.
  till->erp->then_answer(
      R"([{"local_id":"W000","aggregate_type":"Sales Invoice","status":"synced","name":"SINV-0001"},
          {"local_id":"W001","aggregate_type":"Sales Invoice","status":"error","error_message":"Rejected"}])");
  till->erp->then_answer("[]");
  till->erp->then_answer("[]");
  // Moves the clock off its start so that the recorded server contact, 09:00:01, can only come
  // from this run.
  till->clock->advance(1s);
  EXPECT_FALSE(run());
  EXPECT_EQ(requests(), (std::vector<std::string>{R"(heartbeat {"pending":4})", "status 50: W000..W049",
                                                  "status 50: W050..W099", "status 20: W100..W119"}));
  EXPECT_EQ(till->app().sync_status().last_server_contact(), at(9, 0, 1));
  const auto states = till->db.query<std::string, std::string, std::optional<std::string>>(
      "SELECT local_id, sync_state, erp_name FROM sales_invoice WHERE local_id IN ('W000', 'W001', 'W002') "
      "ORDER BY local_id");
  EXPECT_EQ(states,
            (std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>{
                {"W000", "synced", "SINV-0001"}, {"W001", "error", std::nullopt}, {"W002", "at_hub", std::nullopt}}));
}

TEST_F(TerminalSteps, AsksForAtMostTwoHundredWaitingDocuments) {
  waiting(230);
  // One answer for the heartbeat and four for the chunks: 4 times 50 reaches the limit of 200, so
  // W200 to W229 are not asked about in this pass.
  for (int n = 0; n < 5; ++n) till->erp->then_answer("[]");
  EXPECT_FALSE(run());
  EXPECT_EQ(requests(),
            (std::vector<std::string>{R"(heartbeat {"pending":0})", "status 50: W000..W049", "status 50: W050..W099",
                                      "status 50: W100..W149", "status 50: W150..W199"}));
}

TEST_F(TerminalSteps, NothingWaitingAsksOnlyTheHeartbeat) {
  till->erp->then_answer("{}");
  EXPECT_FALSE(run());
  EXPECT_EQ(requests(), std::vector<std::string>{R"(heartbeat {"pending":0})"});
  EXPECT_TRUE(log.empty());
}

TEST_F(TerminalSteps, HubFailures) {
  const ErpError offline = ErpError::offline("connection refused");
  // Offline, timeout and authorisation errors stop the pass whichever request meets them. Other
  // errors are only logged: after a failed heartbeat the statuses are still asked, but a failed
  // chunk ends the asking, so the second chunk is not sent.
  const struct {
    std::string_view name;
    std::vector<std::optional<ErpError>> answers;  // heartbeat, then the chunks; none: answered
    bool stopped;
    SyncPhase phase;
    // The full run is 3 requests: the heartbeat, a chunk of 50 and a chunk of 10.
    std::size_t asked;
    // When set, it has to be the only line logged; without it, a stopped pass must end with the
    // warning that sync stopped.
    std::optional<std::string> info;
  } cases[] = {
      {"heartbeat unreachable", {offline}, true, SyncPhase::Offline, 1, std::nullopt},
      {"heartbeat timed out", {ErpError::timeout()}, true, SyncPhase::Offline, 1, std::nullopt},
      {"heartbeat refused", {ErpError::auth(401, "bad key")}, true, SyncPhase::NeedsAttention, 1, std::nullopt},
      {"heartbeat rate limited",
       {ErpError::rate_limited(30), std::nullopt, std::nullopt},
       false,
       SyncPhase::Idle,
       3,
       "info heartbeat not accepted: server is rate limiting requests"},
      {"heartbeat unknown",
       {ErpError::not_found("no heartbeat here"), std::nullopt, std::nullopt},
       false,
       SyncPhase::Idle,
       3,
       "info heartbeat not accepted: no heartbeat here"},
      {"first chunk server error",
       {std::nullopt, ErpError::server(500, "boom")},
       false,
       SyncPhase::Idle,
       2,
       "info document status not available: server error (500): boom"},
      {"second chunk unreachable", {std::nullopt, std::nullopt, offline}, true, SyncPhase::Offline, 3, std::nullopt},
      {"first chunk refused",
       {std::nullopt, ErpError::auth(403, "not paired")},
       true,
       SyncPhase::NeedsAttention,
       2,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The request count and the sync phase would otherwise carry over from the previous case.
    till = std::make_unique<PushTill>();  // a new terminal per case
    build(true);
    waiting(60);
    for (const auto& answer : c.answers) {
      if (answer) {
        till->erp->then_fail(*answer);
      } else {
        // An empty list serves both kinds of request: no device list in the heartbeat, no statuses
        // in a chunk.
        till->erp->then_answer("[]");
      }
    }
    EXPECT_EQ(run(), c.stopped);
    EXPECT_EQ(till->erp->requests().size(), c.asked);
    EXPECT_EQ(till->app().current_sync_status().phase, c.phase);
    if (c.info) {
      EXPECT_EQ(log, std::vector<std::string>{*c.info});
    } else if (c.stopped) {
      ASSERT_FALSE(log.empty());
      EXPECT_TRUE(log.back().starts_with("warning sync stopped: ")) << log.back();
    }
  }
}

TEST_F(TerminalSteps, TheHeartbeatAnswerReplacesTheBranchDeviceList) {
  // The time of the till's clock, expected on rows written by the run; the older time marks a row
  // left untouched.
  const std::string kept = "2026-03-07T09:00:00.000Z";
  const std::string earlier = "2026-03-07T08:00:00.000Z";
  using Row = std::tuple<std::string, std::string, std::int64_t, std::string>;
  // An empty list is a valid answer and clears the table. A missing or non-array "devices" is
  // passed over silently, while an array with a malformed entry is logged, and both keep the old
  // rows.
  const struct {
    std::string_view answer;
    std::vector<Row> rows;
    std::vector<std::string> log;
  } cases[] = {
      {R"({"devices":[{"device_id":"HUB","name":"Counter","is_master":true},
                      {"device_id":"T2","name":"Patio","is_master":false}]})",
       {{"hub", "Counter", 1, kept}, {"t2", "Patio", 0, kept}},  // ids kept in lower case
       {}},
      {R"({"devices":[]})", {}, {}},
      {R"({"ok":true})", {{"OLD", "Old till", 0, earlier}}, {}},
      {R"({"devices":{"device_id":"HUB"}})", {{"OLD", "Old till", 0, earlier}}, {}},
      {R"("ok")", {{"OLD", "Old till", 0, earlier}}, {}},
      {R"({"devices":[{"device_id":"HUB","name":"Counter","is_master":"yes"}]})",
       {{"OLD", "Old till", 0, earlier}},
       {"info the master's device list was not understood"}},
  };
  for (const auto& c : cases) {
    // The cases share one till, so the table is put back to the single old row each time. Written
    // directly, its id keeps its capitals, unlike ids that come from an answer.
    till->db.execute("DELETE FROM branch_device");
    till->db.execute(
        "INSERT INTO branch_device (device_id, name, is_master, updated_at) VALUES ('OLD', 'Old till', 0, ?1)",
        earlier);
    till->erp->then_answer(c.answer);
    EXPECT_FALSE(run()) << c.answer;
    EXPECT_EQ(devices(), c.rows) << c.answer;
    EXPECT_EQ(log, c.log) << c.answer;
  }
}

TEST_F(TerminalSteps, ADeviceListNotKeptIsLoggedAndTheStatusesAreStillAsked) {
  waiting(1);
  // Has to come before the trigger, which would refuse this insert too.
  till->db.execute("INSERT INTO branch_device (device_id, name, is_master, updated_at) VALUES ('OLD', 'x', 0, 'x')");
  till->db.execute(
      "CREATE TRIGGER refuse_device BEFORE INSERT ON branch_device BEGIN SELECT RAISE(ABORT, 'full'); END");
  till->erp->then_answer(R"({"devices":[{"device_id":"HUB","name":"Counter","is_master":true}]})");
  till->erp->then_answer("[]");
  EXPECT_FALSE(run());
  // Failing to store the names is only a warning: the pass goes on and the second request is the
  // status one.
  EXPECT_EQ(log, std::vector<std::string>{"warning branch device names not kept: database error: full"});
  EXPECT_EQ(till->erp->requests().size(), 2u);
  EXPECT_EQ(devices().size(), 1u);  // the old list whole
}

TEST_F(TerminalSteps, WithoutTheBranchOptionTheDeviceListIsLeftAlone) {
  // SetUp has already built an app with the option on, so this test starts from a new till.
  till = std::make_unique<PushTill>();
  build(false);
  till->erp->then_answer(R"({"devices":[{"device_id":"HUB","name":"Counter","is_master":true}]})");
  EXPECT_FALSE(run());
  EXPECT_TRUE(log.empty());  // no attempt to store it
}

TEST_F(TerminalSteps, AnUnreadableStatusAnswerCountsAsNoStatuses) {
  waiting(60);
  till->erp->then_answer("{}");
  // An object where a list is expected. The second answer is a list, but its last entry lacks an
  // id, and that discards the whole answer, including the valid entry for W050.
  till->erp->then_answer(R"({"local_id":"W000","status":"synced","name":"SINV-1"})");
  till->erp->then_answer(R"([{"local_id":"W050","status":"synced","name":"SINV-2"},{"status":"synced"}])");
  EXPECT_FALSE(run());
  // An unreadable first chunk does not keep the second from being asked.
  EXPECT_EQ(till->erp->requests().size(), 3u);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(till->db.query<std::string>("SELECT local_id FROM sales_invoice WHERE sync_state <> 'at_hub'").size(), 0u);
}

TEST_F(TerminalSteps, DatabaseFailuresStopThePassInBackoff) {
  waiting(1);
  // Lets the waiting invoice be read and asked about, but makes storing its status fail.
  till->db.execute(
      "CREATE TRIGGER refuse_status BEFORE UPDATE ON sales_invoice BEGIN SELECT RAISE(ABORT, 'locked'); END");
  till->erp->then_answer("{}");
  till->erp->then_answer(R"([{"local_id":"W000","aggregate_type":"Sales Invoice","status":"synced","name":"S-1"}])");
  EXPECT_TRUE(run());
  auto status = till->app().current_sync_status();
  EXPECT_EQ(status.phase, SyncPhase::Backoff);
  EXPECT_EQ(status.last_error, "database error: locked");

  // Dropped so that the second failure comes from the renamed table alone, this time when the
  // waiting invoices are read.
  till->db.execute("DROP TRIGGER refuse_status");
  till->db.execute("ALTER TABLE sales_invoice RENAME TO sales_invoice_gone");
  // The heartbeat still goes out, as its count does not need the invoice table.
  till->erp->then_answer("{}");
  EXPECT_TRUE(run());
  status = till->app().current_sync_status();
  EXPECT_EQ(status.phase, SyncPhase::Backoff);
  ASSERT_TRUE(status.last_error);
  EXPECT_TRUE(status.last_error->starts_with("database error: ")) << *status.last_error;
  // Two requests from the first run and one from the second.
  EXPECT_EQ(till->erp->requests().size(), 3u);  // the second run asked only the heartbeat
}

}  // namespace
}  // namespace pos::testing
