// Two devices on one order through the branch master: a till working alone
// while the master is down and what waited reaching it in order once it is
// back; both adding to one order at once.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "restaurant-pos/tests/support/rig_live.hpp"

namespace tovira::testing {
namespace {

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::ranges::sort(lines);
  return lines;
}

TEST(LiveRig, ATillWorksAloneWhileTheHubIsDownAndWhatWaitedReachesItInOrder) {
  RigOutlet outlet;
  // T1's own sync holds off while H is down, so what waited goes by the live
  // link once H is back.
  LiveTills tills(outlet, "", "", [](HeadlessTill::Settings& t1) { t1.sync_offline_pause = std::chrono::hours(1); });
  HeadlessTill& t1 = tills.t1;
  const Outcome created = create_with_tea(t1, "o2", "l0");
  ASSERT_FALSE(created.failed) << created.json;
  // The phone writes an order before it tells of it: its notice of the new
  // order is taken here, not left to pass for one sent after H is back.
  ASSERT_TRUE(tills.t2.wait_for_event("orders://changed", [&](const HeadlessTill::Event& event) {
    const std::string lines = order_lines(tills.t2, "o2");
    return pos::write_json(event.payload).find("o2") != std::string::npos && !lines.empty() &&
           lines == order_lines(tills.hub, "o2");
  })) << order_lines(tills.t2, "o2");

  // H lost: the first change is tried twice, then made here; the second
  // queues behind it.
  tills.hub.kill_hard();
  const std::size_t not_reached = logged(t1, kHubNotReached);
  const std::size_t down = logged(t1, kHubDown);
  const Outcome first = add_tea(t1, "o2", "k1");
  ASSERT_FALSE(first.failed) << first.json;
  // The log is written behind the answer, by its own writer thread.
  EXPECT_TRUE(rig_eventually([&] {
    return logged(t1, kHubNotReached) == not_reached + 2 && logged(t1, kHubDown) == down + 1;
  })) << t1.log_text();
  const Outcome second = add_tea(t1, "o2", "k2");
  ASSERT_FALSE(second.failed) << second.json;
  EXPECT_EQ(logged(t1, kHubNotReached), not_reached + 2);
  // A failed try of the live link leaves a row 'retry': waiting all the same.
  EXPECT_EQ(t1.query("SELECT REPLACE(state, 'retry', 'pending') FROM sync_outbox ORDER BY sequence_no"),
            "done\npending\npending\n");
  const std::string waiting = t1.query("SELECT event_id FROM sync_outbox WHERE state = 'pending' ORDER BY sequence_no");

  // Back on its port: what waited goes in order, each change applied once,
  // and the phone hears of it.
  tills.hub.restart();
  sign_in_rig_manager(tills.hub);
  EXPECT_TRUE(rig_eventually([&] {
    return t1.query("SELECT state FROM sync_outbox ORDER BY sequence_no") == "done\ndone\ndone\n";
  })) << t1.query("SELECT state, last_error_text FROM sync_outbox");
  EXPECT_TRUE(rig_eventually([&] { return logged(t1, "outlet hub back: sending what waits") >= 1; }));
  // The hub took T1's changes in T1's order, the two that waited under the
  // ids T1 built for it.
  const std::string sent =
      t1.query("SELECT event_id FROM sync_outbox WHERE aggregate_local_id = 'o2' ORDER BY sequence_no");
  EXPECT_TRUE(sent.ends_with(waiting)) << sent;
  EXPECT_EQ(tills.hub.query("SELECT event_id FROM branch_event WHERE local_id = 'o2' ORDER BY rowid"), sent);
  const std::string at_hub = order_state(tills.hub, "o2");
  EXPECT_EQ(count_of(at_hub, R"("line_id":"k1")"), 1u) << at_hub;
  EXPECT_EQ(count_of(at_hub, R"("line_id":"k2")"), 1u) << at_hub;
  // Only a notice heard once the phone holds what waited counts.
  const auto heard = tills.t2.wait_for_event("orders://changed", [&](const HeadlessTill::Event& event) {
    return pos::write_json(event.payload).find("o2") != std::string::npos &&
           order_lines(tills.t2, "o2").find("k2:") != std::string::npos;
  });
  EXPECT_TRUE(heard) << order_lines(tills.t2, "o2");
  EXPECT_TRUE(rig_eventually([&] { return order_lines(tills.t2, "o2") == order_lines(tills.hub, "o2"); }))
      << first_difference(order_lines(tills.t2, "o2"), order_lines(tills.hub, "o2"));
}

// T1 and T2 add to one order in 50 rounds at once: H holds every line
// once, each change recorded once, and both copies end as H's.
TEST(LiveRig, TwoDevicesAddingToOneOrderAtOnceEachLineReachesTheHubOnce) {
  constexpr int kRounds = 50;
  RigOutlet outlet;
  LiveTills tills(outlet);
  HeadlessTill& t1 = tills.t1;
  HeadlessTill& t2 = tills.t2;
  const Outcome created = t1.call("order_create", R"({"payload":{"local_id":"o1","order_type":"takeaway"}})");
  ASSERT_FALSE(created.failed) << created.json;
  ASSERT_TRUE(rig_eventually([&] { return !order_state(t2, "o1").empty(); }));

  std::vector<std::string> refused;
  std::mutex refused_mutex;
  const auto rounds = [&](HeadlessTill& till, char prefix) {
    for (int i = 0; i < kRounds; ++i) {
      const Outcome added = add_tea(till, "o1", fmt::format("{}{}", prefix, i));
      if (added.failed) {
        const std::lock_guard lock(refused_mutex);
        refused.push_back(fmt::format("{}{}: {}", prefix, i, added.json));
      }
    }
  };
  std::thread one([&] { rounds(t1, 'a'); });
  std::thread other([&] { rounds(t2, 'b'); });
  one.join();
  other.join();
  EXPECT_TRUE(refused.empty()) << fmt::format("{}", fmt::join(refused, "\n"));

  constexpr std::string_view kLineIds =
      "SELECT count(*), count(DISTINCT json_extract(line.value, '$.line_id')) "
      "FROM rest_order, json_each(rest_order.state_json, '$.lines') AS line WHERE local_id = 'o1'";
  EXPECT_EQ(tills.hub.query(kLineIds), "100|100\n");
  // Every change of both devices done, and recorded at H once.
  constexpr std::string_view kRows =
      "SELECT count(*), sum(state = 'done') FROM sync_outbox WHERE aggregate_local_id = 'o1'";
  EXPECT_TRUE(rig_eventually([&] { return t1.query(kRows) == "51|51\n" && t2.query(kRows) == "50|50\n"; }))
      << t1.query(kRows) << t2.query(kRows);
  EXPECT_EQ(tills.hub.query("SELECT count(*), count(DISTINCT event_id) FROM branch_event WHERE local_id = 'o1'"),
            "101|101\n");
  constexpr std::string_view kIds = "SELECT event_id FROM sync_outbox WHERE aggregate_local_id = 'o1'";
  EXPECT_EQ(sorted_lines(tills.hub.query("SELECT event_id FROM branch_event WHERE local_id = 'o1'")),
            sorted_lines(t1.query(kIds) + t2.query(kIds)));
  // Both copies end as H's; compared by their lines.
  for (HeadlessTill* till : {&t1, &t2}) {
    EXPECT_TRUE(rig_eventually([&] { return order_lines(*till, "o1") == order_lines(tills.hub, "o1"); }))
        << first_difference(order_lines(*till, "o1"), order_lines(tills.hub, "o1"));
  }
}

}  // namespace
}  // namespace tovira::testing
