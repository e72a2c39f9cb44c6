// A till whose changes reach the branch master but whose answers do not: a
// relay between T1 and H keeps H's replies to "order_event" and stays silent
// until T1 gives up waiting. One reply lost is made up by the second try;
// both lost leave the change queued here under the id H already holds, and
// H takes it once when it comes again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "restaurant-core/tests/support/withholding_relay.hpp"
#include "restaurant-pos/tests/support/rig_live.hpp"

namespace tovira::testing {
namespace {

using namespace std::chrono_literals;
using Withholding = restaurant::testing::WithholdingRelay::Withholding;

// H with the tea, and T1 paired as "Till 1" through a relay in front of H.
struct WithheldOutlet {
  explicit WithheldOutlet(RigOutlet& outlet) : hub(outlet.till("hub")), t1(outlet.till("t1")) {
    set_up_live_hub(outlet, hub);
    const RigHubShown shown = rig_hub_shown(hub);
    relay.emplace(rig_hub_certificate(hub),
                  static_cast<std::uint16_t>(std::stoi(shown.address.substr(shown.address.rfind(':') + 1))));
    join_live_hub(hub, t1, "Till 1", "restaurant_pos", "", relay->url().substr(std::string_view("https://").size()));
  }
  HeadlessTill hub;
  HeadlessTill t1;
  std::optional<restaurant::testing::WithholdingRelay> relay;
};

// T1's rows of the order: event id and state, in sequence order.
std::string t1_rows(const HeadlessTill& t1) {
  return t1.query(
      "SELECT event_id || ' ' || state FROM sync_outbox WHERE aggregate_local_id = 'o1' "
      "ORDER BY sequence_no");
}

std::string last_event_id(const HeadlessTill& t1) {
  std::string id = t1.query("SELECT event_id FROM sync_outbox ORDER BY sequence_no DESC LIMIT 1");
  while (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

std::string held_at_hub(const HeadlessTill& hub, std::string_view event_id) {
  return hub.query(fmt::format("SELECT count(*) FROM branch_event WHERE event_id = '{}'", event_id));
}

TEST(LiveRigWithheld, ALostReplyIsMadeUpByTheSecondTryAndTwoLostLeaveTheChangeQueuedUnderItsId) {
  RigOutlet outlet;
  WithheldOutlet tills(outlet);
  HeadlessTill& t1 = tills.t1;
  HeadlessTill& hub = tills.hub;
  const Outcome created = create_with_tea(t1, "o1", "l0");
  ASSERT_FALSE(created.failed) << created.json;
  ASSERT_EQ(held_at_hub(hub, last_event_id(t1)), "1\n");

  // The first reply lost: the second try is answered, the change is H's once.
  std::size_t not_reached = logged(t1, kHubNotReached);
  tills.relay->withhold(1, "order_event", Withholding::stay_silent);
  const Outcome first = add_tea(t1, "o1", "k1", 60s);
  ASSERT_FALSE(first.failed) << first.json;
  EXPECT_EQ(tills.relay->withheld(), 1);
  EXPECT_TRUE(rig_eventually([&] { return logged(t1, kHubNotReached) == not_reached + 1; })) << t1.log_text();
  EXPECT_EQ(logged(t1, kHubDown), 0u);
  const std::string answered = last_event_id(t1);
  EXPECT_EQ(t1.query("SELECT state FROM sync_outbox ORDER BY sequence_no"), "done\ndone\n");
  EXPECT_EQ(held_at_hub(hub, answered), "1\n");
  EXPECT_EQ(count_of(order_state(hub, "o1"), R"("line_id":"k1")"), 1u);

  // Both lost: H took the change, T1 makes it here and queues it under the id
  // H holds.
  not_reached = logged(t1, kHubNotReached);
  tills.relay->withhold(2, "order_event", Withholding::stay_silent);
  const Outcome second = add_tea(t1, "o1", "k2", 90s);
  ASSERT_FALSE(second.failed) << second.json;
  EXPECT_EQ(tills.relay->withheld(), 3);
  EXPECT_TRUE(rig_eventually([&] {
    return logged(t1, kHubNotReached) == not_reached + 2 && logged(t1, kHubDown) == 1;
  })) << t1.log_text();
  const std::string queued = last_event_id(t1);
  EXPECT_NE(queued, answered);
  EXPECT_EQ(count_of(order_state(t1, "o1"), R"("line_id":"k2")"), 1u);
  EXPECT_EQ(held_at_hub(hub, queued), "1\n");

  // Delivered later by T1's sync: done, still once at H, k2 once in H's copy.
  EXPECT_TRUE(rig_eventually([&] {
    return t1.query("SELECT state FROM sync_outbox ORDER BY sequence_no") == "done\ndone\ndone\n";
  })) << t1_rows(t1);
  EXPECT_EQ(held_at_hub(hub, queued), "1\n");
  EXPECT_EQ(hub.query("SELECT count(*) FROM branch_event WHERE local_id = 'o1'"), "3\n");
  const std::string at_hub = order_state(hub, "o1");
  for (const std::string_view line : {R"("line_id":"k1")", R"("line_id":"k2")"}) {
    EXPECT_EQ(count_of(at_hub, line), 1u) << at_hub;
  }
  EXPECT_TRUE(rig_eventually([&] { return order_lines(t1, "o1") == order_lines(hub, "o1"); }))
      << first_difference(order_lines(t1, "o1"), order_lines(hub, "o1"));
}

}  // namespace
}  // namespace tovira::testing
