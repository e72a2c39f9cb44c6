/*
 * Checks how an edit of a menu item lands in the till's tables. The fixture's edit() hands a JSON
 * payload to upsert_outlet_item, which writes the item, its units, its base price and its channel
 * price records, and the tests read those back. Related rules are tested apart: which base price
 * row counts, which codes can be edited and which price list a selling channel uses.
 */
#include "restaurant-core/src/outlet_edit/menu_item_edit.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/tests/support/outlet_edit_till.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::json;

// Three kinds of order type list: dine-in has its own, takeaway shares the default list, and
// delivery's is blank, which counts as none.
constexpr std::string_view kPricing =
    R"({"schema_version":7,"pricing":{"default_price_list":"Standard","order_type_price_lists":)"
    R"({"dine_in":"Dine Prices","takeaway":"Standard","delivery":" "}}})";

class MenuItemEdit : public ::testing::Test {
 protected:
  MenuItemEdit() {
    till.set_outlet(kPricing);
    till.master("service_provider", R"({"name":"Rider Co","price_list":"Rider Prices","sort_order":1})");
    till.master("service_provider", R"({"name":"Rider-2","price_list":"","sort_order":2})");
  }

  // Takes the profile and the channel price sources from the database on each call, so the edit
  // works from what the test has stored by then. The settings passed in are the same text that the
  // fixture stores; the two have to stay equal.
  Result<void> edit(std::string_view payload) {
    const auto profile = pos::Bootstrap::load_cached(till.db).value();
    return upsert_outlet_item(till.db, *profile, json(kPricing), json(payload), testing::edit_time(),
                              load_channel_price_sources(till.db).value());
  }

  void stored_item(std::string_view code, std::string_view uom) {
    till.db.execute(
        "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, disabled, updated_at) "
        "VALUES (?1, 'Old', ?2, 1, 0, 'x')",
        code, uom);
  }

  // Sorted by unit, because ElementsAre compares in order and SQL promises none without ORDER BY.
  std::vector<std::tuple<std::string, std::string>> conversions(std::string_view code) {
    return till.db.query<std::string, std::string>(
        "SELECT uom, conversion_factor FROM item_uom WHERE item_code = ?1 ORDER BY uom", code);
  }

  std::vector<std::tuple<std::string, std::int64_t>> prices(std::string_view code) {
    return till.db.query<std::string, std::int64_t>(
        "SELECT name, price_list_rate_minor FROM item_price WHERE item_code = ?1 ORDER BY name", code);
  }

  std::vector<std::string> channel_price_names() {
    std::vector<std::string> names;
    const auto records = load_master_records(till.db, "channel_price").value();
    for (const auto& record : records) {
      names.push_back(record.find("name")->as_string());
    }
    return names;
  }

  testing::OutletEditTill till;
};

TEST_F(MenuItemEdit, ANewItemSellsAtOnceWithOneUnitItsLocalPriceAndAPendingMarker) {
  ASSERT_TRUE(edit(R"({"local_id":"M-A7-1","item_name":" Burger ","item_group":"Mains","uom":"Nos",)"
                   R"("disabled":"1","prices":{"default":" 5.50 "}})"));
  // In SQL, joining text with a NULL gives NULL, so this also shows that none of the five columns
  // is NULL.
  const auto item = std::get<0>(*till.db.query_row<std::string>(
      "SELECT item_name || '|' || item_group || '|' || stock_uom || '|' || is_stock_item || '|' || disabled "
      "FROM item WHERE item_code = 'M-A7-1'"));
  EXPECT_EQ(item, "Burger|Mains|Nos|0|1");
  EXPECT_THAT(conversions("M-A7-1"), ElementsAre(std::tuple{"Nos", "1"}));
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM item_barcode WHERE item_code = 'M-A7-1'"), 0);
  // 5.50 is kept as 550 minor units, and the row's name is built from the item's code.
  EXPECT_THAT(prices("M-A7-1"), ElementsAre(std::tuple{"LOCAL-M-A7-1-default", 550}));
  EXPECT_EQ(till.meta("provisional:M-A7-1"), "pending");
}

TEST_F(MenuItemEdit, TheBackOfficesPriceRowWinsAndAChangedUnitDropsTheOldOne) {
  stored_item("SOUP", "plate");
  till.db.execute(
      "INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ('SOUP', 'plate', '1'), "
      "('SOUP', 'box', '6'), ('SOUP', 'piece', '2')");
  till.db.execute("INSERT INTO item_barcode (barcode, item_code, uom) VALUES ('629100', 'SOUP', NULL)");
  till.db.execute(
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, disabled, updated_at) VALUES "
      "('LOCAL-SOUP-default', 'SOUP', 'piece', 100, 0, 'x'), ('IP-0009', 'SOUP', 'piece', 200, 0, 'x')");
  ASSERT_TRUE(edit(R"({"local_id":"SOUP","uom":"piece","prices":{"default":12.5}})"));
  // The new stock unit gets factor 1 in place of 2, the old stock unit plate is gone, and box
  // stays as it was.
  EXPECT_THAT(conversions("SOUP"), ElementsAre(std::tuple{"box", "6"}, std::tuple{"piece", "1"}));
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM item_barcode WHERE item_code = 'SOUP'"), 1);
  // The edit's 12.5 goes to IP-0009 as 1250; the LOCAL row is neither updated nor deleted.
  EXPECT_THAT(prices("SOUP"), ElementsAre(std::tuple{"IP-0009", 1250}, std::tuple{"LOCAL-SOUP-default", 100}));
}

// The form shows the row a save writes: the unit's before one of no unit,
// the back office's before the till's, then by name.
TEST_F(MenuItemEdit, OneRulePicksTheBasePriceRow) {
  // First case: the unit's row wins even though the row without a unit is the back office's.
  // Second: IP-1 and IP-2 beat the till's row, and IP-1 comes first by name. Third: a disabled
  // row, a row with a start date and a row for another unit are not candidates, so nothing is
  // found.
  const struct {
    std::string_view rows;
    std::optional<BasePriceRow> expected;
  } cases[] = {
      {"('IP-1', NULL, 100, 0, NULL), ('LOCAL-SOUP-default', 'plate', 200, 0, NULL)",
       BasePriceRow{"LOCAL-SOUP-default", 200}},
      {"('LOCAL-SOUP-default', 'plate', 200, 0, NULL), ('IP-2', 'plate', 300, 0, NULL), ('IP-1', 'plate', 400, 0, "
       "NULL)",
       BasePriceRow{"IP-1", 400}},
      {"('IP-1', 'plate', 100, 1, NULL), ('IP-2', 'plate', 200, 0, '2026-01-01'), ('IP-3', 'box', 300, 0, NULL)",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Clears the previous case's rows, which would otherwise compete in the choice.
    till.db.execute("DELETE FROM item_price");
    // SQLite names the columns of a bare VALUES list column1, column2 and so on, which lets the
    // select add the item code and updated_at that the cases leave out.
    till.db.execute(
        fmt::format("INSERT INTO item_price (name, uom, price_list_rate_minor, disabled, valid_from, "
                    "item_code, updated_at) SELECT column1, column2, column3, column4, column5, 'SOUP', "
                    "'x' FROM (VALUES {})",
                    c.rows));
    EXPECT_EQ(find_base_price_row(till.db, "SOUP", "plate").value(), c.expected) << c.rows;
  }
}

TEST_F(MenuItemEdit, ChannelPricesFollowTheEditAndProvidersItDoesNotNameKeepTheirs) {
  till.master("channel_price", R"({"name":"CP-1","price_list":"Dine Prices","item_code":"SOUP","price_list_rate":4})");
  till.master("channel_price", R"({"name":"CP-2","price_list":"Rider Prices","item_code":"SOUP","price_list_rate":6})");
  // The start date sets this record apart from CP-1, which has the same list and item: the edits
  // below leave it alone.
  till.master("channel_price", R"({"name":"CP-3","price_list":"Dine Prices","item_code":"SOUP",)"
                               R"("valid_from":"2026-01-01","price_list_rate":3})");

  // No dine-in price: the undated dine-in price goes; the dated one and the
  // provider's stay.
  ASSERT_TRUE(edit(R"({"local_id":"SOUP","uom":"Nos","prices":{"default":"5","providers":{}}})"));
  EXPECT_THAT(channel_price_names(), ElementsAre("CP-2", "CP-3"));

  // The takeaway list is the default list: the base price serves it.
  ASSERT_TRUE(edit(R"({"local_id":"SOUP","uom":"Nos","prices":{"dine_in":" 9.5 ","takeaway":"7",)"
                   R"("providers":{"Rider Co":null,"Rider-2":"3"}}})"));
  // Rider Co is named with null, so CP-2 goes, unlike above, where the payload did not name it.
  // Rider-2 has no list, so its price of 3 makes no record. The dated CP-3 does not take the
  // dine-in price; a new record does.
  EXPECT_THAT(channel_price_names(), ElementsAre("CP-3", "LOCAL-SOUP-Dine Prices"));
  const auto made = till.record("channel_price", "LOCAL-SOUP-Dine Prices");
  ASSERT_TRUE(made.has_value());
  // The price is kept as trimmed text, not padded to 9.50, and the record has no dates, so a later
  // edit of the dine-in price can find it.
  EXPECT_EQ(pos::write_json(*made),
            R"({"name":"LOCAL-SOUP-Dine Prices","price_list":"Dine Prices","item_code":"SOUP","currency":"JOD",)"
            R"("valid_from":null,"valid_upto":null,"uom":"Nos","price_list_rate":"9.5"})");

  // An edited price replaces the record it finds, under its name.
  ASSERT_TRUE(edit(R"({"local_id":"SOUP","uom":"Nos","prices":{"dine_in":"8"}})"));
  EXPECT_EQ(till.record("channel_price", "LOCAL-SOUP-Dine Prices")->find("price_list_rate")->as_string(), "8");
}

TEST_F(MenuItemEdit, RefusesAnEditWithoutCodeOrWithABasePriceThatIsNoNumber) {
  EXPECT_EQ(edit(R"({"item_name":"X"})").error(), RestaurantError(ErrorCode::validation, "local_id is required"));
  // An unreadable base price refuses the edit; it is not taken as no price.
  EXPECT_EQ(edit(R"({"local_id":"X","prices":{"default":"five"}})").error(),
            RestaurantError(ErrorCode::validation, "price"));
}

TEST(EditableCode, LettersDigitsAndHyphensUpTo64Bytes) {
  EXPECT_TRUE(is_editable_code("M-A7-12"));
  EXPECT_TRUE(is_editable_code(std::string(64, 'a')));
  // 65 letters are one byte too many; the others fail for being empty or for a space, a non-ASCII
  // letter and an underscore.
  for (const std::string& code :
       {std::string(), std::string(65, 'a'), std::string("Rider Co"), std::string("caf\xc3\xa9"), std::string("A_1")}) {
    EXPECT_FALSE(is_editable_code(code)) << code;
  }
}

TEST(PriceChannels, OrderTypesThenProvidersWithTheirLists) {
  const auto pricing = parse_pricing_settings(json(kPricing), "Standard");
  std::vector<ServiceProvider> providers(2);
  providers[0].name = "Rider Co";
  providers[0].price_list = "Rider Prices";
  providers[1].name = "Walk";
  // Order types come first, then the providers as given, under the prefix "providers.". Delivery's
  // blank list and Walk's missing one leave the channel in place without a list.
  EXPECT_THAT(price_channels(pricing, providers),
              ElementsAre(PriceChannel{"dine_in", "Dine Prices"}, PriceChannel{"takeaway", "Standard"},
                          PriceChannel{"delivery", std::nullopt}, PriceChannel{"providers.Rider Co", "Rider Prices"},
                          PriceChannel{"providers.Walk", std::nullopt}));
  EXPECT_THAT(price_channels(std::nullopt, {}),
              ElementsAre(PriceChannel{"dine_in", std::nullopt}, PriceChannel{"takeaway", std::nullopt},
                          PriceChannel{"delivery", std::nullopt}));
}

}  // namespace
}  // namespace restaurant
