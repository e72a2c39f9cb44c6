#pragma once

// The check that an order write keeps, for the text it saved, the order that
// text reads back as: the next write then sees the order as a fresh read of
// the row would give it. An order a failed write read to change may be kept
// no longer; one that is kept is kept right.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/order_state_memo.hpp"

namespace restaurant::testing {

inline void expect_kept_orders_read_back(pos::Connection& db, const std::set<std::string>& written) {
  for (const auto& [id, text] : db.query<std::string, std::string>("SELECT local_id, state_json FROM rest_order")) {
    const auto kept = recall_order_state(text);
    if (!written.contains(id) && !kept) continue;
    ASSERT_TRUE(kept.has_value()) << id;
    EXPECT_EQ(*kept, OrderState::from_json(text).value()) << id;
    // Equal decimals may differ in scale; the text shows it.
    EXPECT_EQ(kept->to_json(), text) << id;
  }
}

}  // namespace restaurant::testing
