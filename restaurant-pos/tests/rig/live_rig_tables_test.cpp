// Two devices opening orders at one table of a branch master H at once,
// several orders at a table allowed: each order takes a letter of its own.

#include <future>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "restaurant-pos/tests/support/rig_live.hpp"

namespace tovira::testing {
namespace {

constexpr std::string_view kTableT5Sql =
    "INSERT INTO rest_master (entity, name, record_json, sort_order, updated_at) "
    R"(VALUES ('restaurant_table', 'T5', '{"name":"T5","seats":20}', 0, 'x');)";

constexpr std::string_view kAtT5Fields = R"("order_type":"dine_in","table":"T5","covers":1)";

// The orders at T5 as `till` holds them: id and letter number, by id.
std::string letters_at_t5(const HeadlessTill& till, std::string_view like) {
  return till.query(
      fmt::format("SELECT local_id || ':' || json_extract(state_json, '$.table_seq') FROM rest_order "
                  "WHERE json_extract(state_json, '$.table') = 'T5' AND local_id LIKE '{}' ORDER BY local_id",
                  like));
}

TEST(LiveRigTables, ATillAndAPhoneOpeningOrdersAtOneTableAtOnceTakeEachLetterOnce) {
  RigOutlet outlet;
  LiveTills tills(outlet, R"(,"multi_order_tables":true)", kTableT5Sql);
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    // A throw in the phone's call comes back here as this test's failure.
    auto phone = std::async(std::launch::async,
                            [&] { return create_with_tea(tills.t2, fmt::format("w{}", round), "l1", kAtT5Fields); });
    const Outcome till_made = create_with_tea(tills.t1, fmt::format("t{}", round), "l1", kAtT5Fields);
    const Outcome phone_made = phone.get();
    EXPECT_FALSE(till_made.failed) << "round " << round << ": " << till_made.json;
    EXPECT_FALSE(phone_made.failed) << "round " << round << ": " << phone_made.json;
  }

  HeadlessTill& hub = tills.hub;
  constexpr std::string_view kAtT5 = "FROM rest_order WHERE json_extract(state_json, '$.table') = 'T5'";
  EXPECT_EQ(
      hub.query(fmt::format("SELECT COUNT(*), COUNT(DISTINCT json_extract(state_json, '$.table_seq')) {}", kAtT5)),
      "10|10\n")
      << letters_at_t5(hub, "%");
  // Each device keeps its orders under the letters the hub gave them.
  EXPECT_EQ(letters_at_t5(tills.t1, "t%"), letters_at_t5(hub, "t%"));
  EXPECT_EQ(letters_at_t5(tills.t2, "w%"), letters_at_t5(hub, "w%"));
  EXPECT_EQ(hub.query("SELECT COUNT(*), COUNT(DISTINCT event_id) FROM branch_event"), "10|10\n");

  // The phone asks the hub for a letter only when its own is taken there,
  // which the rounds above may never meet: asked outright, it gets the next.
  const std::string highest = hub.query(fmt::format("SELECT MAX(json_extract(state_json, '$.table_seq')) {}", kAtT5));
  const RigHubReply letter =
      call_hub_as(tills.t2, rig_hub_shown(hub), "table_letter", R"({"table":"T5","local_id":"w9"})");
  EXPECT_EQ(letter.status, 200) << letter.body;
  EXPECT_EQ(letter.body, fmt::format(R"({{"table_seq":{}}})", std::stoi(highest) + 1));
}

}  // namespace
}  // namespace tovira::testing
