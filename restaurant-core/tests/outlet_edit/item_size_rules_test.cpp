/*
 * Checks an item's sizes in both directions: check_item_sizes turns entered sizes into the
 * payload's sizes or refuses them, and load_item_sizes turns a stored size group into prices to
 * show. Entered sizes carry full prices, while stored options carry deltas from the default price,
 * so 6.00 with a default of 10.00 corresponds to a delta of -4. The text sum of two prices,
 * add_price_texts, is tested between them.
 */
#include "restaurant-core/src/outlet_edit/item_size_rules.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/tests/support/outlet_edit_till.hpp"

namespace restaurant {
namespace {

using testing::json;

SizeInput size(std::string name, std::string price, bool is_default = false) {
  return {.name = std::move(name), .name_ar = std::nullopt, .price = std::move(price), .is_default = is_default};
}

// Gives either the payload's JSON or the refusal's message, at two places. The default price is
// pasted into JSON text unescaped, so it must not hold quotes or backslashes.
std::string checked(const std::vector<SizeInput>& sizes, std::string_view default_price,
                    const std::vector<std::string>& channels = {}) {
  const pos::JsonValue prices = json(fmt::format(R"({{"default":"{}"}})", default_price));
  auto result = check_item_sizes(sizes, &prices, channels, 2);
  return result ? pos::write_json(*result) : result.error().message;
}

TEST(CheckItemSizes, RefusesWithTheFirstProblemsWords) {
  struct Case {
    const char* label;
    std::vector<SizeInput> sizes;
    std::vector<std::string> channels;
    std::string message;
  };
  // Seven sizes also share a name and have no default, yet the count is what gets reported. Small
  // at 6.00 is 4.00 under the default, so a channel price of 3.00 would bring it to -1.00. The low
  // edge is -9223372036854775807 in minor units, where taking off another 400 would pass the end
  // of 64 bits; it has to be refused like any price below zero.
  const std::vector<Case> cases = {
      {"one size", {size("S", "10.00", true)}, {}, "An item with sizes has 2 to 6 sizes"},
      {"seven sizes", std::vector<SizeInput>(7, size("S", "10")), {}, "An item has at most 6 sizes"},
      {"same name", {size("Small", "10", true), size(" small ", "12")}, {}, "Two sizes have the same name"},
      {"two defaults", {size("S", "10", true), size("L", "10", true)}, {}, "Choose one default size"},
      {"too many places",
       {size("S", "10", true), size("L", "12.345")},
       {},
       "A size's price is not a price in this currency"},
      {"default differs",
       {size("S", "12.00", true), size("L", "14")},
       {},
       "The default size's price is the item's default price"},
      {"below zero on a channel",
       {size("Small", "6.00"), size("Regular", "10.00", true)},
       {"3.00"},
       "A size would cost less than zero on a channel with a lower price"},
      {"a channel price at the low edge",
       {size("Small", "6.00"), size("Regular", "10.00", true)},
       {"-92233720368547758.07"},
       "A size would cost less than zero on a channel with a lower price"},
      {"unreadable channel",
       {size("Small", "7.00"), size("Regular", "10.00", true)},
       {"x"},
       "A size's price is not a price in this currency"},
  };
  for (const Case& c : cases) EXPECT_EQ(checked(c.sizes, "10.00", c.channels), c.message) << c.label;
}

TEST(CheckItemSizes, GivesThePayloadsSizesAtTheCurrencysPlaces) {
  std::vector<SizeInput> sizes = {size(" Small ", "7", false), size("Regular", "10.000", true)};
  sizes[0].name_ar = " صغير ";
  // The default size's 10.000 equals 10.00 and comes out at two places. Small is 3.00 under the
  // default, so on the 3.00 channel it costs exactly 0.00, which is allowed.
  EXPECT_EQ(checked(sizes, "10.00", {"3.00"}), R"([{"name":"Small","name_ar":"صغير","price":"7.00","is_default":0},)"
                                               R"({"name":"Regular","name_ar":null,"price":"10.00","is_default":1}])");
  // With no sizes the default price does not matter, so even an unreadable one passes.
  EXPECT_EQ(checked({}, "x"), "[]");
}

TEST(AddPriceTexts, SumsPricesOfTheCurrency) {
  EXPECT_EQ(add_price_texts("10.00", "-4", 2), "6.00");
  EXPECT_EQ(add_price_texts("0", "1.5", 3), "1.500");
  // A third decimal is refused at two places, not rounded, and an empty text is not read as zero.
  EXPECT_EQ(add_price_texts("10", "0.001", 2), std::nullopt);
  EXPECT_EQ(add_price_texts("10", "", 2), std::nullopt);
}

class StoredSizes : public ::testing::Test {
 protected:
  StoredSizes() {
    till.master("item_modifier", R"({"name":"SOUP","item_code":"SOUP","modifier_groups":["SIZE-SOUP"]})");
  }

  void group(std::string_view options, std::string_view disabled = "0") {
    till.master("modifier_group",
                fmt::format(R"({{"name":"SIZE-SOUP","disabled":{},"options":{}}})", disabled, options));
  }

  // The default price is 1000 minor units, 10.00; with has_default false that amount must have no
  // effect.
  ItemSizesView load(bool has_default = true) { return load_item_sizes(till.db, "SOUP", has_default, 1000, 2).value(); }

  testing::OutletEditTill till;
};

TEST_F(StoredSizes, ShowsTheEnabledOptionsOfTheLinkedGroupFromTheDefaultPrice) {
  // Deltas and is_default may each be a number or a text. From 10.00, -4 gives 6.00 and 2.5 gives
  // 12.50; the empty Arabic name reads as none and the disabled option is left out.
  group(R"([{"name":" Small ","name_ar":"","price_delta":"-4","is_default":0},)"
        R"({"name":"Gone","price_delta":"1","disabled":1},)"
        R"({"name":"Large","name_ar":"كبير","price_delta":2.5,"is_default":"1"}])");
  const ItemSizesView view = load();
  EXPECT_EQ(view.group_name, "SIZE-SOUP");
  EXPECT_THAT(view.sizes, ::testing::ElementsAre(ItemSizeView{"Small", std::nullopt, "6.00", "-4.00", false},
                                                 ItemSizeView{"Large", "كبير", "12.50", "2.50", true}));
}

TEST_F(StoredSizes, ShowsNoSizesWithoutADefaultPriceALinkOrAReadableDelta) {
  const pos::testing::LogCapture log;
  group(R"([{"name":"Small","price_delta":"-4"}])");
  EXPECT_EQ(load(false), ItemSizesView{});
  group(R"([{"name":"Small","price_delta":"-4"}])", "1");
  EXPECT_EQ(load(), ItemSizesView{});
  // One unreadable delta hides both sizes, Small included, so no partial list is shown.
  group(R"([{"name":"Small","price_delta":"-4"},{"name":"Large","price_delta":"two"}])");
  EXPECT_EQ(load(), ItemSizesView{});
  EXPECT_THAT(
      log.lines(),
      ::testing::Contains(::testing::HasSubstr("size group option has an unreadable price_delta; sizes not shown")));
  // The group is made readable again below, so the missing link alone explains the empty view.
  till.master("item_modifier", R"({"name":"SOUP","item_code":"SOUP","modifier_groups":[]})");
  group(R"([{"name":"Small","price_delta":"-4"}])");
  EXPECT_EQ(load(), ItemSizesView{});
}

}  // namespace
}  // namespace restaurant
