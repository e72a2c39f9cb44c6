/*
 * Checks which ids list_live_order_ids gives for orders in a database under a temporary directory:
 * none for an empty table, then those that are draft, open, billed or paid, sorted by id.
 */
#include "restaurant-core/src/engine/state/order_ids.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ListLiveOrderIds, OnlyTheLiveOrdersInLocalIdOrder) {
  // Declared before the connection, so it is destroyed after it.
  const pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", pos::testing::at(8, 0));
  EXPECT_THAT(list_live_order_ids(db).value(), IsEmpty());

  // The ids are out of order on purpose; the state text is never read.
  const std::pair<const char*, const char*> rows[] = {
      {"o-6", "paid"}, {"o-1", "draft"}, {"o-5", "closed"}, {"o-3", "billed"},
      {"o-2", "open"}, {"o-4", "void"},  {"o-7", "merged"}, {"o-8", "cancelled"},
  };
  for (const auto& [local_id, status] : rows) {
    db.execute(
        "INSERT INTO rest_order (local_id, status, state_json, modified, updated_at) VALUES (?1, ?2, 'not json', "
        "'x', 'x')",
        local_id, status);
  }
  // A paid order is still live; closed, void, merged and cancelled ones are not.
  EXPECT_THAT(list_live_order_ids(db).value(), ElementsAre("o-1", "o-2", "o-3", "o-6"));
}

}  // namespace
}  // namespace restaurant
