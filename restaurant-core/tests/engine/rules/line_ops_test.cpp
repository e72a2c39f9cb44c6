/*
 * Runs batches of line operations on an order "o1" and checks the lines, the order's status, the
 * notices and the exact refusals. Most tests place lines with put(), which adds a line by the real
 * rule and then forces its kitchen status, and send operations through apply() or error_of(). Both
 * change the same state, so a later step in a test sees what the earlier ones left. The last two
 * tests go past the batches: one checks how an item finds its kitchen station, the other how
 * invoice names are read from the database.
 */
#include "restaurant-core/src/engine/rules/line_ops.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::dec;

// An operation without a time of its own is stamped with this instant, seen in the checks as
// 2026-12-21T12:00:00Z.
const pos::Instant kNow = sys_days{2026y / 12 / 21} + hours(12);

// Names neither unit nor station, so add_line has to find both from the item's row and the
// outlet's stations.
ItemLineInput item(std::string line_id, std::string_view qty = "1", std::string item_code = "BURGER") {
  ItemLineInput input;
  input.line_id = std::move(line_id);
  input.item_code = std::move(item_code);
  input.qty = dec(qty);
  input.rate = dec("4.50");
  return input;
}

// Leaves disabled and is_default unset. The station test sets them by hand where they matter.
StationRoute station(std::string name, std::int64_t sort_order, std::vector<std::string> groups,
                     std::vector<std::string> items = {}) {
  StationRoute route;
  route.name = std::move(name);
  route.sort_order = sort_order;
  route.item_groups = std::move(groups);
  route.items = std::move(items);
  return route;
}

ItemGroup group(std::string name, std::string parent) {
  ItemGroup group;
  group.name = std::move(name);
  group.parent_item_group = std::move(parent);
  return group;
}

// The rules read the outlet through ctx, which refers to env and does not copy it. That is why the
// constructor, and later the tests, can change env after ctx is built.
class LineOpsTest : public ::testing::Test {
 protected:
  LineOpsTest() {
    db.execute(
        "INSERT INTO item (item_code, item_name, item_group, stock_uom, updated_at) VALUES "
        "('BURGER', 'Burger', 'Burgers', 'Nos', 'x'), ('SOUP', 'Soup', 'Soups', 'Bowl', 'x')");
    // Nos allows whole quantities only and Portion allows fractions. The split test depends on
    // that difference.
    db.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x'), ('Portion', 0, 'x')");
    env.now = kNow;
    // Shares of a split are rounded to three decimals, as in 1.333.
    env.qty_precision = 3;
    env.void_approver_roles = {"Restaurant Manager"};
    // Both users work at the outlet, but only boss holds an approver role.
    env.cashier_names = {{"boss", {"Cashier", "Restaurant Manager"}}, {"clerk", {"Cashier"}}};
    state.local_id = "o1";
    state.status = "open";
    state.source = "pos";
  }

  EngineResult<void> apply(std::vector<OrderOp> ops) { return apply_order_ops(state, ops, ctx, notices); }

  // A line already on the order in the given kitchen status.
  Line& put(std::string line_id, std::string_view status, std::string_view qty = "2") {
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns one.
    EXPECT_TRUE(add_line(state, item(line_id, qty), ctx, notices));
    state.lines.back().status = std::string(status);
    return state.lines.back();
  }

  // Gives "ok" on success, so a refusal and a success can be compared as plain text. Operations
  // before the failing one have still been applied.
  std::string error_of(std::vector<OrderOp> ops) {
    const auto result = apply(std::move(ops));
    return result ? std::string("ok") : result.error().message;
  }

  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", kNow);
  OutletEnv env;
  RuleContext ctx{db, env};
  OrderState state;
  Notices notices;
};

// A failed batch is not rolled back here: l1 and l2 stay on the order, and l3 is not reached. A
// caller that wants all or nothing has to discard the state itself.
TEST_F(LineOpsTest, AFailingOpEndsTheBatchWithItsError) {
  const auto result = apply({AddOp{item("l1")}, AddOp{item("l2")}, RemoveOp{"l9"}, AddOp{item("l3")}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), EngineError::not_found("item l9 of order o1 has not synced yet"));
  ASSERT_EQ(state.lines.size(), 2U);
}

TEST_F(LineOpsTest, AddingAgainIsANoticeUnlessTheDetailsDiffer) {
  ItemLineInput same = item("l1");
  // Details are compared by value, so 4.5 equals 4.50 and the second add is a repeat, not a
  // conflict.
  same.rate = dec("4.5");
  ASSERT_TRUE(apply({AddOp{item("l1")}, AddOp{same}}));
  EXPECT_EQ(state.lines.size(), 1U);
  EXPECT_EQ(notices, Notices{"Item l1 is already on the order"});
  EXPECT_EQ(state.lines[0].status, "new");
  EXPECT_EQ(state.lines[0].source, "pos");

  EXPECT_EQ(error_of({AddOp{item("l1", "2")}}), "Conflict: item l1 is already on order o1 with different details");

  // A removed id is remembered in state.removed. An add that arrives again late therefore cannot
  // bring the line back.
  ASSERT_TRUE(apply({RemoveOp{"l1"}, AddOp{item("l1")}}));
  EXPECT_TRUE(state.lines.empty());
  EXPECT_EQ(notices.back(), "Item l1 was removed earlier; add ignored");
}

TEST_F(LineOpsTest, RemoveIsRepeatableButNeedsAKnownNewLine) {
  put("l1", "new");
  put("l2", "sent");
  // The second removal succeeds without effect, and the id is recorded only once.
  ASSERT_TRUE(apply({RemoveOp{"l1"}, RemoveOp{"l1"}}));
  EXPECT_EQ(state.removed, std::vector<std::string>{"l1"});
  EXPECT_EQ(error_of({RemoveOp{"l2"}}),
            "Conflict: item l2 is with the kitchen (sent); void it with a reason to take it off");
  const auto unknown = apply({RemoveOp{"l7"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, EngineErrorKind::not_found);
  // A removed line gives a conflict, unlike l7, which the order has not seen and reports as not
  // found.
  EXPECT_EQ(error_of({QtyOp{"l1", dec("3")}}), "Conflict: item l1 was removed from order o1");
}

// Setting a quantity to its present value changes nothing, so it passes even for a line in the
// kitchen. A real change needs a new line, and it reopens a billed order, since the bill no longer
// fits.
TEST_F(LineOpsTest, QtyOfEqualValueLeavesABilledOrderBilled) {
  put("l1", "new");
  put("l2", "sent");
  state.status = "billed";
  // Drops anything noted while the lines were set up, so the check below sees only this batch.
  notices.clear();
  ASSERT_TRUE(apply({QtyOp{"l1", dec("2.0")}, QtyOp{"l2", dec("2")}}));
  EXPECT_EQ(state.status, "billed");
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(error_of({QtyOp{"l2", dec("3")}}),
            "Conflict: item l2 is with the kitchen (sent); void it with a reason to change its qty");
  ASSERT_TRUE(apply({QtyOp{"l1", dec("3")}}));
  EXPECT_EQ(state.lines[0].qty, dec("3"));
  EXPECT_EQ(state.status, "open");
}

TEST_F(LineOpsTest, SeatMovesEvenAServedItemButNotAVoidOne) {
  put("l1", "served").seat = 1;
  put("l2", "cancelled").seat = 2;
  ASSERT_TRUE(apply({SeatOp{"l1", 3}, CourseOp{"l1", "mains"}}));
  EXPECT_EQ(state.lines[0].seat, 3);
  EXPECT_EQ(state.lines[0].course, "mains");
  // Line l2 already has seat 2, yet the operation is refused: the void check comes before any test
  // for a change.
  EXPECT_EQ(error_of({SeatOp{"l2", 2}}), "Conflict: item l2 is void");
}

// Moves can go back as well as forward. From ready, a line may return to preparing but not to
// accepted, and from served nothing else can follow. Asking for the present status succeeds
// without a change.
TEST_F(LineOpsTest, StatusOpFollowsTheLineStatusMachine) {
  // Per present status, the outcome of asking accepted, preparing, ready,
  // served: '+' moves, '=' already there, 'x' refused.
  const struct {
    const char* from;
    const char* outcomes;
  } cases[] = {
      {"new", "xxxx"},   {"sent", "++++"},   {"accepted", "=+++"},  {"preparing", "+=++"},
      {"ready", "x+=+"}, {"served", "xxx="}, {"cancelled", "xxxx"},
  };
  const char* asked[] = {"accepted", "preparing", "ready", "served"};
  for (const auto& c : cases) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(std::string(c.from) + " -> " + asked[i]);
      // A new line each time keeps a ready_at from an earlier move out of the '=' check.
      state.lines.clear();
      put("l1", c.from);
      const std::string error = error_of({StatusOp{{"l1"}, asked[i], "2026-12-21T12:05:00Z"}});
      switch (c.outcomes[i]) {
        case '+':
          EXPECT_EQ(error, "ok");
          EXPECT_EQ(state.lines[0].status, asked[i]);
          break;
        case '=':
          EXPECT_EQ(error, "ok");
          // The request carried a time, so an empty ready_at shows that asking for the present
          // status writes nothing.
          EXPECT_FALSE(state.lines[0].ready_at);
          break;
        default:
          EXPECT_EQ(error, std::string(c.from) == "new"
                               ? "Conflict: item l1 has not been sent to the kitchen"
                               : "Conflict: item l1 is " + std::string(c.from) + "; it cannot become " + asked[i]);
          EXPECT_EQ(state.lines[0].status, c.from);
      }
    }
  }
  state.status = "void";
  // Line l1 is cancelled by now, but the order's own status is checked first and decides the
  // message.
  EXPECT_EQ(error_of({StatusOp{{"l1"}, "served", std::nullopt}}), "Conflict: order o1 is void");
}

TEST_F(LineOpsTest, StatusOpKeepsTheKitchenTimes) {
  put("l1", "sent");
  // Stays valid throughout, because no later step in this test adds or removes a line.
  const Line& line = state.lines[0];
  ASSERT_TRUE(apply({StatusOp{{"l1"}, "ready", "2026-12-21T12:05:00Z"}}));
  EXPECT_EQ(line.ready_at, "2026-12-21T12:05:00Z");
  EXPECT_FALSE(line.served_at);

  // Going back to preparing clears ready_at, so the next finish gets a time of its own.
  ASSERT_TRUE(apply({StatusOp{{"l1"}, "preparing", std::nullopt}}));
  EXPECT_FALSE(line.ready_at);

  // The line skips ready on its way to served, so both times are filled with the present time.
  ASSERT_TRUE(apply({StatusOp{{"l1"}, "served", std::nullopt}}));
  EXPECT_EQ(line.ready_at, "2026-12-21T12:00:00Z");
  EXPECT_EQ(line.served_at, "2026-12-21T12:00:00Z");

  // Calls the helper directly on a copy that is already served, so the status machine is not
  // involved. A ready time that exists is kept, and only served_at takes the new time.
  Line ready_before = line;
  ready_before.served_at.reset();
  ready_before.ready_at = "2026-12-21T11:00:00Z";
  set_line_status(ready_before, "served", "2026-12-21T12:30:00Z");
  EXPECT_EQ(ready_before.ready_at, "2026-12-21T11:00:00Z");
  EXPECT_EQ(ready_before.served_at, "2026-12-21T12:30:00Z");
}

TEST_F(LineOpsTest, SplitDividesInTheLinesUnit) {
  put("l1", "new");  // BURGER, sold in whole Nos
  // One share is the same as no split, stored as a count of 0.
  ASSERT_TRUE(apply({SplitOp{"l1", 1}}));
  EXPECT_EQ(state.lines[0].share_count, 0U);

  EXPECT_EQ(error_of({SplitOp{"l1", 3}}),
            "item l1: UOM Nos allows whole numbers only, so a quantity of 2 cannot be shared equally by 3 bills. "
            "Sell the item in a fractional UOM such as Portion to share one dish between bills.");

  // The quantity change divides again: 4 over 2 shares gives 2 and 2 where the split alone gave 1
  // and 1.
  ASSERT_TRUE(apply({SplitOp{"l1", 2}, QtyOp{"l1", dec("4")}}));
  EXPECT_EQ(state.lines[0].share_count, 2U);
  EXPECT_EQ(state.lines[0].share_qtys, (std::vector{dec("2"), dec("2")}));

  // The unit is read from the line, not from the item, whose own unit is still Nos.
  state.lines[0].uom = "Portion";
  ASSERT_TRUE(apply({SplitOp{"l1", 3}}));
  // The last share takes the rounding remainder, 4 - 2 × 1.333 = 1.334, so the shares add up to
  // the line's quantity.
  EXPECT_EQ(state.lines[0].share_qtys, (std::vector{dec("1.333"), dec("1.333"), dec("1.334")}));

  // One paid share fixes both the split and the price, since an invoice already rests on them.
  state.lines[0].paid_shares = {{1, "inv-1"}};
  EXPECT_EQ(error_of({SplitOp{"l1", 1}}),
            "Conflict: item l1: 1 of its 3 shares are already invoiced; the split cannot change");
  EXPECT_EQ(error_of({PriceOp{"l1", dec("5"), std::nullopt}}),
            "Conflict: item l1 has a share a bill already paid; its price cannot change");
}

TEST_F(LineOpsTest, PriceApproverMustHoldAnApproverRole) {
  put("l1", "sent");
  state.status = "billed";
  // A price may change after the line went to the kitchen, and like a quantity change it reopens a
  // billed order. An approver is checked only when one is named.
  ASSERT_TRUE(apply({PriceOp{"l1", dec("4.00"), std::nullopt}}));
  EXPECT_EQ(state.lines[0].rate, dec("4"));
  EXPECT_EQ(state.status, "open");
  ASSERT_TRUE(apply({PriceOp{"l1", dec("3.50"), "boss"}}));
  EXPECT_EQ(state.lines[0].rate, dec("3.5"));

  // The clerk lacks the role and the stranger is not listed at the outlet; both get the same
  // error. The rate is already 3.50, so the approver is checked even when the price would not
  // change.
  for (const char* user : {"clerk", "stranger"}) {
    const auto refused = apply({PriceOp{"l1", dec("3.50"), user}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              EngineError::permission(std::string(user) +
                                      " may not approve price changes at this outlet (needs the Restaurant Manager "
                                      "role and to work at the outlet)"));
  }
}

TEST_F(LineOpsTest, StationForItemPrefersItemsThenTheGroupChainThenTheDefault) {
  // The groups form a ring, Burgers to Mains to Food and back to Burgers, so a walk up the parents
  // must stop by itself.
  env.item_groups = {group("Burgers", "Mains"), group("Mains", "Food"), group("Food", "Burgers")};
  const struct {
    std::vector<StationRoute> stations;
    const char* item;
    std::optional<std::string> expected;
  } cases[] = {
      {{station("Grill", 2, {"Mains"}), station("Fryer", 1, {"Mains"})}, "BURGER", "Fryer"},
      {{station("Grill", 1, {"Mains"}), station("Fryer", 1, {"Mains"})}, "BURGER", "Fryer"},
      {{station("Grill", 1, {"Food"}), station("Fryer", 2, {"Burgers"})}, "BURGER", "Fryer"},
      {{station("Grill", 1, {"Burgers"}), station("Bar", 2, {}, {"BURGER"})}, "BURGER", "Bar"},
      {{station("Grill", 1, {"Burgers"}), station("Hot", 2, {"Food"})}, "SOUP", std::nullopt},
  };
  for (const auto& c : cases) {
    env.stations = c.stations;
    // A station that lists the item wins, then the nearest group, then the lower sort_order, then
    // the name. Food with order 1 therefore loses to Burgers with order 2, and on equal order
    // Fryer beats Grill. SOUP's group matches no station, and without a default the result is
    // empty.
    EXPECT_EQ(station_for_item(ctx, c.item), c.expected) << c.stations[0].name << " " << c.item;
  }

  // With Grill disabled, BURGER walks the whole ring without a match and falls back to a default.
  // Of the two defaults, Back wins with sort_order 2 against 3. An item the database does not know
  // also gets the default.
  env.stations = {station("Grill", 1, {"Burgers"}), station("Pass", 3, {}), station("Back", 2, {})};
  env.stations[0].disabled = 1;
  env.stations[1].is_default = 1;
  env.stations[2].is_default = 1;
  EXPECT_EQ(station_for_item(ctx, "BURGER"), "Back");
  EXPECT_EQ(station_for_item(ctx, "UNKNOWN"), "Back");

  ASSERT_TRUE(add_line(state, item("l1"), ctx, notices));
  EXPECT_EQ(state.lines[0].station, "Back");
  ItemLineInput named = item("l2");
  named.station = "Grill";
  // A station named in the input is not replaced by the default. If it is disabled, the add fails.
  const auto refused = add_line(state, named, ctx, notices);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), EngineError::validation("station Grill is not an enabled kitchen station of this outlet"));
}

TEST_F(LineOpsTest, InvoiceNamesFollowTheAskedIds) {
  for (const char* id : {"inv-1", "inv-2"}) {
    pos::Transaction transaction(db, pos::TransactionKind::immediate);
    ASSERT_TRUE(pos::insert_sales_invoice(db, pos::testing::plain_sale(id, std::string("T1-") + id), kNow));
    transaction.commit();
  }
  ASSERT_TRUE(pos::mark_sales_invoice_synced(db, "inv-2", {.erp_name = "ACC-SINV-7"}, kNow));
  // The order differs from that of the inserts, and "gone" was not stored, so the result must
  // follow this list and not the table.
  const std::vector<std::string> ids = {"inv-2", "gone", "inv-1"};
  using Named = std::pair<std::string, std::optional<std::string>>;
  // An unknown invoice and one that has not synced look the same here: both keep their place with
  // an empty name.
  EXPECT_EQ(invoice_erp_names(db, ids),
            (std::vector<Named>{{"inv-2", "ACC-SINV-7"}, {"gone", std::nullopt}, {"inv-1", std::nullopt}}));
}

}  // namespace
}  // namespace restaurant
