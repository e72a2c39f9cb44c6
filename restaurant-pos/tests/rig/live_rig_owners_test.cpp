// Whose order it is, between a till T1 and a waiter phone T2 of a branch
// master H: what the hub refuses a phone leaves the phone paired, and a till
// cut off from the hub leaves the phone's order alone and says whose it is.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "restaurant-pos/tests/support/rig_live.hpp"

namespace tovira::testing {
namespace {

std::string void_of(std::string_view local_id, std::string_view line_id) {
  return fmt::format(R"({{"payload":{{"local_id":"{}","line_ids":["{}"],"reason":"Cold"}}}})", local_id, line_id);
}

// A failed command's {"code", "message"}.
pos::JsonValue error_of(const Outcome& outcome) {
  auto parsed = pos::parse_json(outcome.json);
  return parsed ? std::move(*parsed) : pos::JsonValue();
}

// The device's own rows of its outbox, operation and state, in sequence.
std::string outbox_of(const HeadlessTill& till) {
  return till.query("SELECT operation || ':' || state FROM sync_outbox ORDER BY sequence_no");
}

TEST(LiveRigOwners, APhoneRefusedAVoidStaysOnTheHubAndACutOffTillLeavesThePhonesOrderAlone) {
  RigOutlet outlet;
  LiveTills tills(outlet);
  HeadlessTill& hub = tills.hub;
  HeadlessTill& t1 = tills.t1;
  HeadlessTill& t2 = tills.t2;
  const Outcome created = create_with_tea(t2, "w1", "l1");
  ASSERT_FALSE(created.failed) << created.json;

  // A waiter phone voids nothing: the hub's refusal is the answer, and the
  // phone stays paired, not removed, and goes on working through the hub.
  const Outcome refused = t2.call("order_void", void_of("w1", "l1"));
  EXPECT_TRUE(refused.failed);
  EXPECT_EQ(text_of(error_of(refused), "message"),
            "A waiter device may not send Tovira Order void to the branch master");
  EXPECT_EQ(text_of(error_of(refused), "code"), "permission");
  EXPECT_EQ(hub.query("SELECT COUNT(*) FROM branch_event WHERE local_id = 'w1'"), "1\n");
  const pos::JsonValue status = t2.value_of("hub_status");
  EXPECT_EQ(text_of(status, "role"), "terminal");
  EXPECT_FALSE(flag_of(status, "revoked")) << pos::write_json(status);
  EXPECT_FALSE(flag_of(status, "authRequired")) << pos::write_json(status);
  EXPECT_FALSE(flag_of(t2.value_of("outlet_hub").member_or_null("hub"), "revoked"));
  const pos::JsonValue devices = hub.value_of("paired_devices");
  const auto is_phone = [](const pos::JsonValue& device) { return text_of(device, "name") == "Waiter 1"; };
  ASSERT_EQ(std::ranges::count_if(devices.items(), is_phone), 1) << pos::write_json(devices);
  EXPECT_FALSE(flag_of(*std::ranges::find_if(devices.items(), is_phone), "revoked")) << pos::write_json(devices);
  const Outcome added = add_tea(t2, "w1", "l2");
  ASSERT_FALSE(added.failed) << added.json;
  EXPECT_EQ(outbox_of(t2), "create:done\nupdate:done\n");
  EXPECT_EQ(order_lines(hub, "w1"), "l1:new,l2:new\n");

  // T1 holds the phone's order and knows the phone's name before H is lost.
  EXPECT_TRUE(rig_eventually([&] {
    (void)t1.call("list_orders", R"({"scope":"active"})");
    return order_lines(t1, "w1") == order_lines(hub, "w1");
  })) << order_lines(t1, "w1");
  EXPECT_TRUE(rig_eventually([&] {
    (void)t1.call("sync_now");
    return t1.query("SELECT name FROM branch_device WHERE name = 'Waiter 1'") == "Waiter 1\n";
  })) << t1.query("SELECT device_id, name FROM branch_device");

  hub.kill_hard();
  const std::string before = order_state(t1, "w1");
  const std::string t1_outbox = outbox_of(t1);
  const Outcome cut_off = t1.call("order_void", void_of("w1", "l1"));
  ASSERT_TRUE(cut_off.failed) << cut_off.json;
  const pos::JsonValue error = error_of(cut_off);
  EXPECT_EQ(text_of(error, "code"), "offline");
  EXPECT_EQ(text_of(error, "message"),
            "This order belongs to Waiter 1. The outlet hub is not reachable: until it is back this device works only "
            "on the orders it opened. Ask at Waiter 1, or open a new order here");
  EXPECT_EQ(order_state(t1, "w1"), before);
  EXPECT_EQ(outbox_of(t1), t1_outbox);

  const pos::JsonValue owners = t1.value_of("order_owners");
  EXPECT_TRUE(flag_of(owners, "cutOff")) << pos::write_json(owners);
  ASSERT_EQ(owners.member_or_null("elsewhere").items().size(), 1u) << pos::write_json(owners);
  const pos::JsonValue& elsewhere = owners.member_or_null("elsewhere").items()[0];
  EXPECT_EQ(text_of(elsewhere, "localId"), "w1");
  EXPECT_EQ(text_of(elsewhere, "name"), "Waiter 1");
  EXPECT_EQ(text_of(elsewhere, "deviceId") + "\n", t2.query("SELECT device_id FROM device_profile WHERE id = 1"));
}

}  // namespace
}  // namespace tovira::testing
