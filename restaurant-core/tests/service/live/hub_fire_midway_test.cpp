// A terminal's fire through its outlet hub when the hub is lost between the
// fire's two events: the hub's ticket printed there once, the rest fired on
// the terminal, and what the terminal kept reaching the hub later printing
// nothing; and when one of the hub's answers cannot be read. The terminal
// reaches the hub through a relay that loses it or garbles an answer.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/service/live/hub_fire.hpp"
#include "restaurant-core/tests/support/terminal_on_hub.hpp"

namespace restaurant::testing {
namespace {

using namespace std::chrono;
using ::testing::Contains;

const pos::Instant kNow = sys_days{2026y / 12 / 28} + 10h;

// The burger goes to the hub's kitchen printer; the tea has no station.
constexpr std::string_view kCreate = R"({"local_id":"o1","order_type":"takeaway","items":[)"
                                     R"({"line_id":"b","item_code":"BURGER","qty":"1","rate":"5","station":"kitchen"},)"
                                     R"({"line_id":"t","item_code":"TEA","qty":"1","rate":"2"}]})";

// The link between a terminal and its hub. From the fire numbered `lose_at`
// on (counted from 1), the hub is lost: before that fire reaches it, or
// after it took it and before its answer comes back. Everything fails as
// unreachable then, until the hub is found again.
class HubRelay final : public pos::ErpApi {
 public:
  enum class Loss : bool { before_the_hub, after_the_hub };

  explicit HubRelay(pos::ErpClient hub) : hub_(std::move(hub)) {}

  void lose_at_fire(int fire, Loss loss) {
    lose_at_ = fire;
    loss_ = loss;
  }
  void find_again() {
    lost_ = false;
    lose_at_ = 0;
  }
  // The hub takes the fire numbered `fire`, and its answer comes back in a
  // shape the terminal cannot read.
  void garble_fire(int fire) { garble_at_ = fire; }

  pos::ErpResult<pos::JsonValue> call(std::string_view method, const pos::JsonValue& params) const override {
    if (lost_) return std::unexpected(pos::ErpError::offline("relay: the hub is lost"));
    if (!method.ends_with("order_fire")) return hub_.call(method, params);
    const int fire = ++fires_;
    if (fire == lose_at_) {
      lost_ = true;
      if (loss_ == Loss::after_the_hub) (void)hub_.call(method, params);
      return std::unexpected(pos::ErpError::offline("relay: the hub is lost"));
    }
    auto answer = hub_.call(method, params);
    if (answer && fire == garble_at_) return pos::testing::json(R"({"order":"garbled"})");
    return answer;
  }
  pos::ErpResult<pos::RawAnswer> get_raw(std::string_view method,
                                         std::span<const pos::QueryPair> query) const override {
    if (lost_) return std::unexpected(pos::ErpError::offline("relay: the hub is lost"));
    return hub_.get_raw(method, query);
  }

 private:
  pos::ErpClient hub_;
  std::atomic<int> lose_at_ = 0;
  std::atomic<int> garble_at_ = 0;
  Loss loss_ = Loss::before_the_hub;
  mutable std::atomic<int> fires_ = 0;
  mutable std::atomic<bool> lost_ = false;
};

std::vector<std::string> outbox_rows(LinkedTerminal& terminal) {
  std::vector<std::string> rows;
  terminal.disk.on_database([&](pos::Connection& db) {
    for (const auto& [operation, state] :
         db.query<std::string, std::string>("SELECT operation, state FROM sync_outbox ORDER BY sequence_no")) {
      rows.push_back(operation + " " + state);
    }
  });
  return rows;
}

// The order's fire with the hub lost at its second event, then the next
// change of the order once the hub is found again.
void fire_with_the_hub_lost(HubRelay::Loss loss) {
  HubWithTerminals outlet(kNow);
  const auto till = outlet.add_terminal("t-front", "Front till");
  const auto relay = std::make_shared<HubRelay>(*till->hub_link);
  till->disk.app().set_erp_link(pos::ErpClient(relay));
  const pos::testing::LogCapture log;
  ASSERT_TRUE(till->submit("create", kCreate));

  relay->lose_at_fire(2, loss);
  const auto fired = fire_order_anywhere(*till->service, std::nullopt, pos::testing::json(R"({"local_id":"o1"})"));
  ASSERT_TRUE(fired) << fired.error().message;
  EXPECT_THAT(log.lines(), Contains("info outlet hub down: firing on this till"));
  ASSERT_EQ(fired->kots.size(), 1u);
  EXPECT_EQ(fired->kots[0].station, "kitchen");
  ASSERT_EQ(fired->printed.size(), 1u);
  EXPECT_TRUE(fired->printed[0].ok);
  for (const OrderLineRecord& line : fired->order.lines) EXPECT_NE(line.status, "new") << line.line_id;
  EXPECT_EQ(outlet.outlet.grill.settled_jobs().size(), 1u);
  EXPECT_EQ(outbox_rows(*till), (std::vector<std::string>{"create done", "fire done", "fire pending"}));

  // Found again: the kept fire goes first with the next change, is the
  // hub's once, and prints nothing there.
  relay->find_again();
  ASSERT_TRUE(till->submit("update", R"({"local_id":"o1","ops":[{"op":"header","notes":"window"}]})"));
  EXPECT_EQ(outbox_rows(*till), (std::vector<std::string>{"create done", "fire done", "fire done", "update done"}));
  EXPECT_EQ(outlet.hub_count("SELECT count(*) FROM rest_order WHERE state_json LIKE '%\"status\":\"new\"%'"), 0);
  EXPECT_EQ(outlet.hub_count("SELECT count(*) FROM branch_event"), 4);
  EXPECT_EQ(outlet.outlet.grill.settled_jobs().size(), 1u);
}

TEST(HubFireMidway, LostBeforeTheSecondFireReachesIt) { fire_with_the_hub_lost(HubRelay::Loss::before_the_hub); }

TEST(HubFireMidway, LostAfterItTookTheSecondFireUnanswered) { fire_with_the_hub_lost(HubRelay::Loss::after_the_hub); }

// The hub fired the burger but its answer could not be read; the tea's fire
// was read, or the hub was lost before it and it was fired here. Either way
// the answer still names the burger's ticket, from the order as the hub
// holds it.
TEST(HubFireMidway, AnAnswerNotReadLeavesNoTicketOut) {
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "tea fired here" : "tea fired at the hub");
    HubWithTerminals outlet(kNow);
    const auto till = outlet.add_terminal("t-front", "Front till");
    const auto relay = std::make_shared<HubRelay>(*till->hub_link);
    till->disk.app().set_erp_link(pos::ErpClient(relay));
    const pos::testing::LogCapture log;
    ASSERT_TRUE(till->submit("create", kCreate));

    relay->garble_fire(1);
    if (lost) relay->lose_at_fire(2, HubRelay::Loss::before_the_hub);
    const auto fired = fire_order_anywhere(*till->service, std::nullopt, pos::testing::json(R"({"local_id":"o1"})"));
    ASSERT_TRUE(fired) << fired.error().message;
    EXPECT_THAT(log.lines(), Contains(::testing::StartsWith("warning hub orders not kept")));
    ASSERT_EQ(fired->kots.size(), 1u);
    EXPECT_EQ(fired->kots[0].station, "kitchen");
    for (const OrderLineRecord& line : fired->order.lines) EXPECT_NE(line.status, "new") << line.line_id;
    EXPECT_EQ(outlet.outlet.grill.settled_jobs().size(), 1u);
    EXPECT_EQ(outbox_rows(*till),
              (std::vector<std::string>{"create done", "fire done", lost ? "fire pending" : "fire done"}));
  }
}

}  // namespace
}  // namespace restaurant::testing
