/*
 * Checks how the sizes in an item edit become a group of priced options and a reference to it in
 * the item's own record. Sizes are validated, turned into price differences against the item's
 * default price, and saved with the item's record in one table. The first tests call single steps
 * directly; the fixture runs the full save on JSON edits against a database file and compares the
 * stored JSON text. An edit without a list of sizes changes nothing, while an empty list switches
 * the group off.
 */
#include "restaurant-core/src/engine/item_sizes.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;

const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;

SizeInput size(const char* name, const char* price, bool is_default = false) {
  return {name, std::nullopt, price, is_default};
}

TEST(CheckSizes, GivesTheFirstProblemInItsOrder) {
  struct Case {
    const char* label;
    std::vector<SizeInput> sizes;
    const char* default_price;
    std::optional<std::string_view> problem;
  };
  const std::vector<SizeInput> seven_unnamed(7, size("", "x"));
  // Where two problems occur, the one checked first is returned: the count comes before names and
  // names before prices, so seven unnamed sizes priced x give too_many. Names are compared trimmed
  // and without regard to case, also outside ASCII. Prices compare in minor units at precision 2:
  // 12.50 and 12.5 are both 1250, while 2.01 is 201 against 200 and does not match.
  const Case cases[] = {
      {"one size", {size("S", "2", true)}, "2", "too_few"},
      {"seven sizes, before names", seven_unnamed, "2", "too_many"},
      {"blank name", {size("S", "2", true), size(" ", "2")}, "2", "name_required"},
      {"names before prices", {size("", "x", true), size("M", "2")}, "2", "name_required"},
      {"same name but case and blank", {size("Small", "2", true), size("small ", "3")}, "2", "duplicate_name"},
      {"same name in Unicode case", {size("Éclair", "2", true), size("éCLAIR", "3")}, "2", "duplicate_name"},
      {"prefix", {size("Small", "2", true), size("Smaller", "3")}, "2", std::nullopt},
      {"two defaults", {size("S", "2", true), size("M", "2", true)}, "2", "one_default"},
      {"no default", {size("S", "2"), size("M", "2")}, "2", "one_default"},
      {"too many decimals", {size("S", "2", true), size("M", "1.005")}, "2", "bad_price"},
      {"trailing zeros", {size("S", "2", true), size("M", "1.50")}, "2", std::nullopt},
      {"below zero", {size("S", "2", true), size("M", "-1")}, "2", "negative_price"},
      {"comma", {size("S", "2", true), size("M", "1,5")}, "2", "bad_price"},
      {"empty price", {size("S", "2", true), size("M", "")}, "2", "bad_price"},
      {"prices before the item's", {size("S", "2", true), size("M", "x")}, "", "bad_price"},
      {"no item price", {size("S", "2", true), size("M", "3")}, "", "bad_price"},
      {"unreadable item price", {size("S", "2", true), size("M", "3")}, "two", "bad_price"},
      {"equal in minor units", {size("S", "12.50", true), size("M", "13")}, "12.5", std::nullopt},
      {"default price differs", {size("S", "3"), size("M", "2.01", true)}, "2", "default_price_mismatch"},
      {"six sizes",
       {size("A", "1"), size("B", "2", true), size("C", "3"), size("D", "4"), size("E", "5"), size("F", "6")},
       "2",
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(check_sizes(c.sizes, c.default_price, 2), c.problem) << c.label;
}

TEST(SizeProblemMessage, WordsEachCode) {
  // A code without a wording comes back as it is, as the last pair shows.
  const std::pair<const char*, const char*> cases[] = {
      {"too_few", "An item with sizes has 2 to 6 sizes"},
      {"too_many", "An item has at most 6 sizes"},
      {"name_required", "Enter each size's name"},
      {"duplicate_name", "Two sizes have the same name"},
      {"one_default", "Choose one default size"},
      {"bad_price", "A size's price is not a price in this currency"},
      {"negative_price", "A size's price cannot be below zero"},
      {"default_price_mismatch", "The default size's price is the item's default price"},
      {"negative_channel_price", "A size would cost less than zero on a channel with a lower price"},
      {"something_else", "something_else"},
  };
  for (const auto& [code, message] : cases) EXPECT_EQ(size_error_message(code), message) << code;
}

TEST(PriceSizeOptions, PricesEachSizeAgainstTheItemAtThePrecision) {
  const std::vector<SizeInput> sizes{
      {" Small ", "صغير", "1.5", false}, size("Medium", "2.000", true), size("Large", "3.25")};
  // Each difference is the size's price minus 2, written with three decimals: 1.5 gives -0.500 and
  // 3.25 gives 1.250. Names are trimmed.
  const auto options = price_size_options(sizes, "2", 3);
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_EQ(*options, (std::vector<SizeOption>{{"Small", "صغير", "-0.500", false},
                                               {"Medium", std::nullopt, "0.000", true},
                                               {"Large", std::nullopt, "1.250", false}}));
  // Precision 0 leaves no room for the decimals of 1.5, so the sizes are refused.
  EXPECT_EQ(price_size_options(sizes, "2", 0).error(),
            RestaurantError(ErrorCode::validation, "A size's price is not a price in this currency"));
}

TEST(SizeGroupRefs, DropEveryTextOfTheGroupAndPutItFirst) {
  // Only texts equal to the group's name are dropped. The number, the object with that name and
  // the text with a trailing blank are kept in their order.
  const pos::JsonValue groups = json(R"(["SIZE-X","Extras",5,"SIZE-X",{"name":"SIZE-X"},"SIZE-X "])");
  pos::JsonValue kept = pos::JsonValue::array();
  kept.items() = drop_size_group_ref(groups.items(), "SIZE-X");
  EXPECT_EQ(pos::write_json(kept), R"(["Extras",5,{"name":"SIZE-X"},"SIZE-X "])");
  kept.items() = insert_group_first(kept.items(), "SIZE-X");
  EXPECT_EQ(pos::write_json(kept), R"(["SIZE-X","Extras",5,{"name":"SIZE-X"},"SIZE-X "])");
}

class ItemSizesSave : public ::testing::Test {
 protected:
  Result<void> save(const char* edit_json, const char* item_code = "X") {
    return apply_item_sizes(db_, json(edit_json), item_code, 2, kNow);
  }

  // record_json and disabled of one cached record; none when there is none.
  std::optional<std::tuple<std::string, std::int64_t, std::string>> row(const char* entity, const char* name) {
    return db_.query_row<std::string, std::int64_t, std::string>(
        "SELECT record_json, disabled, updated_at FROM rest_master WHERE entity = ?1 AND name = ?2", entity, name);
  }

  std::string record(const char* entity, const char* name) {
    const auto found = row(entity, name);
    // The placeholder turns a missing record into a plain mismatch in the comparison, not an
    // access to an empty optional.
    return found ? std::get<0>(*found) : "(none)";
  }

  std::int64_t row_count() { return std::get<0>(*db_.query_row<std::int64_t>("SELECT count(*) FROM rest_master")); }

  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
};

// Mixes the accepted forms: a price as text or as number, and a size as object or as array. The
// array stops after the price, so Large is not the default.
constexpr const char* kThreeSizes =
    R"({"item_name":" Falafel Wrap ","item_name_ar":"لفافة فلافل","prices":{"default":"2.00"},"sizes":[)"
    R"({"name":" Small ","nameAr":"صغير","price":"1.5"},{"name":"Medium","price":2,"isDefault":true},)"
    R"(["Large",null,"3.25"]]})";

TEST_F(ItemSizesSave, StoresTheGroupAndPutsItFirstAmongTheItemsGroupsOnce) {
  // This record's name differs from its item code, and SIZE-X stands second in its list. The save
  // must find the record by code, move the reference to the front and keep the 7.
  testing::put_master(db_, "item_modifier", "IM-1",
                      R"({"name":"IM-1","item_code":"X","modifier_groups":["Extras",)"
                      R"("SIZE-X",7],"default_course":"Mains"})");
  ASSERT_TRUE(save(kThreeSizes));
  ASSERT_TRUE(save(kThreeSizes));

  // Option ids are the group's name and the position from 1. The default price is 2.00, so Small
  // at 1.5 is stored as -0.50, Medium as 0.00 and Large at 3.25 as 1.25.
  EXPECT_EQ(record("modifier_group", "SIZE-X"),
            R"({"name":"SIZE-X","group_name":"Falafel Wrap · Size","group_name_ar":"لفافة فلافل · الحجم",)"
            R"("translations":{},"min":1,"max":1,"required":1,"disabled":0,"modified":null,"options":[)"
            R"({"id":"SIZE-X-1","name":"Small","name_ar":"صغير","translations":{},"price_delta":"-0.50",)"
            R"("item_code":null,"is_default":0,"disabled":0},)"
            R"({"id":"SIZE-X-2","name":"Medium","name_ar":null,"translations":{},"price_delta":"0.00",)"
            R"("item_code":null,"is_default":1,"disabled":0},)"
            R"({"id":"SIZE-X-3","name":"Large","name_ar":null,"translations":{},"price_delta":"1.25",)"
            R"("item_code":null,"is_default":0,"disabled":0}]})");
  EXPECT_EQ(std::get<2>(*row("modifier_group", "SIZE-X")), "2026-12-26T10:00:00.000Z");
  // The item's record is the one found by its item code; no second one is made.
  EXPECT_EQ(record("item_modifier", "IM-1"),
            R"({"name":"IM-1","item_code":"X","modifier_groups":["SIZE-X","Extras",7],"default_course":"Mains"})");
  EXPECT_EQ(row_count(), 2);
}

TEST_F(ItemSizesSave, AnItemWithoutModifiersGetsANewRecordAndItsCodeAsName) {
  // The array holds name, Arabic name, price and default flag, which may be the number 1. With no
  // item name in the edit, the code takes its place in the group's name.
  ASSERT_TRUE(save(R"({"prices":{"default":1},"sizes":[["S","","1",1],["L","","2"]]})", "BRG-9"));
  const std::string group = record("modifier_group", "SIZE-BRG-9");
  EXPECT_NE(group.find(R"("group_name":"BRG-9 · Size","group_name_ar":null)"), std::string::npos) << group;
  EXPECT_EQ(record("item_modifier", "BRG-9"),
            R"({"name":"BRG-9","item_code":"BRG-9","modifier_groups":["SIZE-BRG-9"],"default_course":null,)"
            R"("modified":null})");
}

TEST_F(ItemSizesSave, EmptySizesDisableTheGroupAndTakeItOutOfTheItemsGroups) {
  ASSERT_TRUE(save(kThreeSizes));
  const std::string enabled = record("modifier_group", "SIZE-X");
  // An empty list is a change, unlike a missing one: the group is kept but disabled.
  ASSERT_TRUE(save(R"({"sizes":[]})"));

  std::string disabled = enabled;
  // The options carry a disabled flag of their own. Searching together with the modified key that
  // follows finds the group's flag, and the 12 characters replaced are exactly the flag's key,
  // colon and 0.
  disabled.replace(disabled.find(R"("disabled":0,"modified")"), 12, R"("disabled":1)");
  EXPECT_EQ(record("modifier_group", "SIZE-X"), disabled);
  EXPECT_EQ(std::get<1>(*row("modifier_group", "SIZE-X")), 1);
  EXPECT_EQ(record("item_modifier", "X"),
            R"({"name":"X","item_code":"X","modifier_groups":[],"default_course":null,"modified":null})");

  // Sizes again enable the group.
  ASSERT_TRUE(save(kThreeSizes));
  EXPECT_EQ(record("modifier_group", "SIZE-X"), enabled);
  EXPECT_EQ(std::get<1>(*row("modifier_group", "SIZE-X")), 0);
}

TEST_F(ItemSizesSave, WritesNothingWithoutSizesToApply) {
  ASSERT_TRUE(save(R"({"sizes":[]})"));  // neither a group nor a record to change
  // No sizes key, sizes that are not a list and an edit that is itself a list count as no change
  // and are not errors.
  ASSERT_TRUE(save(R"({"item_name":"X"})"));
  ASSERT_TRUE(save(R"({"sizes":{"name":"S"}})"));
  ASSERT_TRUE(save(R"([{"name":"S"}])"));
  EXPECT_EQ(row_count(), 0);

  ASSERT_TRUE(save(kThreeSizes));
  const std::string group = record("modifier_group", "SIZE-X");
  const std::string modifiers = record("item_modifier", "X");
  // Without sizes, even a new name and price leave the stored group as it was.
  ASSERT_TRUE(save(R"({"item_name":"Renamed","prices":{"default":"9"}})"));
  EXPECT_EQ(record("modifier_group", "SIZE-X"), group);
  EXPECT_EQ(record("item_modifier", "X"), modifiers);
}

TEST_F(ItemSizesSave, RefusedSizesWriteNothing) {
  EXPECT_EQ(save(R"({"prices":{"default":"2"},"sizes":[{"name":"Small","price":"2","isDefault":1},)"
                 R"({"name":"small ","price":"3"}]})")
                .error(),
            RestaurantError(ErrorCode::validation, "Two sizes have the same name"));
  // The edit names no default price, so there is nothing to compare the sizes with, and it is
  // refused as a bad price.
  EXPECT_EQ(save(R"({"sizes":[{"name":"S","price":"2","isDefault":1},{"name":"M","price":"3"}]})").error(),
            RestaurantError(ErrorCode::validation, "A size's price is not a price in this currency"));
  // A size that is neither object nor array fails while the edit is read, so the code is internal,
  // not validation; column 51 is the closing quote of "M".
  EXPECT_EQ(save(R"({"prices":{"default":"2"},"sizes":[{"name":"S"},"M"]})").error(),
            RestaurantError(ErrorCode::internal,
                            R"(serialization error: invalid type: string "M", expected struct SizeInput at line 1 )"
                            "column 51"));
  EXPECT_EQ(apply_item_sizes(db_, json(kThreeSizes), "X", 7, kNow).error(),
            RestaurantError(ErrorCode::validation, "Unsupported currency precision"));
  EXPECT_EQ(row_count(), 0);
}

TEST_F(ItemSizesSave, AGroupIsNotKeptWhenTheItemsRecordCannotBeStored) {
  ASSERT_TRUE(save(kThreeSizes));
  const std::string group = record("modifier_group", "SIZE-X");
  // The triggers are made after the first save, which needs to succeed. One refuses changed rows
  // and the other new ones, so the item's record can be stored neither for X nor for Y.
  db_.execute_batch(
      "CREATE TRIGGER refuse_item_modifier BEFORE UPDATE ON rest_master WHEN NEW.entity = 'item_modifier' "
      "BEGIN SELECT RAISE(ABORT, 'item modifier refused'); END;"
      "CREATE TRIGGER refuse_new_item_modifier BEFORE INSERT ON rest_master WHEN NEW.entity = 'item_modifier' "
      "BEGIN SELECT RAISE(ABORT, 'item modifier refused'); END;");

  // Taking the reference out fails, so disabling the group must be undone with it; otherwise the
  // item would still name a disabled group.
  EXPECT_EQ(save(R"({"sizes":[]})").error(),
            RestaurantError(ErrorCode::internal, "database error: item modifier refused"));
  EXPECT_EQ(record("modifier_group", "SIZE-X"), group);
  EXPECT_EQ(save(R"({"prices":{"default":"1"},"sizes":[["S","","1",1],["L","","2"]]})", "Y").error(),
            RestaurantError(ErrorCode::internal, "database error: item modifier refused"));
  // SIZE-Y was new in this save, so nothing of it may remain.
  EXPECT_EQ(record("modifier_group", "SIZE-Y"), "(none)");
  // A failed save must end its own transaction, or later writes on this connection would land
  // inside it.
  EXPECT_FALSE(db_.in_transaction());
}

}  // namespace
}  // namespace restaurant
