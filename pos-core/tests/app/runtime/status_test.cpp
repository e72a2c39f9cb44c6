/*
 * Tests the record that holds the current sync status and tells a listener when it changes.
 * Setters are driven in sequence while a listener counts the publications, and captured log lines
 * show when a stop is written out, which follows rules of its own. Offline stops are also counted,
 * and offline_retry_pause turns such a count into a waiting time. Times are passed in as
 * arguments, so no test sleeps.
 */
#include "pos-core/src/app/runtime/status.hpp"

#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

using pos::testing::at;

class CountingListener final : public StatusListener {
 public:
  void status_changed(const SyncStatus& status) override { published.push_back(status); }
  void session_changed(const SessionCashier&) override {}
  std::vector<SyncStatus> published;
};

class SyncStatusRecordTest : public ::testing::Test {
 protected:
  // Declared before `record`, whose initialiser uses it; members are initialised in the order of
  // declaration.
  std::shared_ptr<CountingListener> listener = std::make_shared<CountingListener>();
  SyncStatusRecord record{"till:owner", listener};
};

TEST_F(SyncStatusRecordTest, EachSetterPublishesOnlyWhatChanged) {
  struct Step {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing and get the record as
    // an argument.
    void (*change)(SyncStatusRecord&);
    std::size_t published;  // after the step, in all
  };
  const Step steps[] = {
      {"online", [](SyncStatusRecord& r) { r.set_server_online(true); }, 1},
      {"online again", [](SyncStatusRecord& r) { r.set_server_online(true); }, 1},
      {"overdue raised", [](SyncStatusRecord& r) { r.update([](SyncStatus& s) { s.overdue = true; }); }, 2},
      {"offline clears overdue at once", [](SyncStatusRecord& r) { r.set_server_online(false); }, 3},
      {"auth refused", [](SyncStatusRecord& r) { r.raise_auth_refused(); }, 4},
      {"pushing keeps it", [](SyncStatusRecord& r) { r.set_sync_phase(SyncPhase::Pushing); }, 5},
      {"idle clears it", [](SyncStatusRecord& r) { r.set_sync_phase(SyncPhase::Idle); }, 6},
      {"a stop", [](SyncStatusRecord& r) { r.stop_sync(SyncPhase::Offline, "server unreachable: refused"); }, 7},
      {"the same stop", [](SyncStatusRecord& r) { r.stop_sync(SyncPhase::Offline, "server unreachable: refused"); }, 7},
      {"the same counts",
       [](SyncStatusRecord& r) {
         // Writes the values the counts already have: update() publishes because the status
         // differs afterwards, not because it was called.
         r.update([](SyncStatus& s) {
           s.pending = 0;
           s.blocked = 0;
         });
       },
       7},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(record);
    // Read straight after the step, so the setter has to publish before it returns.
    EXPECT_EQ(listener->published.size(), step.published);
  }
  const auto& p = listener->published;
  // Indexes count publications, not steps, because the repeated "online again" published nothing.
  // p[2] is the switch to offline, p[4] the pushing phase, p[5] idle and p[6] the stop.
  EXPECT_FALSE(p[2].overdue);
  EXPECT_FALSE(p[2].online);
  EXPECT_TRUE(p[4].auth_refused);
  EXPECT_FALSE(p[5].auth_refused);
  EXPECT_EQ(p[6].last_error, "server unreachable: refused");
  EXPECT_EQ(record.current(), p.back());
}

TEST_F(SyncStatusRecordTest, AStopIsLoggedEvenWhenItChangesNothing) {
  const testing::LogCapture log;
  record.stop_sync(SyncPhase::Backoff, "database error: locked");
  record.stop_sync(SyncPhase::Backoff, "database error: locked");
  std::size_t logged = 0;
  for (const std::string& line : log.lines()) {
    if (line.find("sync stopped: database error: locked") != std::string::npos) ++logged;
  }
  // Two equal stops give two log lines but one publication, as the second leaves the status as it
  // was.
  EXPECT_EQ(logged, 2u);
  EXPECT_EQ(listener->published.size(), 1u);
}

// A back office that stays away is one line when the link goes down and then
// one a minute at most, with the stops in between counted; each comes back
// from the first pause once the server answers.
TEST_F(SyncStatusRecordTest, AnOfflineStopIsLoggedWhenTheLinkGoesDownThenOnceAMinuteWithTheCount) {
  const testing::LogCapture log;
  // The stops at 9:00:01 and 9:00:30 are held back and turn up as repeats=2 at 9:01, a full minute
  // after the first line. The server's answer before 9:01:20 starts the count at 1 again and
  // brings a line at once, without mention of the stop held back at 9:01:10. At 8:00 the clock
  // lies before the last line, and the stop is logged instead of staying silent until the clock
  // catches up.
  const struct {
    const char* what;
    Instant at;
    bool answered_before;  // the server answered since the stop before
    const char* message;
    const char* line;  // none: not logged
    std::uint32_t stops;
  } steps[] = {
      {"the link goes down", at(9, 0), false, "refused", "warning sync stopped: refused phase=Offline", 1},
      {"a write's try", at(9, 0, 1), false, "refused", nullptr, 2},
      {"another failure, the link still down", at(9, 0, 30), false, "timed out", nullptr, 3},
      {"a minute on", at(9, 1), false, "refused", "warning sync stopped: refused phase=Offline repeats=2", 4},
      {"just after", at(9, 1, 10), false, "refused", nullptr, 5},
      {"the server answered meanwhile", at(9, 1, 20), true, "refused", "warning sync stopped: refused phase=Offline",
       1},
      {"the clock set back", at(8, 0), false, "refused", "warning sync stopped: refused phase=Offline", 2},
  };
  std::size_t seen = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.answered_before) record.set_server_online(true);
    // Repeating the offline state must not reset the count; only the switch to online above does.
    record.set_server_online(false);
    record.stop_offline(step.message, step.at);
    std::vector<std::string> stops;
    for (const std::string& line : log.lines()) {
      if (line.find("sync stopped") != std::string::npos) stops.push_back(line);
    }
    // The log keeps growing over the steps, so the total is compared with that of the step before.
    // This must be an assertion, since back() below needs a line to exist.
    ASSERT_EQ(stops.size(), seen + (step.line ? 1 : 0));
    if (step.line) {
      EXPECT_EQ(stops.back(), step.line);
    }
    seen = stops.size();
    EXPECT_EQ(record.offline_stops(), step.stops);
    EXPECT_EQ(record.current().phase, SyncPhase::Offline);
    EXPECT_EQ(record.current().last_error, step.message);
  }
}

TEST(OfflineRetryPause, DoublesFromTheFirstUpToTheLongest) {
  using namespace std::chrono_literals;
  const OfflineRetry retry{.first = 1s, .longest = 15s};
  // The index is the number of stops: none and one both give the first pause, and five would give
  // 16 s but are held to 15 s.
  const std::chrono::milliseconds pauses[] = {1s, 1s, 2s, 4s, 8s, 15s, 15s};
  for (std::uint32_t stops = 0; stops < std::size(pauses); ++stops) {
    EXPECT_EQ(offline_retry_pause(retry, stops), pauses[stops]) << stops << " stops";
  }
  // Forty stops would mean a factor of 2^39, more than 32 bits can hold, and the pause must still
  // come out at the longest.
  EXPECT_EQ(offline_retry_pause({.first = 1h, .longest = 1h}, 40), 1h);
}

TEST_F(SyncStatusRecordTest, TheWentOfflineFlagIsTakenOnceByTheNextContact) {
  EXPECT_FALSE(record.mark_server_contact(at(9, 0)));
  // Going offline twice raises one flag, and coming back online does not lower it; the next
  // contact takes it.
  record.set_server_online(false);
  record.set_server_online(false);
  record.set_server_online(true);
  EXPECT_TRUE(record.mark_server_contact(at(9, 1)));
  EXPECT_FALSE(record.mark_server_contact(at(9, 2)));
  // The time of contact moves on even when there was no flag to take.
  EXPECT_EQ(record.last_server_contact(), at(9, 2));
  record.raise_went_offline();
  EXPECT_TRUE(record.take_went_offline());
  EXPECT_FALSE(record.take_went_offline());
}

TEST_F(SyncStatusRecordTest, ASignInClearsTheRefusalAndItsMessageButAPassLeavesTheRefusal) {
  record.stop_sync(SyncPhase::NeedsAttention, "not authorised (401): bad key");
  record.raise_auth_refused();
  // A finished pass goes to idle and drops the message but keeps the refusal, unlike
  // set_sync_phase(Idle), which clears it in the first test.
  record.finish_pass("2026-03-07T09:00:00.000Z");
  EXPECT_TRUE(record.current().auth_refused);
  EXPECT_FALSE(record.current().last_error);
  EXPECT_EQ(record.current().phase, SyncPhase::Idle);
  // Sets the message again, as the finished pass removed it; otherwise the last check would hold
  // without clear_auth_required doing anything.
  record.stop_sync(SyncPhase::NeedsAttention, "not authorised (401): bad key");
  record.clear_auth_required();
  EXPECT_FALSE(record.current().auth_refused);
  EXPECT_FALSE(record.current().last_error);
}

}  // namespace
}  // namespace pos
