/*
 * Checks the outlet administration commands from two sides: who may run them, and the exact order
 * of keys in what they answer. The first test calls them without a manager, so a refusal about the
 * PIN shows that the arguments were read. The second stores at least one record of each kind it
 * looks into, acts as a manager, and compares the keys found at a path in each answer through
 * keys_at.
 */
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/gateway/item_images.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/tests/support/hub_registry.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

// No manager is ever signed in here. The size_options case without defaultPrice and the blank
// itemCode are refused for their input, which shows that the arguments are looked at before the
// manager check.
TEST(AdminCommands, EachReadsItsArgumentsThenNeedsAManager) {
  ShellOnDisk shell;
  shell.disk.set_up_outlet();
  const Outcome needs_pin{true,
                          R"({"code":"permission","message":"A manager's PIN is needed to change outlet settings"})"};
  struct Case {
    const char* command;
    std::string_view body;
    Outcome expected;
  };
  const Case cases[] = {
      {"admin_data", "{}", needs_pin},
      {"admin_providers", "{}", needs_pin},
      {"admin_get_item", R"({"itemCode":"SOUP"})", needs_pin},
      {"admin_save_table", R"({"input":{"tableLabel":"Patio 1","floor":"F1","seats":4}})", needs_pin},
      {"admin_save_provider", R"({"input":{"providerName":"Rider Co"}})", needs_pin},
      {"admin_save_item",
       R"({"input":{"itemName":"Soup","itemGroup":"Soups","uom":"Bowl","prices":{"default":"2.5"}}})", needs_pin},
      {"size_options", R"({"sizes":[],"defaultPrice":"10"})", needs_pin},
      {"size_options", R"({"sizes":[]})", {true, R"("command size_options missing required key defaultPrice")"}},
      {"admin_item_image", R"({"itemCode":"SOUP"})", needs_pin},
      {"admin_save_item_image", R"({"input":{"itemCode":"SOUP","data":null}})", needs_pin},
      {"admin_save_item_image",
       R"({"input":{"itemCode":" "}})",
       {true, R"({"code":"validation","message":"Choose the item"})"}},
      // The list needs no manager.
      {"item_images", "{}", {false, "[]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(shell.call_json(c.command, c.body), c.expected) << c.command << " " << c.body;

  // Kept out of the table because its manager refusal has different words and is compared by its
  // beginning.
  const Outcome copy = shell.call_json("copy_hub_printers", "{}");
  EXPECT_TRUE(copy.failed);
  EXPECT_TRUE(copy.json.starts_with(R"({"code":"permission","message":"Only a manager can change this device's)"))
      << copy.json;
}

// The keys of the object at `path` ("/providers/0") of the answer, joined.
std::string keys_at(const pos::JsonValue& answer, std::string_view path) {
  // Points into the answer instead of copying it, so the answer must stay alive during the walk.
  const pos::JsonValue* at = &answer;
  // For "/providers/0" the first round drops the slash, takes "providers" and leaves "/0"; the
  // second takes "0" and leaves nothing. An empty path skips the loop and lists the keys of the
  // answer itself.
  while (!path.empty()) {
    path.remove_prefix(1);
    // Without another slash, find gives npos and substr takes the rest. The step is a copy, since
    // path moves on before it is used.
    const std::string step(path.substr(0, path.find('/')));
    path.remove_prefix(step.size());
    // Inside a list the step is read as an index from 0, so it has to be a number there; elsewhere
    // it is a key.
    at = at->is_array() ? &at->items().at(std::stoul(step)) : at->find(step);
    // A missing key comes back as text, so the comparison fails with the name of the step that was
    // not found.
    if (at == nullptr) return "no " + step;
  }
  std::string keys;
  // Joined in the order the object holds them, which is what lets one string comparison pin the
  // key order.
  for (const auto& [key, value] : at->members()) keys += (keys.empty() ? "" : ",") + key;
  return keys;
}

TEST(AdminCommands, RecordsAnswerInTheirOwnKeyOrder) {
  ShellOnDisk shell;
  shell.disk.set_up_outlet();
  // The manager has to be known to the approvals and also be the acting user, or the admin
  // commands would answer with the PIN refusal of the test above.
  shell.disk.stand_ins.approvals->add("mgr", "4321", "Mona Manager");
  shell.disk.stand_ins.acting_user->answer = "mgr";
  shell.disk.stand_ins.hub->role = pos::DeviceRole::terminal;
  shell.disk.on_database([](pos::Connection& db) {
    // The shell's own fixed time, so the records are stamped with the moment the shell believes it
    // is.
    const pos::Instant now = ShellOnDisk::kShellTime;
    db.execute(
        "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-', "
        "device_short = 'T1' WHERE id = 1");
    // The floor comes before the section because the section names F1 as its floor, and
    // "/floors/0/sections/0" is read further down.
    for (const auto& [entity, record] : {
             std::pair{"restaurant_floor", R"({"name":"F1","floor_name":"Ground"})"},
             std::pair{"restaurant_section", R"({"name":"S1","section_name":"Patio","floor":"F1"})"},
             std::pair{"service_provider", R"({"name":"Rider","price_list":"Rider Prices","shared":1})"},
         }) {
      // Throwing ends the test at the record that failed and gives its entity as the message; a
      // later missing path would be harder to trace.
      if (!restaurant::upsert_master_record(db, entity, *pos::parse_json(record), now))
        throw std::runtime_error(entity);
    }
    // lft and rgt nest the groups: Soups, 2 to 3, lies inside All Item Groups, 1 to 4.
    db.execute(
        "INSERT INTO item_group (name, parent_item_group, lft, rgt, name_ar, updated_at) VALUES "
        "('All Item Groups', NULL, 1, 4, NULL, 'x'), ('Soups', 'All Item Groups', 2, 3, NULL, 'x')");
    db.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Bowl', 1, 'x')");
    // Refers to the Soups group and the Bowl unit inserted just above.
    db.execute(
        "INSERT INTO item (item_code, item_name, item_group, stock_uom, is_stock_item, disabled, updated_at) "
        "VALUES ('SOUP', 'Soup', 'Soups', 'Bowl', 0, 0, 'x')");
    db.execute(
        "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES ('mgr', 'M', 1, '[]', 'x')");
    // A PNG's signature is picture enough.
    if (!restaurant::apply_item_image_record(
            db, *pos::parse_json(R"({"item_code":"SOUP","version":"1","thumbnail":"iVBORw0KGgo="})"), now)) {
      throw std::runtime_error("picture");
    }
    // Saved under the device till-2, so that order_owners has an entry to list under "elsewhere".
    restaurant::testing::save_device_order(db, "o1", "till-2", "open", now);
  });

  // One row per object to look at: the command is called, the path leads to the object, and `keys`
  // is its full key list. A path ending in 0 needs at least one stored record, so removing a
  // record from the setup breaks the rows that read it.
  const struct {
    const char* command;
    const char* body;
    std::string_view path;
    std::string_view keys;
  } cases[] = {
      {"admin_data", "{}", "",
       "floors,itemGroups,uoms,defaultUom,taxTemplates,priceLists,providers,currency,currencyPrecision"},
      {"admin_data", "{}", "/floors/0", "name,floorName,sections"},
      {"admin_data", "{}", "/floors/0/sections/0", "name,sectionName"},
      {"admin_data", "{}", "/itemGroups/0", "name,itemGroupNameAr"},
      {"admin_data", "{}", "/uoms/0", "name,wholeNumber"},
      {"admin_data", "{}", "/priceLists", "default,dineIn,takeaway,delivery"},
      {"admin_data", "{}", "/providers/0", "name,providerName,providerNameAr,priceList,enabled,sortOrder,shared"},
      {"admin_get_item", R"({"itemCode":"SOUP"})", "",
       "itemCode,itemName,itemNameAr,itemGroup,uom,itemTaxTemplate,disabled,prices,sizes,sizeGroup,"
       "sharedPricesEditable"},
      {"admin_get_item", R"({"itemCode":"SOUP"})", "/prices", "default,dineIn,takeaway,delivery,providers"},
      {"admin_providers", "{}", "/0",
       "name,providerName,providerNameAr,priceList,enabled,sortOrder,commissionPercent,commissionType,"
       "commissionAmount,pending"},
      {"item_images", "{}", "/0", "itemCode,version,dataUrl,kind"},
      {"order_owners", "{}", "", "cutOff,elsewhere"},
      {"order_owners", "{}", "/elsewhere/0", "localId,table,deviceId,name"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = shell.call_json(c.command, c.body);
    // Stops at the first refusal, because the refusal's own keys would otherwise be compared with
    // the expected ones.
    ASSERT_FALSE(outcome.failed) << c.command << ": " << outcome.json;
    const auto answer = pos::parse_json(outcome.json);
    ASSERT_TRUE(answer) << outcome.json;
    EXPECT_EQ(keys_at(*answer, c.path), c.keys) << c.command << " " << c.path << ": " << outcome.json;
  }
}

}  // namespace
}  // namespace tovira
