/*
 * Stores seven orders of chosen status, ticket and age under a fixed clock and checks which of
 * them each list scope returns, in local id order. The second test asks a till without an outlet,
 * where the call is an error and not an empty list.
 */
#include "restaurant-core/src/service/orders/order_lists.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAreArray;

// The ages in the table below are counted back from this time, which is also the service's clock.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 19h + 5min;

struct StoredCase {
  const char* local_id;
  const char* status;
  const char* ticket;  // the status of its one kitchen ticket, or none
  pos::Instant modified;
};

// Stored in this order, so that neither the time nor the order of writing
// gives the local id order the lists answer in.
const StoredCase kStored[] = {
    {"g-closed-two-days-ago", "closed", nullptr, kNow - 48h},
    {"d-void-ticket-31-min-ago", "void", "cancelled", kNow - 31min},
    {"a-open-three-days-ago", "open", nullptr, kNow - 72h},
    {"f-closed-ticket-still-open", "closed", "open", kNow - 20h},
    {"c-void-ticket-29-min-ago", "void", "cancelled", kNow - 29min},
    {"e-void-no-ticket", "void", nullptr, kNow - 1min},
    {"b-closed-an-hour-ago", "closed", nullptr, kNow - 1h},
};

TEST(OrdersForScope, EachScopeListsItsOrdersByLocalId) {
  testing::ServiceOnDisk till{kNow};
  till.set_up_outlet();
  till.on_database([](pos::Connection& db) {
    for (const StoredCase& stored : kStored) {
      OrderState state;
      state.local_id = stored.local_id;
      state.status = stored.status;
      state.source = "pos";
      state.order_type = "dine_in";
      // Without a ticket status the order is saved with no kitchen ticket at all, which the
      // kitchen scope treats differently from a cancelled one.
      if (stored.ticket != nullptr) {
        Kot kot;
        kot.local_id = fmt::format("kot-{}", stored.local_id);
        kot.status = stored.ticket;
        state.kots.push_back(kot);
      }
      // The time of change is passed in, so an order can be made old without moving the clock. It
      // throws because an ASSERT would leave only the lambda.
      if (!save_order_state(db, state, stored.modified)) throw std::runtime_error("order not saved");
    }
  });

  // Open orders are listed whatever their age. For the kitchen, a void order with a cancelled
  // ticket stays at 29 minutes and is gone at 31, while a closed one stays as long as its ticket
  // is open, here after 20 hours. "recent" keeps a closed order of 20 hours and drops one of 48.
  // Scope names are case-sensitive, and an unknown or empty one lists the same as "active".
  const std::vector<std::string> live = {"a-open-three-days-ago"};
  const struct {
    const char* scope;
    std::vector<std::string> listed;
  } cases[] = {
      {"kitchen", {"a-open-three-days-ago", "c-void-ticket-29-min-ago", "f-closed-ticket-still-open"}},
      {"recent",
       {"a-open-three-days-ago", "b-closed-an-hour-ago", "c-void-ticket-29-min-ago", "d-void-ticket-31-min-ago",
        "e-void-no-ticket", "f-closed-ticket-still-open"}},
      {"active", live},
      {"Kitchen", live},
      {"", live},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    const auto orders = till.service().orders_for_scope(c.scope);
    ASSERT_TRUE(orders) << orders.error().message;
    std::vector<std::string> ids;
    for (const OrderRecord& order : *orders) ids.push_back(order.local_id);
    // Compares the order of the ids as well as the set.
    EXPECT_THAT(ids, ElementsAreArray(c.listed));
  }
}

TEST(OrdersForScope, ATillWithoutAnOutletListsNothing) {
  testing::ServiceOnDisk till{kNow};
  EXPECT_EQ(till.service().orders_for_scope("active"),
            std::unexpected(RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first")));
}

}  // namespace
}  // namespace restaurant
