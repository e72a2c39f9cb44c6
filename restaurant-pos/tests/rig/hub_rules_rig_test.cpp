// The hub's words and rules as a terminal meets them: a PIN the hub refuses,
// an order the hub-down guard cannot find, and a till's order updates held to
// the rules of its order events; each till a process on folders of its own.

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "restaurant-pos/tests/support/rig_live.hpp"

namespace tovira::testing {
namespace {

using namespace std::chrono_literals;

pos::JsonValue error_of(const Outcome& outcome) { return pos::parse_json(outcome.json).value_or(pos::JsonValue()); }

TEST(HubRulesRig, ATerminalMeetsTheHubsWordsAndRulesOnEveryRoad) {
  RigOutlet outlet;
  LiveTills tills(outlet);
  HeadlessTill& hub = tills.hub;
  HeadlessTill& t1 = tills.t1;
  HeadlessTill& t2 = tills.t2;

  // The hub checks the PIN and words the refusal; the till passes it on.
  const Outcome wrong = t1.call("verify_manager_pin", R"({"user":"mona","pin":"9999"})");
  EXPECT_TRUE(wrong.failed);
  EXPECT_EQ(wrong.json, R"({"code":"auth","message":"Wrong PIN"})");

  // W1 opened on the waiter phone, which then goes quiet: with the hub's
  // clock a minute on, the phone is away and holds its order.
  ASSERT_FALSE(create_with_tea(t2, "w1", "l1").failed);
  ASSERT_FALSE(create_with_tea(t1, "o1", "l1").failed);
  t2.pause();
  hub.restart(60s);
  sign_in_rig_manager(hub);
  const RigHubShown shown = rig_hub_shown(hub);
  const std::string bill_now = R"({"local_id":"w1","ops":[{"op":"bill"}]})";
  const Outcome as_event = t1.call("order_update", fmt::format(R"({{"payload":{}}})", bill_now));
  ASSERT_TRUE(as_event.failed);
  const std::string held = text_of(error_of(as_event), "message");
  EXPECT_NE(held.find("Waiter 1 is offline and may have added items to this order"), std::string::npos) << held;
  const RigHubReply as_update = call_hub_as(t1, shown, "order_update", fmt::format(R"({{"payload":{}}})", bill_now));
  EXPECT_EQ(as_update.status, 409) << as_update.body;
  EXPECT_EQ(text_of(pos::parse_json(as_update.body).value_or(pos::JsonValue()), "message"), held);

  // An update the rules allow is the till's own change at the hub.
  const RigHubReply accepted = call_hub_as(
      t1, shown, "order_update", fmt::format(R"({{"local_id":"o1","ops":[{{"op":"add","line":{}}}]}})", tea("l2")));
  EXPECT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_EQ(hub.query("SELECT origin_device_id FROM sync_outbox WHERE aggregate_local_id = 'o1' AND "
                      "operation = 'update'"),
            t1.query("SELECT device_id FROM device_profile"));
  t2.resume();

  // The hub down: an order this till never had is refused, and no hold is
  // kept for it.
  hub.kill_hard();
  const Outcome unknown =
      t1.call("reserve_bill_part", R"({"request":{"orderLocalId":"nope","split":{"mode":"none"}},"partId":"all"})");
  EXPECT_TRUE(unknown.failed);
  EXPECT_EQ(unknown.json, R"({"code":"not_found","message":"Order nope not found"})");
  EXPECT_EQ(t1.query("SELECT COUNT(*) FROM rest_bill_hold"), "0\n");
}

}  // namespace
}  // namespace tovira::testing
