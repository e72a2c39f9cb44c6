/*
 * Checks the rules for several orders at one dine-in table: which orders count as being there,
 * whether the seats suffice, and which letter tells an order apart. The first tests cover the pure
 * number and letter functions; the others save orders through the fixture into a real database and
 * then ask the rules about a new or existing order. Void and closed orders no longer hold a table
 * or a letter. A context flagged late gets no refusal in these cases: a conflict passes, in some
 * rules with a notice.
 */
#include "restaurant-core/src/engine/rules/tables.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;

// There is no zero digit, so Z (26) is followed by AA (27), and 53 = 2 * 26 + 1 gives BA. ZZ is 26
// * 26 + 26 = 702. Zero and negative numbers give empty text.
TEST(OrderLetterTest, WritesBijectiveBase26) {
  const struct {
    std::int64_t n;
    const char* letters;
  } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {28, "AB"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {0, ""}, {-4, ""}};
  for (const auto& c : cases) EXPECT_EQ(order_letter(c.n), c.letters) << c.n;
}

// Both ends are included, so range(1, 26) stands for A to Z.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> numbers;
  for (std::int64_t n = from; n <= to; ++n) numbers.push_back(n);
  return numbers;
}

// While Z is unused, the letter after the highest single one is next, so a gap is not refilled: 1,
// 3, 4 gives 5. Once 26 is taken, the lowest free single letter is used, and with all 26 taken the
// lowest free number from 27 on. Numbers above 26 don't affect the single letters: 2 and 40 give
// 3.
TEST(FirstFreeLetterTest, GoesOnFromTheHighestSingleLetter) {
  auto a_to_z_but_b = range(1, 26);
  // Index 1 holds the number 2, which is B.
  a_to_z_but_b.erase(a_to_z_but_b.begin() + 1);
  auto a_to_zy = range(1, 701);
  auto all_but_cw = range(1, 701);
  // Index 100 holds the number 101, which is CW (3 * 26 + 23).
  all_but_cw.erase(all_but_cw.begin() + 100);
  const struct {
    const char* name;
    std::vector<std::int64_t> used;
    std::int64_t next;
  } cases[] = {
      {"none", {}, 1},
      {"A and C", {1, 3}, 4},
      {"a freed B is skipped", {1, 3, 4}, 5},
      {"only Z", {26}, 1},
      {"A to Z but B", a_to_z_but_b, 2},
      {"A to Z", range(1, 26), 27},
      {"double letters do not move single ones", {2, 40}, 3},
      {"A to ZY but CW", all_but_cw, 101},
      {"A to ZY", a_to_zy, 702},
  };
  for (const auto& c : cases) EXPECT_EQ(first_free_letter(c.used), c.next) << c.name;
}

class TablesTest : public ::testing::Test {
 protected:
  // Declared before db, so it is destroyed after it: the connection closes before the directory
  // that holds its file goes away.
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", kNow);
  // T1 and T2 have seats, T3 has no entry on purpose; the tests use it as a table with 0 seats.
  OutletEnv env = [] {
    OutletEnv e;
    e.now = kNow;
    e.tables = std::make_shared<const OutletTables>(
        OutletTables{.names = {}, .seats = {{"T1", 4}, {"T2", 2}}, .labels = {}, .first_labels = {}});
    return e;
  }();

  // Saves one dine-in order. The defaults make it open, without a letter and opened at a fixed
  // time, so a test names only what matters to it.
  void put(const std::string& id, const std::string& table, std::int64_t covers,
           std::optional<std::int64_t> table_seq = std::nullopt, const std::string& status = "open",
           const std::string& opened_at = "2026-12-26T09:00:00.000Z") {
    OrderState state;
    state.local_id = id;
    state.status = status;
    state.source = "pos";
    state.order_type = "dine_in";
    state.table = table;
    state.covers = covers;
    state.table_seq = table_seq;
    state.opened_at = opened_at;
    // A failed ASSERT leaves only this helper; the test that called it goes on, but is reported as
    // failed.
    ASSERT_TRUE(save_order_state(db, state, kNow).has_value());
  }

  // Writes the mode into the shared env, so it stays set until the next call changes it.
  RuleContext ctx(bool multi, bool late = false) {
    env.multi_order_tables = multi;
    return RuleContext{db, env, late};
  }
};

// Times are compared as instants even when their offsets and fractions of a second differ: 09:00
// at +05:30 is 03:30 UTC and comes first. o-a and o-d are opened at the same instant and are
// expected in that order.
TEST_F(TablesTest, OrdersAtTableComeInInstantOrderOfOpening) {
  // Text order would be o-b, o-a, o-d, o-c; the instants are 03:30, 03:45, 04:00, 04:00.
  put("o-a", "T1", 2, 1, "open", "2026-12-26T04:00:00Z");
  put("o-b", "T1", 0, std::nullopt, "billed", "2026-12-26T03:45:00.5Z");
  put("o-c", "T1", 3, 3, "paid", "2026-12-26T09:00:00+05:30");
  put("o-d", "T1", 1, 2, "draft", "2026-12-26T09:30:00.000000000+05:30");
  put("o-void", "T1", 1, 4, "void");
  put("o-closed", "T1", 1, 5, "closed");
  put("o-other", "T2", 1, 1);

  // o-x is not at the table, so nothing is left out; the next call names o-c, which then drops out
  // of its own list.
  EXPECT_THAT(orders_at_table(db, "T1", "o-x"),
              ElementsAre(TableOrderRow{"o-c", 3, 3}, TableOrderRow{"o-b", 0, std::nullopt}, TableOrderRow{"o-a", 2, 1},
                          TableOrderRow{"o-d", 1, 2}));
  EXPECT_THAT(orders_at_table(db, "T1", "o-c"), ElementsAre(TableOrderRow{"o-b", 0, std::nullopt},
                                                            TableOrderRow{"o-a", 2, 1}, TableOrderRow{"o-d", 1, 2}));
  EXPECT_EQ(other_order_at_table(db, "T1", "o-a"), "o-b");
  EXPECT_EQ(other_order_at_table(db, "T9", "o-a"), std::nullopt);
  // The letters in use are 1, 2 and 3. The 4 of the void order and the 5 of the closed one don't
  // count, otherwise the result would be 6.
  EXPECT_EQ(next_table_letter(db, "T1", "o-x"), 4);
}

// Without the table the query fails, and the callers see an empty result instead of an error.
TEST_F(TablesTest, FailedReadsCountTheTableAsFree) {
  db.execute("DROP TABLE rest_order");
  EXPECT_THAT(orders_at_table(db, "T1", "o-x"), IsEmpty());
  EXPECT_EQ(other_order_at_table(db, "T1", "o-x"), std::nullopt);
}

// T1 holds 2 + 1 = 3 guests on 4 seats: one more fits, two more make 5 and are refused. The count
// applies only if another order is there, so 8 guests alone may take the 2 seats of T2.
TEST_F(TablesTest, SeatsOfSeveralOrdersAtOneTable) {
  put("o-a", "T1", 2);
  put("o-b", "T1", 1);
  put("o-c", "T3", 1);
  const struct {
    const char* name;
    const char* table;
    std::int64_t covers;
    bool late;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"one more fits", "T1", 1, false, ""},
      {"no covers take one seat", "T1", 0, false, ""},
      {"two more do not", "T1", 2, false, "table T1 has no free seats: 5 guests on 4 seats with order(s) o-a, o-b"},
      {"a lone order may outnumber the seats", "T2", 8, false, ""},
      {"an unknown table has no seats", "T3", 1, false,
       "table T3 has no free seats: 2 guests on 0 seats with order(s) o-c"},
      {"late is not checked", "T1", 9, true, ""},
  };
  for (const auto& c : cases) {
    const auto result = check_table_seats(ctx(true, c.late), c.table, "o-new", c.covers);
    if (*c.refusal == '\0') {
      EXPECT_TRUE(result.has_value()) << c.name;
    } else {
      EXPECT_EQ(result, std::unexpected(RestaurantError::conflict(c.refusal))) << c.name;
    }
  }
  // Without several orders per table nothing is counted.
  EXPECT_TRUE(check_table_seats(ctx(false), "T1", "o-new", 9).has_value());
  // The order itself is not another order at its table.
  EXPECT_TRUE(check_table_seats(ctx(true), "T1", "o-a", 3).has_value());
}

// With one order per table, any order still there is a conflict, a billed one too. With several,
// only the seats decide: o-bill has 3 guests on 4 seats, so 1 more fits and 2 more don't.
TEST_F(TablesTest, TableFreeForAnotherOrder) {
  put("o-bill", "T1", 3, 1, "billed");
  put("o-void", "T2", 1, 1, "void");
  put("o-closed", "T2", 1, 2, "closed");
  const struct {
    const char* name;
    bool multi;
    bool late;
    const char* table;
    std::int64_t covers;
    const char* refusal;
    std::vector<std::string> notices;
  } cases[] = {
      {"one order per table", false, false, "T1", 1, "table T1 already has order o-bill; merge the orders instead", {}},
      {"one order per table, late",
       false,
       true,
       "T1",
       1,
       "",
       {"Table T1 also has order o-bill; both stay at the table"}},
      {"void and closed orders leave it free", false, false, "T2", 1, "", {}},
      {"several orders, seats left", true, false, "T1", 1, "", {}},
      {"several orders, no seats left",
       true,
       false,
       "T1",
       2,
       "table T1 has no free seats: 5 guests on 4 seats with order(s) o-bill; merge the orders instead",
       {}},
      {"several orders, no seats left, late",
       true,
       true,
       "T1",
       2,
       "",
       {"Table T1 has 5 guests on 4 seats with order(s) o-bill"}},
  };
  for (const auto& c : cases) {
    Notices notices;
    // The advice passed in is appended to the refusal after a semicolon; the late notices leave it
    // out.
    const auto result =
        check_table_free(ctx(c.multi, c.late), c.table, "o-new", c.covers, "merge the orders instead", notices);
    if (*c.refusal == '\0') {
      EXPECT_TRUE(result.has_value()) << c.name;
    } else {
      EXPECT_EQ(result, std::unexpected(RestaurantError::conflict(c.refusal))) << c.name;
    }
    EXPECT_EQ(notices, c.notices) << c.name;
  }
}

// Letters 1 and 3 are taken at T1. The void o-b frees 2, and the 2 of o-x belongs to another
// table, so an asked 2 is granted. Without a request the next is 4, after the highest.
TEST_F(TablesTest, AssignTableLetter) {
  put("o-a", "T1", 1, 1);
  put("o-c", "T1", 1, 3);
  put("o-b", "T1", 1, 2, "void");
  put("o-x", "T2", 1, 2);
  const struct {
    const char* name;
    std::optional<std::string> table;
    bool multi;
    bool late;
    std::optional<std::int64_t> asked;
    std::optional<std::int64_t> table_seq;
    // Set only when the order loses the letter it asked for: late with 3 taken, it gets 4 and the
    // 3 comes back, the letter its device printed.
    std::optional<std::int64_t> given_back;
    const char* refusal;
    std::vector<std::string> notices;
  } cases[] = {
      {"no table", std::nullopt, true, false, 2, std::nullopt, std::nullopt, "", {}},
      {"one order per table", "T1", false, false, 2, std::nullopt, std::nullopt, "", {}},
      {"next after the highest", "T1", true, false, std::nullopt, 4, std::nullopt, "", {}},
      {"zero is not asked", "T1", true, false, 0, 4, std::nullopt, "", {}},
      {"a free asked letter", "T1", true, false, 2, 2, std::nullopt, "", {}},
      {"a taken asked letter",
       "T1",
       true,
       false,
       3,
       3,
       std::nullopt,
       "table T1 already has order o-c with letter C; the outlet hub gives the next letter",
       {}},
      {"a taken asked letter, late",
       "T1",
       true,
       true,
       3,
       4,
       3,
       "",
       {"Table T1 also has order o-c with letter C: this order is now D here (its device printed C)"}},
      {"an empty table", "T3", true, false, std::nullopt, 1, std::nullopt, "", {}},
  };
  for (const auto& c : cases) {
    OrderState state;
    state.local_id = "o-new";
    state.table = c.table;
    // A stale number that no row expects, so success rows prove it is replaced, or cleared when
    // there is no table or only one order per table.
    state.table_seq = 9;
    Notices notices;
    const auto result = assign_table_letter(state, ctx(c.multi, c.late), c.asked, notices);
    if (*c.refusal == '\0') {
      ASSERT_TRUE(result.has_value()) << c.name;
      EXPECT_EQ(*result, c.given_back) << c.name;
      EXPECT_EQ(state.table_seq, c.table_seq) << c.name;
    } else {
      EXPECT_EQ(result, std::unexpected(RestaurantError::conflict(c.refusal))) << c.name;
    }
    EXPECT_EQ(notices, c.notices) << c.name;
  }
}

}  // namespace
}  // namespace restaurant
