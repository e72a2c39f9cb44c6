/*
 * Checks how pricing rules come out of the database: single rows, the set of enabled rules with
 * the groups and free item rates they need, and the promotions and candidates of cart lines. Much
 * of it is about the kept rules, a shared copy that is served again while the version, the day and
 * the currency it was read for still hold. The tests change data in one way after another and
 * compare the kept copy with a fresh load. Comparing the shared pointers tells whether the copy
 * was reused, and comparing a text made from the rules tells whether it is right.
 */
#include "pos-core/src/repo/pricing_rule.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/pricing_rule_rows.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::dec;

// Rows put straight into the table, read back as the cart pricing reads them.
class PricingRuleRowTest : public ::testing::Test {
 protected:
  std::vector<StoredPricingRule> stored_rules() { return testing::stored_pricing_rules(db); }

  Connection db = testing::core_connection(sys_days{2026y / 12 / 21} + 9h);
};

TEST_F(PricingRuleRowTest, StoredRowKindsAndUnreadableColumns) {
  // The amounts are fixed in minor units, so with two decimals 500 must read as 5.00 and -1250 as
  // -12.50.
  const auto insert = [&](std::string_view name, std::string_view apply_on, std::string_view kind,
                          std::optional<std::string_view> rate_or_discount, std::string_view items_json,
                          std::string_view min_qty) {
    db.execute(
        "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, rate_or_discount, items_json, "
        "min_qty, discount_amount_minor, max_amt_minor, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 500, -1250, 'x')",
        name, apply_on, kind, rate_or_discount, items_json, min_qty);
  };
  // An unknown apply_on or kind drops the whole row, while other unreadable columns fall back: bad
  // items to an empty list, "x1" to 0, "Percent" to none. Blanks around a value are ignored but
  // case is not, so " Item Code " is read and "item code" is dropped along with "c" and "e".
  insert("a", " Item Code ", "Price", "Discount Amount", "not json", "x1");
  insert("b", "item code", "Price", std::nullopt, "[]", "0");
  insert("c", "Brand", "Free", std::nullopt, "[]", "0");
  insert("d", "Transaction", " Product ", "Percent", R"({"item_code":"A"})", "2.5");
  insert("e", "", "", std::nullopt, "[]", "0");
  const auto read = stored_rules();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].name, "a");
  EXPECT_EQ(read[0].apply_on, PricingRuleApplyOn::item_code);
  EXPECT_EQ(read[0].rate_or_discount, RateOrDiscount::discount_amount);
  EXPECT_EQ(read[0].discount_amount.to_string(), "5.00");
  EXPECT_EQ(read[0].max_amt.to_string(), "-12.50");
  EXPECT_TRUE(read[0].items.empty());
  EXPECT_EQ(read[0].min_qty, Decimal{});
  EXPECT_EQ(read[1].name, "d");
  EXPECT_EQ(read[1].price_or_product_discount, PricingRuleKind::product);
  EXPECT_EQ(read[1].rate_or_discount, std::nullopt);
  EXPECT_EQ(read[1].min_qty, dec("2.5"));

  // Text in the priority column is not given a fallback: reading the row fails as a database
  // error.
  db.execute("UPDATE pricing_rule SET priority = 'high' WHERE name = 'a'");
  auto statement = db.prepare(fmt::format("SELECT {} FROM pricing_rule WHERE name = 'a'", kPricingRuleColumns));
  ASSERT_TRUE(statement.step());
  const auto failed = read_pricing_rule_row(statement.row(), 2);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(failed.error().message.starts_with("database error: ")) << failed.error().message;
}

// Rules, items and groups in a database file, read as the cart pricing does.
class PricingLoadTest : public ::testing::Test {
 protected:
  void item(std::string_view code, std::optional<std::string_view> group = std::nullopt,
            std::optional<std::string_view> brand = std::nullopt) {
    db.execute(
        "INSERT INTO item (item_code, item_name, stock_uom, item_group, brand, updated_at) "
        "VALUES (?1, ?1, 'Nos', ?2, ?3, 'x')",
        code, group, brand);
  }
  // Rules differ only in what the parameters set: each gives 10 percent and lists the item Cake.
  // The free item and its unit may be NULL, and disabled is 0 unless a test asks for 1.
  void rule(std::string_view name, std::string_view apply_on, std::string_view kind,
            std::optional<std::string_view> free_item = std::nullopt,
            std::optional<std::string_view> free_uom = std::nullopt, std::int64_t disabled = 0) {
    db.execute(
        "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, rate_or_discount, discount_percentage, "
        "items_json, free_item, free_item_uom, disabled, updated_at) "
        "VALUES (?1, ?2, ?3, 'Discount Percentage', '10', '[{\"item_code\":\"Cake\",\"uom\":null}]', ?4, ?5, ?6, 'x')",
        name, apply_on, kind, free_item, free_uom, disabled);
  }

  testing::TempDir dir;
  // Declared after dir, so the file's directory exists before it is opened and outlives the
  // connection. A file is needed because a second connection opens the same database in one of the
  // tests.
  Connection db = testing::open_core_database(dir / "pos.db", sys_days{2026y / 12 / 21} + 9h);
  const CurrencyRules currency{"JOD", "JD", false, "#,###.##", 2};
};

TEST_F(PricingLoadTest, EnabledRulesWithTheirGroupsAndFreeItemRates) {
  item("Tea");
  // The only price is 2.00 per Nos, the stock unit. A free Pot is six of those, so its rate is
  // worked out as 6 x 2.00 = 12.00; a rule without a free unit gets the 2.00 of the stock unit.
  db.execute("INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ('Tea', 'Pot', '6')");
  db.execute(
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, updated_at) "
      "VALUES ('P-1', 'Tea', 'Nos', 200, 'x')");
  db.execute("INSERT INTO item_group (name, parent_item_group, updated_at) VALUES ('Cakes', 'Bakery', 'x')");
  db.execute("INSERT INTO item_group (name, parent_item_group, updated_at) VALUES ('Bakery', NULL, 'x')");
  rule("a-group", "Item Group", "Price");
  rule("b-pot", "Item Code", "Product", "Tea", "Pot");
  rule("c-cup", "Item Code", "Product", "Tea");
  rule("d-gone", "Item Code", "Product", "Nope");
  rule("e-off", "Item Code", "Price", std::nullopt, std::nullopt, 1);
  rule("f-odd", "Territory", "Price");

  auto loaded = load_enabled_rules(db, currency, "2026-12-21");
  ASSERT_TRUE(loaded) << loaded.error().message;
  std::vector<std::string> names;
  for (const auto& r : loaded->rules) names.push_back(r.name);
  // The disabled rule and the one with an unknown apply_on are left out. "d-gone" stays although
  // its free item doesn't exist; it just has no entry among the rates.
  EXPECT_EQ(names, (std::vector<std::string>{"a-group", "b-pot", "c-cup", "d-gone"}));
  // Bakery has a NULL parent and so no entry of its own.
  EXPECT_EQ(loaded->group_parents, (GroupParents{{"Cakes", "Bakery"}}));
  EXPECT_EQ(loaded->free_item_rates.size(), 2u);
  EXPECT_EQ(loaded->free_item_rates.at("b-pot").to_string(), "12.00");
  EXPECT_EQ(loaded->free_item_rates.at("c-cup").to_string(), "2.00");

  // Groups are read only for a group rule; their failure ends the load.
  db.execute("DROP TABLE item_group");
  const auto failed = load_enabled_rules(db, currency, "2026-12-21");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("database error: ")) << failed.error().message;
  // With the last group rule gone the same load succeeds, though item_group still doesn't exist.
  db.execute("DELETE FROM pricing_rule WHERE apply_on = 'Item Group'");
  loaded = load_enabled_rules(db, currency, "2026-12-21");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_TRUE(loaded->group_parents.empty());
}

// The kept rules are those a load gives at that moment, whatever changed the
// data in between: a row written on the connection (committed, open or rolled
// back), another connection's commit, a change of schema, another day or
// currency, a connection opened afresh.
TEST_F(PricingLoadTest, KeptRulesAreTheRulesAsTheyAreNow) {
  item("Tea");
  db.execute(
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, updated_at) "
      "VALUES ('P-1', 'Tea', 'Nos', 200, 'x')");
  rule("a-cup", "Item Code", "Product", "Tea");
  // The version is read right before the rules, as a caller would do it. If it can't be read,
  // std::nullopt is passed on in its place. A failed read gives a null pointer after the
  // expectation has reported it.
  const auto kept = [&](Connection& connection, std::string_view today = "2026-12-21",
                        const CurrencyRules* rules_currency = nullptr) {
    auto got = kept_enabled_rules(connection, rules_currency ? *rules_currency : currency, today,
                                  pricing_version(connection).value_or(std::nullopt));
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : nullptr;
  };
  // Turns the rules into text, so that two sets read at different times can be compared by
  // content: name and percentage of each rule, then the free item rates.
  const auto described = [](const EnabledRules& rules) {
    std::string out;
    for (const auto& r : rules.rules) {
      out += fmt::format("{} {};", r.name, r.discount_percentage.to_string());
    }
    for (const auto& [name, rate] : rules.free_item_rates) out += fmt::format("{}={};", name, rate.to_string());
    return out;
  };
  // Loads afresh first and then asks for the kept rules, so a stale copy shows up as a difference
  // in the text.
  const auto matches_a_load = [&](Connection& connection, std::string_view today = "2026-12-21") {
    const auto loaded = load_enabled_rules(connection, currency, today);
    EXPECT_TRUE(loaded) << loaded.error().message;
    const auto got = kept(connection, today);
    EXPECT_EQ(described(*got), described(*loaded));
  };

  const auto first = kept(db);
  EXPECT_EQ(described(*first), "a-cup 10;a-cup=2.00;");
  // Compares pointers: the very same object must come back, not an equal one read again.
  EXPECT_EQ(kept(db), first) << "nothing changed, so the kept rules serve";

  db.execute("UPDATE pricing_rule SET discount_percentage = '20'");
  matches_a_load(db);
  db.execute("UPDATE item_price SET price_list_rate_minor = 250");
  matches_a_load(db);

  {
    // The uncommitted 30 percent must be seen on this connection. Leaving the block rolls it back,
    // and the copy read in between must not be served afterwards: the text is back to 20.
    Transaction open(db, TransactionKind::immediate);
    db.execute("UPDATE pricing_rule SET discount_percentage = '30'");
    matches_a_load(db);
  }  // rolled back
  matches_a_load(db);
  EXPECT_EQ(described(*kept(db)), "a-cup 20;a-cup=2.50;");

  Connection other = Connection::open(dir / "pos.db", SQLITE_OPEN_READWRITE);
  // Nothing is written through db here, so the change has to be noticed from another connection's
  // commit.
  other.execute("UPDATE pricing_rule SET discount_percentage = '40'");
  matches_a_load(db);
  EXPECT_EQ(described(*kept(db)), "a-cup 40;a-cup=2.50;");

  db.execute("ALTER TABLE pricing_rule RENAME TO pricing_rule_old");
  // Copies the columns and no rows, so the rules are now empty although no row of the old table
  // was changed. Renaming the old table back must bring its rule back as well.
  db.execute("CREATE TABLE pricing_rule AS SELECT * FROM pricing_rule_old WHERE 0");
  EXPECT_EQ(described(*kept(db)), "");
  db.execute("DROP TABLE pricing_rule");
  db.execute("ALTER TABLE pricing_rule_old RENAME TO pricing_rule");
  EXPECT_EQ(described(*kept(db)), "a-cup 40;a-cup=2.50;");

  // The price starts on 22 December, so the data stays the same while the answer depends on the
  // day: 2.50 on the 21st and another rate on the 22nd.
  db.execute(
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, valid_from, updated_at) "
      "VALUES ('P-2', 'Tea', 'Nos', 300, '2026-12-22', 'x')");
  const auto today = kept(db);
  matches_a_load(db, "2026-12-22");
  EXPECT_NE(described(*kept(db, "2026-12-22")), described(*today));
  // The same 250 minor units are a different amount with three decimals, so a copy read for two
  // can't serve here. Asking with the first currency afterwards must give the first text again.
  const CurrencyRules three{"JOD", "JD", false, "#,###.###", 3};
  const auto at_three = load_enabled_rules(db, three, "2026-12-21");
  ASSERT_TRUE(at_three) << at_three.error().message;
  EXPECT_EQ(described(*kept(db, "2026-12-21", &three)), described(*at_three));
  EXPECT_NE(described(*at_three), described(*kept(db)));

  // A connection opened afresh reads its own.
  db = testing::open_core_database(dir / "pos.db", sys_days{2026y / 12 / 21} + 9h);
  // Written after db was opened again and before it has read any rules, so an answer of 40 would
  // be a copy left from the connection it replaced.
  other.execute("UPDATE pricing_rule SET discount_percentage = '50'");
  EXPECT_EQ(described(*kept(db)), "a-cup 50;a-cup=2.50;");
}

// The kept rules serve across writes of other tables (every sale writes) and
// from one write transaction to the next; any row of what they are read from
// changing, committed or not, moves the version.
TEST_F(PricingLoadTest, KeptRulesOutliveWritesOfOtherTables) {
  item("Tea", "Drinks");
  db.execute("INSERT INTO item_group (name, parent_item_group, updated_at) VALUES ('Drinks', 'All', 'x')");
  db.execute("INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ('Tea', 'Box', '12')");
  db.execute(
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, updated_at) "
      "VALUES ('P-1', 'Tea', 'Nos', 200, 'x')");
  rule("a-cup", "Item Code", "Product", "Tea");
  const auto kept = [&] {
    auto got = kept_enabled_rules(db, currency, "2026-12-21", pricing_version(db).value_or(std::nullopt));
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : nullptr;
  };
  const auto version = [&] { return std::get<0>(*db.query_row<std::string>("SELECT version FROM pricing_version")); };

  // Held for the rest of the test, which keeps the object alive; an equal pointer then means the
  // same copy and not a new one at a reused address.
  std::shared_ptr<const EnabledRules> first;
  {
    Transaction sale(db, TransactionKind::immediate);
    first = kept();
    db.execute("INSERT INTO settings (key, value, updated_at) VALUES ('a', 'b', 'x')");
    EXPECT_EQ(kept(), first) << "a write of another table leaves the rules as they were";
    sale.commit();
  }
  {
    // Nothing is committed in this block, and ending it without a commit must not disturb the kept
    // rules either.
    Transaction sale(db, TransactionKind::immediate);
    EXPECT_EQ(kept(), first) << "the next sale's transaction finds them kept";
  }

  // Inserts, updates and deletes on the five tables the rules are read from. The order matters:
  // each statement stays applied after its turn, and the later ones work on rows the earlier ones
  // left. One that matched no row would not move the version and would fail the test.
  const std::string statements[] = {
      "UPDATE pricing_rule SET discount_percentage = '20'",
      "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, updated_at) "
      "VALUES ('b', 'Item Code', 'Price', 'x')",
      "DELETE FROM pricing_rule WHERE name = 'b'",
      "INSERT INTO item_group (name, updated_at) VALUES ('Food', 'x')",
      "UPDATE item_group SET parent_item_group = 'Food' WHERE name = 'Drinks'",
      "DELETE FROM item_group WHERE name = 'Food'",
      "INSERT INTO item (item_code, item_name, stock_uom, updated_at) VALUES ('Cake', 'Cake', 'Nos', 'x')",
      "UPDATE item SET stock_uom = 'Box' WHERE item_code = 'Tea'",
      "DELETE FROM item WHERE item_code = 'Cake'",
      "INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ('Tea', 'Tray', '6')",
      "UPDATE item_uom SET conversion_factor = '10' WHERE uom = 'Box'",
      "DELETE FROM item_uom WHERE uom = 'Tray'",
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, updated_at) "
      "VALUES ('P-2', 'Tea', 'Box', 2000, 'x')",
      "UPDATE item_price SET price_list_rate_minor = 2400 WHERE name = 'P-2'",
      "DELETE FROM item_price WHERE name = 'P-2'",
  };
  for (const std::string& statement : statements) {
    const std::string before = version();
    const auto was = kept();
    std::shared_ptr<const EnabledRules> inside;
    {
      // Each statement runs twice, first in a transaction that is rolled back and then for good.
      // Inside, the version must move at once and the rules must be read again.
      Transaction undone(db, TransactionKind::immediate);
      db.execute(statement);
      EXPECT_NE(version(), before) << statement;
      inside = kept();
      EXPECT_NE(inside, was) << statement << ": read again inside the transaction";
    }
    EXPECT_EQ(version(), before) << statement << ": rolled back with the change";
    // inside is still held, so its address can't be given to a new copy and the pointers compare
    // reliably. Without the check, a copy with undone changes could be taken for the current one.
    EXPECT_NE(kept(), inside) << statement << ": the copy read inside the transaction is never served after it";
    db.execute(statement);
    EXPECT_NE(version(), before) << statement;
  }
}

// The rules a line names are taken from the kept enabled rules while they are
// current, and read as stored otherwise: either way the same promotions.
TEST_F(PricingLoadTest, LinePromotionsOfKeptRulesAreTheStoredOnes) {
  rule("on", "Item Code", "Price");
  rule("off", "Item Code", "Price", std::nullopt, std::nullopt, 1);
  // Each line is a list of rule names and a flag. Kept rules hold enabled ones only, so "off" and
  // "gone" can't be found there and must come out the same with and without them.
  const std::vector<StoredLineRules> enabled_only{{{"on"}, false}};
  const std::vector<StoredLineRules> with_others{{{"on", "off"}, false}, {{"gone"}, true}};
  // Writes each line's promotions as text and ends the line with "priced|" or "|", depending on
  // whether a price rule was found for it.
  const auto promotions = [&](std::span<const StoredLineRules> lines) {
    const auto out = load_line_promotions(db, lines, currency);
    EXPECT_TRUE(out) << out.error().message;
    std::string text;
    for (const LinePromotions& line : out.value_or(std::vector<LinePromotions>{})) {
      for (const AppliedPromotion& p : line.promotions)
        text += fmt::format("{} {} {};", p.rule, p.title, p.description);
      text += line.price_rule_exists ? "priced|" : "|";
    }
    return text;
  };
  // Both texts are taken before the test asks for any kept rules, so they show what reading the
  // table gives. A rule without a title shows its name, hence "on on".
  const std::string stored_on = promotions(enabled_only);
  const std::string stored_all = promotions(with_others);
  EXPECT_EQ(stored_on, "on on 10% off;priced|");
  ASSERT_TRUE(kept_enabled_rules(db, currency, "2026-12-21", pricing_version(db).value_or(std::nullopt)));
  EXPECT_EQ(promotions(enabled_only), stored_on);
  EXPECT_EQ(promotions(with_others), stored_all);

  db.execute("UPDATE pricing_rule SET title = 'Happy hour', discount_percentage = '15' WHERE name = 'on'");
  // The kept copy still says 10 percent at this point, so the new text proves that an outdated
  // copy is passed over. Once the rules are kept again, the same text must come from them.
  EXPECT_EQ(promotions(enabled_only), "on Happy hour 15% off;priced|");
  ASSERT_TRUE(kept_enabled_rules(db, currency, "2026-12-21", pricing_version(db).value_or(std::nullopt)));
  EXPECT_EQ(promotions(enabled_only), "on Happy hour 15% off;priced|");
  const CurrencyRules three{"JOD", "JD", false, "#,###.###", 3};
  const auto at_three = load_line_promotions(db, enabled_only, three);
  ASSERT_TRUE(at_three) << at_three.error().message;
  // A percentage holds no amount of money, so its text is the same with three decimals as with
  // two.
  EXPECT_EQ(at_three->at(0).promotions.at(0).description, "15% off");
}

TEST_F(PricingLoadTest, CandidatesCarryTheItemsUnits) {
  item("Cake", "Cakes", "Home");
  // A unit counts only with a readable factor above zero, so "x" and "0" leave Tray and Crate out.
  // The stock unit Nos has no row here and is added with factor 1.
  for (const auto& [uom, factor] : {std::pair{"Box", "12"}, {"Tray", "x"}, {"Crate", "0"}}) {
    db.execute("INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ('Cake', ?1, ?2)", uom, factor);
  }
  // The lines point to this row, so it has to outlive them.
  const ItemRow cake = *item_by_code(db, "Cake").value();
  const std::vector<CandidateLine> lines{{&cake, "Box", dec("2"), dec("12"), dec("120.00"), false},
                                         {&cake, "Nos", dec("3"), dec("1"), dec("10.00"), true}};
  const auto candidates = pricing_candidates(db, lines);
  ASSERT_TRUE(candidates) << candidates.error().message;
  ASSERT_EQ(candidates->size(), 2u);
  const RuleCandidate& box = candidates->front();
  EXPECT_EQ(box.item_group, "Cakes");
  EXPECT_EQ(box.brand, "Home");
  // The amount is quantity times rate: 2 x 120.00 = 240. The factor of 12 is not multiplied in
  // again.
  EXPECT_EQ(box.amount, dec("240"));
  EXPECT_EQ(box.units, (UnitFactors{{"Box", dec("12")}, {"Nos", dec("1")}}));
  EXPECT_EQ(candidates->back().units, box.units);
  EXPECT_TRUE(candidates->back().manually_priced);
}

TEST_F(PricingLoadTest, LinePromotionsReadInChunksAndDescribeMissingRules) {
  std::vector<std::string> all;
  // One transaction around the 205 inserts spares a commit for each of them.
  db.execute("BEGIN");
  for (int i = 0; i < 205; ++i) {
    all.push_back(fmt::format("PR-{:03}", i));
    rule(all.back(), "Item Code", "Price");
  }
  db.execute("COMMIT");
  // Makes 206 names on one line, with the last existing rule at index 204 and the missing one at
  // 205, so both lie at the far end of the list and the results must keep its order.
  all.push_back("PR-gone");
  const std::vector<StoredLineRules> lines{{all, false}, {{"PR-204", "PR-gone"}, true}, {{}, false}};
  const auto out = load_line_promotions(db, lines, currency);
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_EQ(out->size(), 3u);
  ASSERT_EQ((*out)[0].promotions.size(), 206u);
  EXPECT_EQ((*out)[0].promotions[204], (AppliedPromotion{"PR-204", "PR-204", PromotionKind::price, "10% off"}));
  // A missing rule keeps its place, with its name as title and no description. Its kind can't be
  // read, so the line's flag decides: price for false here, free_item for true on the second line.
  EXPECT_EQ((*out)[0].promotions[205], (AppliedPromotion{"PR-gone", "PR-gone", PromotionKind::price, ""}));
  EXPECT_TRUE((*out)[0].price_rule_exists);
  EXPECT_EQ((*out)[1].promotions[1], (AppliedPromotion{"PR-gone", "PR-gone", PromotionKind::free_item, ""}));
  // One existing price rule on the line is enough; the missing one beside it doesn't matter.
  EXPECT_TRUE((*out)[1].price_rule_exists);
  EXPECT_TRUE((*out)[2].promotions.empty());

  // A failed read must come back as an error. Otherwise it would look as if all the rules were
  // merely missing.
  db.execute("DROP TABLE pricing_rule");
  const auto failed = load_line_promotions(db, lines, currency);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::database);
}

}  // namespace
}  // namespace pos
