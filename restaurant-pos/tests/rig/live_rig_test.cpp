// Two devices on one order through the branch master H: T1 a till and T2 a
// waiter phone, each a till process started without its window on folders
// of its own, both paired with H and hearing its changes.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/profile_text.hpp"
#include "restaurant-pos/tests/support/rig_outlet.hpp"

namespace tovira::testing {
namespace {

constexpr std::string_view kTeaSql =
    "INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 0, 'x');"
    "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, item_tax_template, updated_at) "
    "VALUES ('TEA', 'Tea', 'Nos', 0, NULL, 'x');"
    "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, disabled, updated_at) "
    "VALUES ('P-TEA', 'TEA', NULL, 1000, 0, 'x');";

// H, T1 paired as a till and T2 as the waiter phone "Waiter 1", each with
// the tea, its manager signed in.
struct LiveTills {
  explicit LiveTills(RigOutlet& outlet) : hub(outlet.till("hub")), t1(outlet.till("t1")), t2(outlet.till("t2")) {
    outlet.office.set_bootstrap(pos::testing::profile_text(R"("restaurant":{"enabled":true,"schema_version":14})"));
    enable_rig_hub(hub, outlet);
    write_while_stopped(hub, std::string(kTeaSql));
    sign_in_rig_manager(hub);
    for (auto [till, name, type] : {std::tuple{&t1, "Till 1", "restaurant_pos"}, {&t2, "Waiter 1", "waiter"}}) {
      pair_and_confirm_on(hub, *till, name, type);
      write_while_stopped(*till, manager_row_sql({}) + std::string(kTeaSql));
      sign_in_rig_manager(*till);
    }
  }
  HeadlessTill hub;
  HeadlessTill t1;
  HeadlessTill t2;
};

std::string tea(std::string_view line_id) {
  return fmt::format(R"({{"line_id":"{}","item_code":"TEA","qty":"1","rate":"10.00"}})", line_id);
}

Outcome add_tea(HeadlessTill& till, std::string_view local_id, std::string_view line_id) {
  return till.call("order_update", fmt::format(R"({{"payload":{{"local_id":"{}","ops":[{{"op":"add","line":{}}}]}}}})",
                                               local_id, tea(line_id)));
}

std::string order_state(const HeadlessTill& till, std::string_view local_id) {
  return till.query(fmt::format("SELECT state_json FROM rest_order WHERE local_id = '{}'", local_id));
}

// The order's lines as the till holds them: id and status, in order.
std::string order_lines(const HeadlessTill& till, std::string_view local_id) {
  return till.query(fmt::format(
      "SELECT GROUP_CONCAT(json_extract(line.value, '$.line_id') || ':' || json_extract(line.value, '$.status')) "
      "FROM rest_order, json_each(rest_order.state_json, '$.lines') AS line WHERE local_id = '{}'",
      local_id));
}

// Where two copies of an order first differ, with a little of each.
std::string first_difference(const std::string& one, const std::string& other) {
  const auto at = static_cast<std::size_t>(std::ranges::mismatch(one, other).in1 - one.begin());
  return fmt::format("at {}: {} | {}", at, one.substr(at > 40 ? at - 40 : 0, 120),
                     other.substr(at > 40 ? at - 40 : 0, 120));
}

// How often `needle` stands in `text`.
std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// How often the till's log has said `line`.
std::size_t logged(const HeadlessTill& till, std::string_view line) { return count_of(till.log_text(), line); }

TEST(LiveRig, ATillWorksAloneWhileTheHubIsDownAndWhatWaitedReachesItInOrder) {
  using namespace std::chrono_literals;
  RigOutlet outlet;
  LiveTills tills(outlet);
  HeadlessTill& t1 = tills.t1;
  const Outcome created =
      t1.call("order_create",
              fmt::format(R"({{"payload":{{"local_id":"o2","order_type":"takeaway","items":[{}]}}}})", tea("l0")));
  ASSERT_FALSE(created.failed) << created.json;

  // H lost: the first change is tried twice, then made here; the second
  // queues behind it.
  tills.hub.kill_hard();
  constexpr std::string_view kNotReached = "outlet hub not reached (The branch master is not reachable)";
  constexpr std::string_view kDown = "outlet hub down: working on this till";
  const std::size_t not_reached = logged(t1, kNotReached);
  const std::size_t down = logged(t1, kDown);
  const Outcome first = add_tea(t1, "o2", "k1");
  ASSERT_FALSE(first.failed) << first.json;
  EXPECT_EQ(logged(t1, kNotReached), not_reached + 2);
  EXPECT_EQ(logged(t1, kDown), down + 1);
  const Outcome second = add_tea(t1, "o2", "k2");
  ASSERT_FALSE(second.failed) << second.json;
  EXPECT_EQ(logged(t1, kNotReached), not_reached + 2);
  // A failed try of the live link leaves a row 'retry': waiting all the same.
  EXPECT_EQ(t1.query("SELECT REPLACE(state, 'retry', 'pending') FROM sync_outbox ORDER BY sequence_no"),
            "done\npending\npending\n");
  const std::string waiting = t1.query("SELECT event_id FROM sync_outbox WHERE state = 'pending' ORDER BY sequence_no");

  // Back on its port: what waited goes in order, each change applied once,
  // and the phone hears of it.
  (void)tills.t2.wait_for_event(
      "orders://changed", [](const HeadlessTill::Event&) { return false; }, 1s);
  tills.hub.restart();
  sign_in_rig_manager(tills.hub);
  EXPECT_TRUE(rig_eventually([&] {
    return t1.query("SELECT state FROM sync_outbox ORDER BY sequence_no") == "done\ndone\ndone\n";
  })) << t1.query("SELECT state, last_error_text FROM sync_outbox");
  EXPECT_GE(logged(t1, "outlet hub back: sending what waits"), 1u);
  // The hub took T1's changes in T1's order, the two that waited under the
  // ids T1 built for it.
  const std::string sent =
      t1.query("SELECT event_id FROM sync_outbox WHERE aggregate_local_id = 'o2' ORDER BY sequence_no");
  EXPECT_TRUE(sent.ends_with(waiting)) << sent;
  EXPECT_EQ(tills.hub.query("SELECT event_id FROM branch_event WHERE local_id = 'o2' ORDER BY rowid"), sent);
  const std::string at_hub = order_state(tills.hub, "o2");
  EXPECT_EQ(count_of(at_hub, R"("line_id":"k1")"), 1u) << at_hub;
  EXPECT_EQ(count_of(at_hub, R"("line_id":"k2")"), 1u) << at_hub;
  const auto heard = tills.t2.wait_for_event("orders://changed", [](const HeadlessTill::Event& event) {
    return pos::write_json(event.payload).find("o2") != std::string::npos;
  });
  EXPECT_TRUE(heard);
  EXPECT_TRUE(rig_eventually([&] { return order_lines(tills.t2, "o2") == order_lines(tills.hub, "o2"); }))
      << first_difference(order_lines(tills.t2, "o2"), order_lines(tills.hub, "o2"));
}

}  // namespace
}  // namespace tovira::testing
