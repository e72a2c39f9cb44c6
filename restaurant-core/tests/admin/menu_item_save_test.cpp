/*
 * Runs save_admin_item against a till database and checks what it leaves behind: the returned
 * code, the outbox row, the item row and the next_M_seq counter. Forms are built as JSON and pass
 * through read_admin_item_input, so reading and saving are tested together. GoogleTest builds the
 * fixture anew for each test, but the saves inside one test share a database, so counts and codes
 * there build on the earlier saves.
 */
#include "restaurant-core/src/admin/menu_item_save.hpp"

#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/tests/support/outlet_edit_till.hpp"

namespace restaurant {
namespace {

using testing::json;

constexpr std::string_view kTax = R"("item_tax_templates":[{"name":"Reduced","taxes":[]}])";

class MenuItemSave : public ::testing::Test {
 protected:
  // The groups form a nested set: Burgers (3 to 4) lies inside Food (2 to 5), Drinks (6 to 7)
  // beside it. The tests on allowed groups rely on these bounds, and on Nos being the one unit
  // known.
  MenuItemSave() {
    till.db.execute(
        "INSERT INTO item_group (name, parent_item_group, lft, rgt, name_ar, updated_at) VALUES "
        "('All Item Groups', NULL, 1, 10, NULL, 'x'), ('Food', 'All Item Groups', 2, 5, NULL, 'x'), "
        "('Burgers', 'Food', 3, 4, NULL, 'x'), ('Drinks', 'All Item Groups', 6, 7, NULL, 'x')");
    till.db.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x')");
  }

  // The form as the screen sends it, `more` members replacing the defaults.
  static AdminItemInput form(std::string_view more = "", std::string_view prices = R"({"default":"12.340"})") {
    // These defaults make a form that saves, so a case needs to name only the members it is about.
    pos::JsonValue text = json(R"({"itemName":"Burger","itemGroup":"Burgers","uom":"Nos"})");
    text.set("prices", json(prices));
    // The argument holds bare members without braces; the doubled braces in the format string put
    // them on, and an empty argument becomes an empty object that replaces nothing.
    const pos::JsonValue replaced = json(fmt::format("{{{}}}", more));
    for (const auto& [key, value] : replaced.members()) text.set(key, value);
    return read_admin_item_input(text).value();
  }

  // The user "mona" given here is the one expected later as approved_by in the payload.
  Result<std::string> save(const AdminItemInput& input) {
    return save_admin_item(till.db, till.registry, input, "mona", till.clock);
  }

  std::string refusal(const AdminItemInput& input) {
    const auto saved = save(input);
    // An unexpected success returns text no case expects, so the comparison fails and shows the
    // code that was saved.
    if (saved) return "saved " + *saved;
    EXPECT_EQ(saved.error().code, ErrorCode::validation) << saved.error().message;
    return saved.error().message;
  }

  testing::OutletEditTill till;
};

TEST_F(MenuItemSave, TheFirstProblemInTheFormsOrderIsReportedAndNothingIsKept) {
  // Several rows hold more than one problem to pin the order of the checks. The first has a blank
  // name, a blank group, a bad code and a bad price, and the name is reported. Providers are
  // checked in byte order of their names and not in the form's order: Alpha comes before Zed, but
  // Zed before alpha, since capitals sort first.
  const struct {
    std::string_view more, prices, expected;
  } cases[] = {
      {R"("itemName":"  ","itemGroup":" ","itemCode":"BAD CODE")", R"({"default":"x"})", "Enter the item's name"},
      {R"("itemGroup":" ","uom":"")", R"({})", "Choose the item group"},
      {R"("uom":" ")", R"({})", "Choose the unit"},
      {"", R"({"default":"12.345"})", "Default price: a price has at most 2 decimals"},
      {"", R"({"default":-1})", "Default price: a price is 0 or more"},
      {"", R"({"default":"abc"})", "Default price: abc is not a price"},
      {"", R"({"default":" ","providers":{"Zed":"x"}})", "Enter the default price"},
      {"", R"({"default":1,"providers":{"Zed":"x","Alpha":"y"}})", "Alpha: y is not a price"},
      {"", R"({"default":1,"providers":{"alpha":"x","Zed":"y"}})", "Zed: y is not a price"},
      {"", R"({"default":1,"providers":{"Zed":2},"dineIn":"1.001","delivery":"x"})",
       "Dine-in price: a price has at most 2 decimals"},
      {"", R"({"default":1,"delivery":"-0.5"})", "Delivery price: a price is 0 or more"},
      {R"("itemCode":"ITEM 001")", R"({"default":1})",
       "Item ITEM 001 cannot be changed from the till (its code); change it in ERPNext"},
      {R"("itemCode":"ITEM_001")", R"({"default":1})",
       "Item ITEM_001 cannot be changed from the till (its code); change it in ERPNext"},
      {R"("itemGroup":"Snacks")", R"({"default":1})", "Snacks is not an item group of this outlet"},
      {R"("uom":"Box")", R"({"default":1})", "Box is not a unit of this outlet"},
      {R"("itemTaxTemplate":"Reduced")", R"({"default":1})", "Reduced is not a tax template of this outlet"},
      {R"("sizes":[{"name":"Small","price":"1"},{"name":"Large","price":"2","isDefault":true}])", R"({"default":1})",
       "Update tovira_restaurant on ERPNext to add sizes from the till"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(refusal(form(c.more, c.prices)), c.expected);
  }
  // The cases share one database, so a single leftover row from any of them would show here. The
  // unset counter shows that a refused form without a code uses up no number.
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM item"), 0);
  EXPECT_EQ(till.meta("next_M_seq"), std::nullopt);
}

TEST_F(MenuItemSave, ASavedItemQueuesOneEditUnderItsCode) {
  // Blank optional texts are sent as null, while a price may come as text or as a number: "12.340"
  // keeps its last zero and 12.5 becomes "12.5".
  const auto saved = save(form(R"("itemNameAr":" ","itemTaxTemplate":"  ")", R"({"default":"12.340","dineIn":12.5})"));
  ASSERT_EQ(saved, "M-A7-1");
  // The counter holds the last number given out, not the next one.
  EXPECT_EQ(till.meta("next_M_seq"), "1");
  const auto rows = till.db.query<std::string, std::string, std::string, std::string>(
      "SELECT aggregate_type, operation, aggregate_local_id, payload_json FROM sync_outbox");
  ASSERT_EQ(rows.size(), 1u);
  const auto& [type, operation, local_id, payload_text] = rows[0];
  EXPECT_EQ(type, "Tovira Menu Item");
  EXPECT_EQ(operation, "upsert");
  EXPECT_EQ(local_id, "M-A7-1");
  const pos::JsonValue payload = json(payload_text);
  // A new item travels under local_id; no item_code member is sent for it.
  EXPECT_EQ(payload.find("item_code"), nullptr);
  EXPECT_EQ(pos::write_json(payload.member_or_null("prices")),
            R"({"default":"12.340","delivery":null,"dine_in":"12.5","providers":{},"takeaway":null})");
  EXPECT_TRUE(payload.member_or_null("item_name_ar").is_null());
  EXPECT_TRUE(payload.member_or_null("item_tax_template").is_null());
  EXPECT_EQ(payload.member_or_null("local_id").as_string(), "M-A7-1");
  EXPECT_EQ(payload.member_or_null("approved_by").as_string(), "mona");
  EXPECT_EQ(payload.member_or_null("disabled").as_int64(), 0);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM item WHERE item_code = 'M-A7-1' AND item_name = 'Burger'"), 1);

  // A second save of the same item is a second event.
  ASSERT_EQ(save(form(R"("itemCode":" M-A7-1 ")")), "M-A7-1");
  // The code was sent with blanks around it and still matched the stored item, so it is trimmed
  // before the lookup and no second code is made.
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sync_outbox"), 2);
}

TEST_F(MenuItemSave, NewCodesCountOnFromTheStoredCounter) {
  // The rows depend on their order. A stored 41 gives 42; a text that is no number counts as 0 and
  // gives 1; the last row stores nothing, so it goes on from that 1 and gives 2.
  const struct {
    std::optional<std::string_view> stored;
    std::string_view expected;
  } cases[] = {{"41", "M-A7-42"}, {"forty", "M-A7-1"}, {std::nullopt, "M-A7-2"}};
  for (const auto& c : cases) {
    if (c.stored) {
      ASSERT_TRUE(rest_meta_set(till.db, "next_M_seq", *c.stored));
    }
    EXPECT_EQ(save(form()), c.expected);
  }
  // A form that brings its own code leaves the counter alone, so it still stands at 2.
  EXPECT_EQ(save(form(R"("itemCode":"ITEM-001")")), "ITEM-001");
  EXPECT_EQ(till.meta("next_M_seq"), "2");
}

TEST_F(MenuItemSave, TheStoredFlagStaysUnlessTheFormSetsIt) {
  // The item starts out disabled. The first save says nothing about the flag and must send the
  // stored 1; the second sends false and must send 0.
  till.db.execute(
      "INSERT INTO item (item_code, item_name, item_group, stock_uom, is_stock_item, disabled, updated_at) VALUES "
      "('SOUP', 'Soup', 'Food', 'Nos', 0, 1, 'x')");
  ASSERT_TRUE(save(form(R"("itemCode":"SOUP")")));
  ASSERT_TRUE(save(form(R"("itemCode":"SOUP","disabled":false)")));
  // The cast lets the number be read as a string, and rowid order puts the two saves in the order
  // they were made.
  const auto flags = till.db.query<std::string>(
      "SELECT CAST(json_extract(payload_json, '$.disabled') AS TEXT) FROM sync_outbox ORDER BY rowid");
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(std::get<0>(flags[0]), "1");
  EXPECT_EQ(std::get<0>(flags[1]), "0");
}

TEST_F(MenuItemSave, TheOutletsMenuGroupsUnitsAndTaxTemplatesBoundTheForm) {
  till.set_outlet(R"({"schema_version":7})", 2, kTax);
  // The inner json() makes SQLite store an array; without it json_set would store the list as one
  // string. "Nowhere" is no group of this till and must not disturb the others.
  till.db.execute(
      "UPDATE profile_cache SET bootstrap_json = json_set(bootstrap_json, '$.profile.item_groups', "
      "json('[\"Food\",\"Nowhere\"]'))");
  // The form's group is Burgers, which is not listed itself but lies under the listed Food.
  EXPECT_TRUE(save(form(R"("itemTaxTemplate":"Reduced")")));
  EXPECT_EQ(refusal(form(R"("itemGroup":"Drinks")")),
            "Drinks is not one of the outlet's item groups: pick one of its menu groups");
  // Template names are compared with their case, so "reduced" does not match "Reduced".
  EXPECT_EQ(refusal(form(R"("itemTaxTemplate":"reduced")")), "reduced is not a tax template of this outlet");

  // Without a unit on the till, any unit goes.
  till.db.execute("DELETE FROM uom");
  EXPECT_TRUE(save(form(R"("uom":"Box")")));
}

TEST_F(MenuItemSave, SizesGoWithTheEditWhenTheServerTakesThem) {
  // The item_sizes feature is what lifts the refusal to take sizes that the first test expects.
  till.set_outlet(R"({"schema_version":7})", 2, R"("features":{"item_sizes":1})");
  ASSERT_TRUE(save(form(R"("sizes":[])")));
  // An empty list is sent as an empty array and not left out; json_extract gives an array back as
  // its JSON text.
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sync_outbox WHERE json_extract(payload_json, '$.sizes') = '[]'"), 1);
  // One size is below the lower limit of 2, while the pair saved next is just enough.
  EXPECT_EQ(refusal(form(R"("sizes":[{"name":"Large","price":"12.34","isDefault":true}])")),
            "An item with sizes has 2 to 6 sizes");
  ASSERT_TRUE(
      save(form(R"("sizes":[{"name":"Small","price":"10"},{"name":"Large","price":"12.34","isDefault":true}])")));
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sync_outbox WHERE json_array_length(payload_json, '$.sizes') = 2"), 1);
}

}  // namespace
}  // namespace restaurant
