/*
 * Seeds a till database with floors, sections, item groups and units, runs the admin data job over
 * it and compares the JSON written from the result. The fixture's rows are chosen so that each odd
 * one must be dropped, renamed or reordered, and each test adds its own providers, settings or
 * items before calling data(). The last test stands apart with its own till and looks up a single
 * provider by text.
 */
#include "restaurant-core/src/outlet_edit/admin_data.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/bills/service_providers.hpp"
#include "restaurant-core/tests/support/outlet_edit_till.hpp"

namespace restaurant {
namespace {

class AdminDataTest : public ::testing::Test {
 protected:
  AdminDataTest() {
    till.master("restaurant_floor", R"({"name":"Ground","floor_name":"Ground floor"})");
    // The numeric name comes out as "" in the expected JSON, and the text "1" in disabled does not
    // hide the floor, while the number 1 hides "Old" below.
    testing::put_master(till.db, "restaurant_floor", "3", R"({"name":3,"floor_name":"Roof","disabled":"1"})");
    till.master("restaurant_floor", R"({"name":"Old","disabled":1})");
    till.master("restaurant_section", R"({"name":"Patio","section_name":"Patio","floor":"Ground"})");
    // Floors match by JSON type as well as value: the number 3 puts "Top" under Roof, while "Text
    // three" with "3" appears under no floor.
    till.master("restaurant_section", R"({"name":"Top","floor":3})");
    till.master("restaurant_section", R"({"name":"Text three","floor":"3"})");
    till.master("restaurant_section", R"({"name":"Closed","floor":"Ground","disabled":1})");
    // lft and rgt nest the groups: Soups (3, 4) lies inside Food (2, 5), and Drinks (6, 7) lies
    // outside it.
    till.db.execute(
        "INSERT INTO item_group (name, parent_item_group, lft, rgt, name_ar, updated_at) VALUES "
        "('All Item Groups', NULL, 1, 10, NULL, 'x'), ('Food', 'All Item Groups', 2, 5, 'طعام', 'x'), "
        "('Soups', 'Food', 3, 4, NULL, 'x'), ('Drinks', 'All Item Groups', 6, 7, NULL, 'x')");
    till.db.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x'), ('Kg', 0, 'x')");
  }

  std::string data() { return pos::write_json(admin_data_json(admin_data_job(till.db, till.clock).value())); }

  testing::OutletEditTill till;
};

TEST_F(AdminDataTest, GathersTheOutletsChoicesForTheForms) {
  till.master("service_provider", R"({"name":"Rider","price_list":"Rider Prices","shared":1})");
  // Item groups follow lft, so Drinks comes last, and the root is left out; units are sorted by
  // name. With no items in the table the default unit is Nos. The provider has no provider_name,
  // so its record name fills in.
  EXPECT_EQ(data(),
            R"({"floors":[{"name":"","floorName":"Roof","sections":[{"name":"Top","sectionName":""}]},)"
            R"({"name":"Ground","floorName":"Ground floor","sections":[{"name":"Patio","sectionName":"Patio"}]}],)"
            R"("itemGroups":[{"name":"Food","itemGroupNameAr":"طعام"},{"name":"Soups","itemGroupNameAr":null},)"
            R"({"name":"Drinks","itemGroupNameAr":null}],)"
            R"("uoms":[{"name":"Kg","wholeNumber":false},{"name":"Nos","wholeNumber":true}],"defaultUom":"Nos",)"
            R"("taxTemplates":[],"priceLists":{"default":"","dineIn":null,"takeaway":null,"delivery":null},)"
            R"("providers":[{"name":"Rider","providerName":"Rider","providerNameAr":null,"priceList":"Rider Prices",)"
            R"("enabled":true,"sortOrder":0,"shared":true}],"currency":"JOD","currencyPrecision":2})");
}

TEST_F(AdminDataTest, TheProfilesMenuGroupsKeepTheirSubtreesAndTheMostUsedUnitLeads) {
  till.set_outlet(R"({"pricing":{"default_price_list":"Std","order_type_price_lists":{"delivery":"Del"}}})", 9, "");
  // The inner json() makes SQLite store a real array; without it json_set would store the list as
  // one string.
  till.db.execute(
      "UPDATE profile_cache SET bootstrap_json = json_set(bootstrap_json, '$.profile.item_groups', "
      "json('[{\"item_group\":\"Food\"},\"Nowhere\"]'))");
  // Two items use Kg and one uses Nos, so Kg becomes the default; all three are non-stock items,
  // and they still count.
  till.db.execute(
      "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, disabled, updated_at) VALUES "
      "('A', 'A', 'Kg', 0, 0, 'x'), ('B', 'B', 'Kg', 0, 0, 'x'), ('C', 'C', 'Nos', 0, 0, 'x')");
  const std::string text = data();
  // Food brings in its child Soups, Drinks is left out, and the unknown "Nowhere" adds nothing.
  EXPECT_THAT(
      text, ::testing::HasSubstr(
                R"("itemGroups":[{"name":"Food","itemGroupNameAr":"طعام"},{"name":"Soups","itemGroupNameAr":null}],)"));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("defaultUom":"Kg")"));
  EXPECT_THAT(text,
              ::testing::HasSubstr(R"("priceLists":{"default":"Std","dineIn":null,"takeaway":null,"delivery":"Del"})"));
  // The 9 passed to set_outlet comes out as 6.
  EXPECT_THAT(text, ::testing::EndsWith(R"("currencyPrecision":6})"));
}

TEST(FindServiceProvider, GivesTheRecordsNamesElseTheTextItself) {
  testing::OutletEditTill till;
  till.master("service_provider", R"({"name":"RIDER","provider_name":"Rider Co","provider_name_ar":"رايدر"})");
  // The padded text still finds the record, so surrounding spaces are ignored.
  EXPECT_EQ(find_service_provider(till.db, " RIDER ").value(), (ProviderNames{"Rider Co", "رايدر"}));
  // A name without a record is no error: the text serves as the name, with no Arabic one. Blank or
  // absent text gives no provider at all.
  EXPECT_EQ(find_service_provider(till.db, "Walk-in").value(), (ProviderNames{"Walk-in", std::nullopt}));
  EXPECT_EQ(find_service_provider(till.db, " ").value(), std::nullopt);
  EXPECT_EQ(find_service_provider(till.db, std::nullopt).value(), std::nullopt);
}

}  // namespace
}  // namespace restaurant
