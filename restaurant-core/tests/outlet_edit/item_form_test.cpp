/*
 * Checks the form that load_item_form builds for one item, compared as the JSON text that
 * item_form_json gives. The fixture stores an item with two providers, two channel prices and a
 * size group, and the tests vary the base price and the pricing settings. Prices come from three
 * places: the base price row, channel prices matched by price list, and size deltas added to the
 * base price.
 */
#include "restaurant-core/src/outlet_edit/item_form.hpp"

#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/tests/support/outlet_edit_till.hpp"

namespace restaurant {
namespace {

class ItemFormTest : public ::testing::Test {
 protected:
  // The stored rate is a number in CP-1 and a text in CP-2, and both have to come out as prices.
  // Walk has no price list, so its price is null.
  ItemFormTest() {
    till.db.execute(
        "INSERT INTO item (item_code, item_name, item_name_ar, item_group, stock_uom, is_stock_item, disabled, "
        "updated_at) VALUES ('SOUP', 'Soup', 'شوربة', NULL, 'Bowl', 0, 1, 'x')");
    till.master("service_provider", R"({"name":"Rider","price_list":"Rider Prices","sort_order":1})");
    till.master("service_provider", R"({"name":"Walk","sort_order":2})");
    till.master("channel_price",
                R"({"name":"CP-1","price_list":"Rider Prices","item_code":"SOUP","price_list_rate":9.5})");
    till.master("channel_price", R"({"name":"CP-2","price_list":"Dine","item_code":"SOUP","price_list_rate":"4"})");
    till.master("item_modifier", R"({"name":"SOUP","modifier_groups":["SIZE-SOUP"]})");
    till.master("modifier_group", R"({"name":"SIZE-SOUP","options":[{"name":"Small","price_delta":"-1"},)"
                                  R"({"name":"Big","price_delta":"1","is_default":1}]})");
  }

  // The amount is in minor units: 5000 shows as 5.000 at three places. A row for another unit than
  // the item's Bowl does not count as its base price.
  void base_price(std::string_view name, std::string_view uom, std::int64_t minor) {
    till.db.execute(
        "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, disabled, updated_at) "
        "VALUES (?1, 'SOUP', ?2, ?3, 0, 'x')",
        name, uom, minor);
  }

  // A failed load gives its message instead of the JSON, so the comparison shows why it failed.
  std::string form(std::string_view user = "mona") {
    auto loaded = load_item_form(till.db, till.clock, "SOUP", user);
    return loaded ? pos::write_json(item_form_json(*loaded)) : loaded.error().message;
  }

  testing::OutletEditTill till;
};

TEST_F(ItemFormTest, ShowsTheStoredItemWithItsChannelPricesAndSizesAtTheCurrencysPlaces) {
  // Takeaway and delivery have no list here and show null. The sizes start from 5.000 with deltas
  // of -1 and 1, giving 4.000 and 6.000.
  till.set_outlet(R"({"pricing":{"default_price_list":"Standard","order_type_price_lists":{"dine_in":"Dine"}}})", 3);
  base_price("IP-1", "Bowl", 5000);
  EXPECT_EQ(form(),
            R"({"itemCode":"SOUP","itemName":"Soup","itemNameAr":"شوربة","itemGroup":"","uom":"Bowl",)"
            R"("itemTaxTemplate":null,"disabled":true,"prices":{"default":"5.000","dineIn":"4.000","takeaway":null,)"
            R"("delivery":null,"providers":{"Rider":"9.500","Walk":null}},"sizes":[)"
            R"({"name":"Small","nameAr":null,"price":"4.000","priceDelta":"-1.000","isDefault":false},)"
            R"({"name":"Big","nameAr":null,"price":"6.000","priceDelta":"1.000","isDefault":true}],)"
            R"("sizeGroup":"SIZE-SOUP","sharedPricesEditable":false})");
  EXPECT_THAT(form("sys"), ::testing::EndsWith(R"("sharedPricesEditable":true})"));
}

TEST_F(ItemFormTest, WithoutADefaultPriceOrPricingSettingsOnlyProvidersShowPrices) {
  // The row is for Plate while the item sells by Bowl, so there is no default price and hence no
  // sizes. Rider's price needs neither: its list is named in the provider's own record.
  base_price("IP-2", "Plate", 5000);
  EXPECT_THAT(form(), ::testing::HasSubstr(R"("prices":{"default":null,"dineIn":null,"takeaway":null,)"
                                           R"("delivery":null,"providers":{"Rider":"9.50","Walk":null}},)"
                                           R"("sizes":[],"sizeGroup":null)"));
  EXPECT_EQ(load_item_form(till.db, till.clock, "NONE", "mona").error(),
            RestaurantError(ErrorCode::not_found, "Item NONE not found"));
}

}  // namespace
}  // namespace restaurant
