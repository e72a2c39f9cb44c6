/*
 * Checks how bill_lines turns order lines into bill lines, using a small catalogue in a temporary
 * database. Lines are built in memory and passed through of: cancelled ones drop out, missing
 * names and units come from the item table, and the uom table decides whether a line is sold
 * whole. Modifiers without an item are folded into the line's rate and note, while those with an
 * item stay separate. One test changes the catalogue between bills on a single connection, so
 * nothing read for an earlier bill may leak into a later one.
 */
#include "restaurant-core/src/bills/bill_lines.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::dec;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + hours(12);

// The option text is fixed at "Option", which is what a note shows when name is absent. Whether
// item_code is given decides if the modifier is folded into its line or kept apart.
Modifier modifier(std::optional<std::string> name, std::string_view price, std::string_view qty,
                  std::optional<std::string> item_code = std::nullopt) {
  return Modifier{.group = "Extras",
                  .option = "Option",
                  .name = std::move(name),
                  .price_delta = dec(price),
                  .item_code = std::move(item_code),
                  .qty = dec(qty)};
}

// Leaves name and unit unset, so they come from the catalogue unless a test fills them in.
Line line(std::string line_id, std::string item_code, std::string_view rate = "5.00") {
  Line l;
  l.line_id = std::move(line_id);
  l.item_code = std::move(item_code);
  l.qty = dec("1");
  l.rate = dec(rate);
  l.status = "new";
  return l;
}

class BillLinesTest : public ::testing::Test {
 protected:
  // Two units with opposite flags, "Nos" whole and "Bowl" not, let a test tell from whole_numbers
  // which unit was used.
  BillLinesTest() {
    db.execute(
        "INSERT INTO item (item_code, item_name, item_group, stock_uom, updated_at) VALUES "
        "('BURGER', 'Burger', 'Mains', 'Nos', 'x'), ('SODA', 'Soda Can', 'Drinks', 'Nos', 'x'), "
        "('SOUP', 'Soup', 'Soups', 'Bowl', 'x')");
    db.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x'), ('Bowl', 0, 'x')");
  }

  std::vector<BillLine> of(const std::vector<Line>& lines) { return bill_lines(lines, db).lines; }

  // The directory must outlive the connection, so it is declared first and destroyed last.
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", kNow);
};

// The status is compared exactly: "cancelled" drops the line, while "Cancelled" with a capital
// stays on the bill. The remaining lines keep their order.
TEST_F(BillLinesTest, CancelledLinesOnlyAreLeftOut) {
  std::vector<Line> lines{line("L1", "BURGER"), line("L2", "BURGER"), line("L3", "BURGER")};
  lines[0].status = "cancelled";
  lines[1].status = "Cancelled";
  const auto bill = of(lines);
  ASSERT_EQ(bill.size(), 2u);
  EXPECT_EQ(bill[0].line_id, "L2");
  EXPECT_EQ(bill[1].line_id, "L3");
}

// Each fact is looked up on its own, the line's value first. An item missing from the catalogue is
// still billed: its code serves as the name, it has no unit, and it doesn't count as sold whole.
TEST_F(BillLinesTest, ItemFactsFromTheLineThenTheCatalogue) {
  std::vector<Line> lines{line("L1", "BURGER"), line("L2", "SOUP"), line("L3", "GHOST")};
  lines[1].item_name = "Soup of the day";
  lines[1].uom = "Nos";
  const auto bill = of(lines);
  EXPECT_EQ(bill[0].item_name, "Burger");
  EXPECT_EQ(bill[0].uom, "Nos");
  EXPECT_TRUE(bill[0].whole_numbers);
  EXPECT_EQ(bill[1].item_name, "Soup of the day");
  EXPECT_EQ(bill[1].uom, "Nos");
  EXPECT_TRUE(bill[1].whole_numbers);
  EXPECT_EQ(bill[2].item_name, "GHOST");
  EXPECT_EQ(bill[2].uom, std::nullopt);
  EXPECT_FALSE(bill[2].whole_numbers);
}

// Whether a line is sold whole follows the unit it ends up with: its own, else
// its item's, and no unit row counts as not whole.
TEST_F(BillLinesTest, SoldWholeFollowsTheLinesUnit) {
  // "Cup" deliberately gets no row in uom, so the tea has a unit name but no flag to read.
  db.execute(
      "INSERT INTO item (item_code, item_name, item_group, stock_uom, updated_at) VALUES "
      "('TEA', 'Tea', 'Drinks', 'Cup', 'x')");
  struct Case {
    const char* item;
    std::optional<std::string> name;
    std::optional<std::string> uom;
    const char* unit;
    bool whole;
  };
  const Case cases[] = {
      {"BURGER", std::nullopt, std::nullopt, "Nos", true},
      {"SOUP", std::nullopt, std::nullopt, "Bowl", false},
      {"SOUP", "Soup of the day", std::nullopt, "Bowl", false},
      {"BURGER", std::nullopt, "Bowl", "Bowl", false},
      {"SOUP", std::nullopt, "Nos", "Nos", true},
      {"TEA", std::nullopt, std::nullopt, "Cup", false},
  };
  std::vector<Line> lines;
  for (const Case& c : cases) {
    lines.push_back(line("L" + std::to_string(lines.size()), c.item));
    lines.back().item_name = c.name;
    lines.back().uom = c.uom;
  }
  const auto bill = of(lines);
  ASSERT_EQ(bill.size(), std::size(cases));
  for (std::size_t k = 0; k < bill.size(); ++k) {
    EXPECT_EQ(bill[k].uom, cases[k].unit) << k;
    EXPECT_EQ(bill[k].whole_numbers, cases[k].whole) << k;
  }
}

// A connection's later bills read the catalogue as it is then: after a change
// to an item or to a unit's flag, made on the same connection or another
// one, the next bill shows it, and after a rollback, whole or to a savepoint,
// the item as it was, even once a later write has moved the table on.
TEST_F(BillLinesTest, ALaterBillReadsTheCatalogueAsItIsThen) {
  pos::Connection other = pos::Connection::open(db.file_name(), SQLITE_OPEN_READWRITE);
  struct Case {
    const char* change;
    const char* name;  // the burger line's, then
    const char* unit;
    bool whole;
    bool soda_whole;   // the soda is sold in "Nos" throughout
    bool own = false;  // a transaction of this connection's: another one sees none of it
  };
  // The cases run in order and each builds on the last, so none can be moved alone. BEGIN stays
  // open until the next case rolls it back. ROLLBACK TO undoes the rename but keeps the savepoint,
  // so RELEASE must follow to end the transaction before the plain updates. The writes to SODA
  // after a rollback change the table again without touching the burger.
  const Case cases[] = {
      {"BEGIN; UPDATE item SET item_name = 'Big Burger' WHERE item_code = 'BURGER'", "Big Burger", "Nos", true, true,
       true},
      {"ROLLBACK; UPDATE item SET updated_at = 'y' WHERE item_code = 'SODA'", "Burger", "Nos", true, true, true},
      {"SAVEPOINT s; UPDATE item SET item_name = 'Big Burger' WHERE item_code = 'BURGER'", "Big Burger", "Nos", true,
       true, true},
      {"ROLLBACK TO s; UPDATE item SET updated_at = 'y' WHERE item_code = 'SODA'", "Burger", "Nos", true, true, true},
      {"RELEASE s", "Burger", "Nos", true, true, true},
      {"UPDATE item SET item_name = 'Cheeseburger' WHERE item_code = 'BURGER'", "Cheeseburger", "Nos", true, true},
      {"UPDATE uom SET must_be_whole_number = 0 WHERE name = 'Nos'", "Cheeseburger", "Nos", false, false},
      {"UPDATE item SET stock_uom = 'Plate' WHERE item_code = 'BURGER'", "Cheeseburger", "Plate", false, false},
      {"INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Plate', 1, 'x')", "Cheeseburger", "Plate",
       true, false},
      {"DELETE FROM uom WHERE name = 'Plate'", "Cheeseburger", "Plate", false, false},
      {"DELETE FROM item WHERE item_code = 'BURGER'", "BURGER", "", false, false},
  };
  const std::vector<Line> lines{line("L1", "BURGER"), line("L2", "SODA")};
  // A first bill before any change, so that stale catalogue data would have a chance to show up
  // later.
  ASSERT_EQ(of(lines)[0].item_name, "Burger");
  for (pos::Connection* writer : {&db, &other}) {
    // The previous pass ends with the burger and "Plate" deleted and "Nos" altered, so each writer
    // starts from restored rows. Deleting before inserting avoids duplicates on the first pass,
    // when the rows still exist.
    db.execute("DELETE FROM item WHERE item_code = 'BURGER'");
    db.execute("DELETE FROM uom WHERE name IN ('Nos', 'Plate')");
    db.execute(
        "INSERT INTO item (item_code, item_name, item_group, stock_uom, updated_at) VALUES "
        "('BURGER', 'Burger', 'Mains', 'Nos', 'x')");
    db.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x')");
    // Reads the restored rows on db, so the first case is again a change to something already
    // read.
    ASSERT_EQ(of(lines)[0].item_name, "Burger");
    for (const Case& c : cases) {
      // The other connection's open transaction would be invisible to db, so the expected names
      // would not hold for it.
      if (c.own && writer != &db) continue;
      SCOPED_TRACE(c.change);
      SCOPED_TRACE(writer == &db ? "this connection" : "another connection");
      // Several changes hold two statements, so they are run as a batch.
      writer->execute_batch(c.change);
      const auto bill = of(lines);
      EXPECT_EQ(bill[0].item_name, c.name);
      EXPECT_EQ(bill[0].uom.value_or(""), c.unit);
      EXPECT_EQ(bill[0].whole_numbers, c.whole);
      EXPECT_EQ(bill[1].item_name, "Soda Can");
      EXPECT_EQ(bill[1].whole_numbers, c.soda_whole);
    }
  }
}

// The rate becomes 5.00 + 2 x 1.50 + 1.0 x 0.25 + 0.5 x 0 = 8.25, and the soda's 2.00 stays out of
// it because that modifier has its own item. Item codes are trimmed first, so one made of blanks
// counts as none and " SODA " finds SODA.
TEST_F(BillLinesTest, SimpleModifiersFoldIntoRateAndNote) {
  Line l = line("L1", "BURGER", "5.00");
  l.modifiers = {modifier("Lemon", "1.50", "2"), modifier(std::nullopt, "0.25", "1.0", std::string("  ")),
                 modifier("Soda", "2.00", "1", std::string(" SODA ")), modifier(std::nullopt, "0", "0.5")};
  l.notes = "no ice";
  const auto bill = of({l});
  EXPECT_EQ(bill[0].rate, dec("8.25"));
  // A quantity equal to one is left out, even when given as 1.0. Folded modifiers come in order, a
  // free one included, and the line's own note goes last.
  EXPECT_EQ(bill[0].note, "2 x Lemon; Option; 0.5 x Option; no ice");
  ASSERT_EQ(bill[0].modifiers.size(), 1u);
  EXPECT_EQ(bill[0].modifiers[0], (BillModifier{.item_code = "SODA",
                                                .name = "Soda",
                                                .uom = "Nos",
                                                .qty = dec("1"),
                                                .rate = dec("2.00"),
                                                .whole_numbers = true}));
}

// An unnamed item modifier takes the catalogue's name, or its code if the item is unknown, but not
// the option text. Modifiers kept apart add nothing to the note, so it stays empty here.
TEST_F(BillLinesTest, ItemModifierNamedAfterItsItemWhenUnnamed) {
  Line l = line("L1", "BURGER");
  l.modifiers = {modifier(std::nullopt, "1", "1", std::string("SODA")),
                 modifier(std::nullopt, "1", "1", std::string("NOPE"))};
  const auto bill = of({l});
  EXPECT_EQ(bill[0].modifiers[0].name, "Soda Can");
  EXPECT_EQ(bill[0].modifiers[1].name, "NOPE");
  EXPECT_EQ(bill[0].modifiers[1].uom, std::nullopt);
  EXPECT_EQ(bill[0].note, std::nullopt);
}

// Seat 0 is treated as no seat, and a share count of 1 is no split, so its quantities are dropped.
TEST_F(BillLinesTest, SeatsSharesAndLongNotes) {
  std::vector<Line> lines{line("L1", "SOUP"), line("L2", "SOUP"), line("L3", "SOUP")};
  lines[0].seat = 2;
  lines[0].share_count = 2;
  lines[0].share_qtys = {dec("0.3"), dec("0.7")};
  lines[1].seat = 0;
  lines[1].share_count = 1;
  lines[1].share_qtys = {dec("1")};
  // The note has 501 characters and is cut to 500. Cutting at 500 bytes instead would split the
  // first accented letter in half.
  lines[2].notes = std::string(499, 'a') + "\u00e9\u00e9";  // the 500th character is two bytes
  const auto bill = of(lines);
  EXPECT_EQ(bill[0].seat, 2);
  EXPECT_EQ(bill[0].share_qtys, (std::vector<pos::Decimal>{dec("0.3"), dec("0.7")}));
  EXPECT_EQ(bill[1].seat, std::nullopt);
  EXPECT_TRUE(bill[1].share_qtys.empty());
  EXPECT_EQ(bill[2].note, std::string(499, 'a') + "\u00e9");
  // Only the seated line is numbered; seat 0 counted as none.
  EXPECT_EQ(numbered_lines(bill), (std::vector<std::pair<std::string, std::int64_t>>{{"L1", 2}}));
}

}  // namespace
}  // namespace restaurant
