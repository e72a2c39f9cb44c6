/*
 * Runs the item catalog and staff loaders against a database in a temporary folder. The fixture's
 * helpers insert raw rows, the loaders turn them into entries, and the tests compare those entries
 * either field by field or as written JSON, where key order and nulls count too. The last two
 * tests build a staff entry and item group JSON straight from values and need no database.
 */
#include "restaurant-core/src/gateway/item_catalog.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/cashier_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;

// Sets just the currency and its precision. The currency matches the 'SAR' that price() writes,
// and the precision decides where the decimal point goes in a rate.
pos::Bootstrap profile_at(std::int64_t precision) {
  pos::Bootstrap profile;
  profile.profile.currency = "SAR";
  profile.profile.currency_precision = precision;
  return profile;
}

class ItemCatalog : public ::testing::Test {
 protected:
  // A group of std::nullopt is stored as NULL, which the catalog gives back as an empty text. The
  // Arabic name and the tax template are stored as NULL for each item.
  void item(const char* code, const char* name, std::optional<const char*> group, std::int64_t disabled = 0,
            const char* uom = "Nos") {
    db_.execute(
        "INSERT INTO item (item_code, item_name, item_name_ar, item_group, stock_uom, disabled, item_tax_template, "
        "updated_at) VALUES (?1, ?2, NULL, ?3, ?4, ?5, NULL, 'x')",
        code, name, group, uom, disabled);
  }
  // The amount is in minor units, so its meaning depends on the profile: 1500 reads "1.500" at
  // precision 3 and "0.001500" at precision 6.
  void price(const char* name, const char* code, std::int64_t minor) {
    db_.execute(
        "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) "
        "VALUES (?1, ?2, NULL, ?3, 'SAR', 'x')",
        name, code, minor);
  }
  void barcode(const char* code, const char* barcode) {
    db_.execute("INSERT INTO item_barcode (barcode, item_code) VALUES (?1, ?2)", barcode, code);
  }
  // Writes the record as it looks once stored, with a file name and a version. No picture file is
  // created, and the catalog test still expects the version.
  void image(const char* name, std::int64_t sort_order, const char* record_json) {
    db_.execute(
        "INSERT INTO rest_master (entity, name, record_json, sort_order, updated_at) "
        "VALUES ('item_image', ?1, ?2, ?3, 'x')",
        name, record_json, sort_order);
  }
  void cashier(const char* user, const char* full_name, std::int64_t enabled, std::optional<std::string> pin_hash,
               const char* roles_json) {
    db_.execute(
        "INSERT INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'x')",
        user, full_name, enabled, pin_hash, roles_json);
  }

  // Loads the catalog and gives each entry as JSON text. A failed load is reported by the EXPECT
  // and then counts as an empty list, so the loop never reads the value of an error.
  std::vector<std::string> catalog(std::int64_t precision) {
    auto entries = load_item_catalog(db_, profile_at(precision), "2026-12-26");
    EXPECT_TRUE(entries) << entries.error().message;
    std::vector<std::string> texts;
    for (const auto& entry : entries.value_or(std::vector<ItemCatalogEntry>{})) {
      texts.push_back(pos::write_json(item_catalog_entry_json(entry)));
    }
    return texts;
  }

  // Declared before the connection because the database file lies in this folder. Members are
  // destroyed in reverse order, so the connection goes before the folder does.
  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
};

// "apple juice" has to come before "Bread", while a plain byte order would put the capital B
// first. Cake is disabled and left out.
TEST_F(ItemCatalog, ListsEnabledItemsByNameWithoutCasePricedWithFirstBarcodeAndPicture) {
  item("B-1", "Bread", "Bakery");
  item("A-1", "apple juice", std::nullopt);
  item("C-1", "Cake", "Bakery", 1);
  db_.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x')");
  price("P1", "A-1", 1500);
  // The larger code is inserted first on purpose: the catalog must give "7001", so "first" means
  // lowest, not earliest inserted.
  barcode("A-1", "7002");
  barcode("A-1", "7001");
  image("IMG-1", 0, R"({"item_code":"A-1","file":"a.png","version":"4"})");
  EXPECT_EQ(catalog(3),
            (std::vector<std::string>{
                R"({"itemCode":"A-1","itemName":"apple juice","itemNameAr":null,"itemGroup":"","uom":"Nos",)"
                R"("uomWholeNumber":true,"rate":"1.500","itemTaxTemplate":null,"code":"7001",)"
                R"("soldOut":false,"imageVersion":"4"})",
                R"({"itemCode":"B-1","itemName":"Bread","itemNameAr":null,"itemGroup":"Bakery","uom":"Nos",)"
                R"("uomWholeNumber":true,"rate":null,"itemTaxTemplate":null,"code":null,"soldOut":false,)"
                R"("imageVersion":null})",
            }));
}

TEST_F(ItemCatalog, PrecisionIsHeldToSixDecimals) {
  item("A-1", "Apple", std::nullopt, 0, "Kg");
  price("P1", "A-1", 1500);
  // Asks for nine decimals and gets six: 1500 / 1,000,000 = 0.001500. With nine the rate would
  // read 0.000001500.
  const auto entries = load_item_catalog(db_, profile_at(9), "2026-12-26");
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].rate, "0.001500");
  EXPECT_FALSE((*entries)[0].uom_whole_number);  // a unit missing from the table
}

TEST_F(ItemCatalog, AFailingReadFailsTheWholeCatalog) {
  item("A-1", "Apple", std::nullopt);
  // The item row can still be read; just the barcode lookup is broken. The result must be the
  // error, not an entry that looks as if the item had no barcode.
  db_.execute("DROP TABLE item_barcode");
  const auto entries = load_item_catalog(db_, profile_at(2), "2026-12-26");
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().code, ErrorCode::internal);
  EXPECT_EQ(entries.error().message, "database error: no such table: item_barcode");
}

TEST_F(ItemCatalog, StaffHavePinsOnlyWithAUsableHashAndTheirRestaurantRole) {
  // Holds two restaurant roles, and captain outranks kitchen whatever their order in the list. The
  // empty full name is replaced by the user.
  cashier("zed", "", 1, pos::testing::kPin, R"(["Restaurant Kitchen","Restaurant Captain"])");
  // A hash that is present but malformed counts as no PIN, just like the missing one of bob.
  // System Manager maps to the manager role.
  cashier("amy", "amy Adams", 1, "pbkdf2_sha256$broken", R"(["System Manager"])");
  cashier("bob", "Bob", 1, std::nullopt, R"(["Restaurant Kitchen"])");
  cashier("cat", "Cat", 0, pos::testing::kPin, "[]");
  // No restaurant role at all still gives a staff entry, with the role cashier.
  cashier("dan", "Dan", 1, pos::testing::kPin, R"(["Accounts User"])");
  const auto staff = load_staff_entries(db_);
  ASSERT_TRUE(staff) << staff.error().message;
  std::vector<std::string> texts;
  for (const StaffEntry& entry : *staff) {
    texts.push_back(entry.user + " " + entry.full_name + " " + entry.role + (entry.has_pin ? " pin" : " -"));
  }
  // cat is disabled and absent. zed comes last, although sorting by the stored full name would put
  // its empty text first.
  EXPECT_EQ(texts, (std::vector<std::string>{"zed zed captain pin", "amy amy Adams manager -", "bob Bob kitchen -",
                                             "dan Dan cashier pin"}));
  ASSERT_FALSE(staff->empty());
  EXPECT_EQ(staff->front().roles, (std::vector<std::string>{"Restaurant Kitchen", "Restaurant Captain"}));
  EXPECT_EQ(staff->front().full_name_ar, std::nullopt);
}

TEST_F(ItemCatalog, OneStaffEntryIsTheListsEntryOfThatUser) {
  cashier("zed", "", 1, pos::testing::kPin, R"(["Restaurant Kitchen","Restaurant Captain"])");
  cashier("amy", "amy Adams", 1, "pbkdf2_sha256$broken", R"(["System Manager"])");
  cashier("cat", "Cat", 0, pos::testing::kPin, "[]");
  // Enabled must be exactly 1: a 2 leaves the user out of the list as well as out of the single
  // lookup below.
  cashier("two", "Tess", 2, pos::testing::kPin, "[]");
  const auto staff = load_staff_entries(db_);
  ASSERT_TRUE(staff) << staff.error().message;
  ASSERT_EQ(staff->size(), 2u);
  // Compares whole entries, so the single lookup must apply the same name, role and PIN rules as
  // the list.
  for (const StaffEntry& listed : *staff) EXPECT_EQ(load_staff_entry(db_, listed.user), listed) << listed.user;
  // The lookup refuses what the list leaves out, and "ZED" shows that the user is matched with its
  // exact case.
  for (const std::string_view user : {"cat", "two", "ZED", "nobody"}) {
    EXPECT_EQ(load_staff_entry(db_, user), std::nullopt) << user;
  }
}

TEST(RestaurantStaffEntry, AUserMissingFromTheRoleMapIsACashierWithoutRoles) {
  // The role map knows just amy, so eve gets an empty role list and falls back to cashier. A full
  // name of blanks counts as missing and becomes the user.
  const StaffEntry entry = restaurant_staff_entry("eve", " ", true, {{"amy", {"Restaurant Manager"}}});
  EXPECT_EQ(entry, (StaffEntry{"eve", "eve", std::nullopt, {}, "cashier", true}));
}

TEST(ItemGroupJson, WritesAbsentParentAndArabicNameAsNull) {
  EXPECT_EQ(pos::write_json(item_group_json({"All", std::nullopt, 1, 6, std::nullopt})),
            R"({"name":"All","itemGroupNameAr":null,"parentItemGroup":null,"lft":1,"rgt":6})");
  EXPECT_EQ(pos::write_json(item_group_json({"Bakery", "All", 2, 5, "مخبز"})),
            R"({"name":"Bakery","itemGroupNameAr":"مخبز","parentItemGroup":"All","lft":2,"rgt":5})");
}

}  // namespace
}  // namespace restaurant
