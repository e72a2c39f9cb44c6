#include <string_view>

#include <gtest/gtest.h>

#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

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

  const Outcome copy = shell.call_json("copy_hub_printers", "{}");
  EXPECT_TRUE(copy.failed);
  EXPECT_TRUE(copy.json.starts_with(R"({"code":"permission","message":"Only a manager can change this device's)"))
      << copy.json;
}

}  // namespace
}  // namespace tovira
