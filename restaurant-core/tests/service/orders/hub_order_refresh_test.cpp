/*
 * Checks that a terminal refreshing a scope asks the hub for its order list and then fetches the
 * live local orders which that list leaves out. The fixture stores open orders o1 and o2, and each
 * test scripts the hub's reply through `handler`. The scripted hub records the requests in `calls`
 * and the ids to fetch in `refreshed`, which is where the effects are read.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 10h;

class HubOrderRefresh : public ::testing::Test {
 protected:
  HubOrderRefresh() {
    till.set_up_outlet("Bar Till", "terminal");
    till.on_database([](pos::Connection& db) {
      for (const char* id : {"o1", "o2"}) {
        testing::put_order(db, testing::pricing_order(id, "open", "dine_in", std::nullopt,
                                                      {testing::pricing_line("L1", "BURGER", "12.5")}));
      }
    });
    // The scripted hub has a role of its own, apart from the one the outlet was registered with
    // above. The last test changes just this one to stop the requests.
    hub().role = pos::DeviceRole::terminal;
  }

  testing::ScriptedOutletHub& hub() { return *till.stand_ins.hub; }

  // o1 as this till stores it, the way the hub answers it.
  pos::JsonValue hub_copy_of_o1() {
    // The text is carried out of the database callback and parsed afterwards, so the answer has
    // the same form as the stored order.
    std::string text;
    till.on_database([&](pos::Connection& db) { text = load_order_state_record(db, "o1").value().serialize(); });
    return pos::parse_json(text).value();
  }

  testing::ServiceOnDisk till{kNow};
};

TEST_F(HubOrderRefresh, KeepsTheScopeAndFetchesTheLiveOrdersTheHubNoLongerLists) {
  // The hub lists o1 alone, which makes o2 the order that has to be fetched by id.
  pos::JsonValue answer = pos::JsonValue::array();
  answer.push_back(hub_copy_of_o1());
  // Captures `answer` by reference, so it has to outlive the refresh below.
  hub().handler = [&](std::string_view, const pos::JsonValue&) { return HubReply::answered(answer); };
  till.service().refresh_scope_from_hub("active");

  ASSERT_EQ(hub().calls.size(), 1U);
  EXPECT_EQ(hub().calls[0].request, "list_orders");
  EXPECT_EQ(pos::write_json(hub().calls[0].arguments), R"({"scope":"active"})");
  EXPECT_THAT(hub().refreshed, ElementsAre(ElementsAre("o2")));
}

// A refusal by the hub is logged at debug level, an answer that cannot be read as a warning. In
// both cases no order may be fetched: taking a failed answer for an empty list would make each
// live order look missing.
TEST_F(HubOrderRefresh, LogsWhatWentWrongAndChangesNothing) {
  struct Case {
    const char* what;
    testing::ScriptedOutletHub::Handler handler;
    std::string logged;  // the start of the one record
  };
  const std::vector<Case> cases = {
      {"refused",
       [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
         return std::unexpected(RestaurantError(ErrorCode::server, "hub said no"));
       },
       "debug hub orders: hub said no"},
      {"unreadable",
       [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
         // An object where the refresh expects a plain array of orders, as in the test above.
         return HubReply::answered(pos::parse_json(R"({"orders":[]})").value());
       },
       "warning hub orders unreadable: "},
  };
  for (const Case& c : cases) {
    hub().handler = c.handler;
    hub().refreshed.clear();
    // A new capture for each case, so a line logged by the first cannot satisfy the second.
    const pos::testing::LogCapture logs;
    till.service().refresh_scope_from_hub("kitchen");
    EXPECT_THAT(logs.lines(), Contains(StartsWith(c.logged))) << c.what;
    EXPECT_THAT(hub().refreshed, IsEmpty()) << c.what;
  }
}

// Standalone tills and the hub itself have no hub to ask, so not even the list request goes out.
TEST_F(HubOrderRefresh, AsksNothingOffATerminal) {
  for (const pos::DeviceRole role : {pos::DeviceRole::standalone, pos::DeviceRole::hub}) {
    hub().role = role;
    till.service().refresh_scope_from_hub("active");
  }
  EXPECT_THAT(hub().calls, IsEmpty());
}

}  // namespace
}  // namespace restaurant
