/*
 * Exercises the memo that maps an order's JSON text to its parsed OrderState through keep, recall
 * and take. What one call keeps, later calls find, so the tests use local_ids of their own and a
 * first lookup can expect nothing. A hit needs the exact text, a newer text for the same local_id
 * replaces the older one, and the least recently used entries go when the memo is full.
 */
#include "restaurant-core/src/engine/state/order_state_memo.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace restaurant {
namespace {

OrderState order(std::string local_id, std::string status = "open") {
  OrderState state;
  state.local_id = std::move(local_id);
  state.status = std::move(status);
  state.order_type = "dine_in";
  return state;
}

TEST(OrderStateMemo, AKeptStateIsGivenOnlyForItsOwnText) {
  const OrderState open = order("memo-1");
  const std::string text = open.to_json();
  EXPECT_EQ(recall_order_state(text), std::nullopt);
  keep_order_state(text, open);
  EXPECT_EQ(recall_order_state(text), open);

  // The same order saved again: only its newest text is kept, and another
  // order's text stays.
  const OrderState other = order("memo-2");
  keep_order_state(other.to_json(), other);
  const OrderState billed = order("memo-1", "billed");
  keep_order_state(billed.to_json(), billed);
  EXPECT_EQ(recall_order_state(billed.to_json()), billed);
  EXPECT_EQ(recall_order_state(text), std::nullopt);
  EXPECT_EQ(recall_order_state(other.to_json()), other);

  // Same length and same local_id as text, with only the ']' that closes kots blanked, so a lookup
  // by id or length alone would wrongly hit.
  std::string changed = text;
  changed[changed.size() - 2] = ' ';
  EXPECT_EQ(recall_order_state(changed), std::nullopt);
}

TEST(OrderStateMemo, ATakenStateIsKeptNoLonger) {
  const OrderState open = order("memo-taken");
  const std::string text = open.to_json();
  EXPECT_EQ(take_order_state(text), std::nullopt);
  keep_order_state(text, open);
  EXPECT_EQ(take_order_state(text), open);
  EXPECT_EQ(take_order_state(text), std::nullopt);
  EXPECT_EQ(recall_order_state(text), std::nullopt);
  // Kept again, it is given again.
  keep_order_state(text, open);
  EXPECT_EQ(recall_order_state(text), open);
}

// Each order saved twice (created, then fired), then each read in turn: the
// order's newest text is kept for every one of a few hundred open orders.
TEST(OrderStateMemo, KeepsTheNewestTextOfEachOfAFewHundredOrders) {
  // Makes 800 keeps for 400 ids. The "open" texts must give up their places, or they would compete
  // with the "fired" ones for room.
  const int orders = 400;
  for (const char* status : {"open", "fired"}) {
    for (int n = 0; n < orders; ++n) {
      const OrderState state = order(fmt::format("memo-open-{}", n), status);
      keep_order_state(state.to_json(), state);
    }
  }
  for (int n = 0; n < orders; ++n) {
    const OrderState fired = order(fmt::format("memo-open-{}", n), "fired");
    EXPECT_EQ(recall_order_state(fired.to_json()), fired) << n;
    EXPECT_EQ(recall_order_state(order(fmt::format("memo-open-{}", n)).to_json()), std::nullopt) << n;
  }
}

TEST(OrderStateMemo, KeepsAFewHundredTextsAndLetsTheLeastRecentlyUsedGo) {
  const OrderState first = order("memo-first");
  const OrderState used = order("memo-used");
  keep_order_state(first.to_json(), first);
  keep_order_state(used.to_json(), used);
  for (int n = 0; n < 1000; ++n) {
    const OrderState other = order(fmt::format("memo-other-{}", n));
    keep_order_state(other.to_json(), other);
    // Recall must count as use: this touch at n = 0, 100, ... 900 is what keeps the entry alive,
    // while first, never touched again, is pushed out.
    if (n % 100 == 0) {
      EXPECT_TRUE(recall_order_state(used.to_json()).has_value()) << n;
    }
  }
  EXPECT_EQ(recall_order_state(first.to_json()), std::nullopt);
  EXPECT_EQ(recall_order_state(used.to_json()), used);
}

}  // namespace
}  // namespace restaurant
