/*
 * Checks how channel prices are read, edited and guarded when a provider's price list is shared by
 * the company. The fixture holds one shared provider with a stored price and one unshared provider
 * without any, and check() sends an edit through apply_price_edit, which alters the payload in
 * place or refuses it. The remaining tests call the helpers directly: the switch that lifts the
 * guard, the price texts of an item, the choice of the current price, and the loading of menu
 * prices.
 */
#include "restaurant-core/src/outlet_edit/channel_prices.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/bills/menu_prices.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/tests/support/outlet_edit_till.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using testing::json;

// The refusal names the provider by its provider_name, "Rider Co", not by the record name RIDER
// that keys the edit.
constexpr std::string_view kShared = "Rider Co is shared by the company: only a System Manager changes its prices";

class SharedPrices : public ::testing::Test {
 protected:
  SharedPrices() {
    till.master("service_provider",
                R"({"name":"RIDER","provider_name":"Rider Co","price_list":"Rider Prices","shared":1,"sort_order":1})");
    // The sort_order values put RIDER before Own, which the expected order of the price texts
    // relies on.
    till.master("service_provider", R"({"name":"Own","price_list":"Own Prices","sort_order":2})");
    till.master("channel_price",
                R"({"name":"CP-1","price_list":"Rider Prices","item_code":"SOUP","price_list_rate":"12.50"})");
  }

  // The payload as the check leaves it, or its refusal.
  Result<std::string> check(std::string_view prices, std::string_view approver = "mona",
                            std::string_view settings = "{}") {
    const auto profile = pos::Bootstrap::load_cached(till.db).value();
    pos::JsonValue payload = json(fmt::format(R"({{"local_id":"SOUP","prices":{}}})", prices));
    // TRY returns the refusal to the caller at once, so the prices are written out only after an
    // accepted edit.
    TRY(apply_price_edit(till.db, *profile, json(settings), "SOUP", approver, payload,
                         load_channel_price_sources(till.db).value()));
    return pos::write_json(*payload.find("prices"));
  }

  testing::OutletEditTill till;
};

TEST_F(SharedPrices, AnUnchangedSharedPriceLeavesTheEditAndAChangedOneIsRefused) {
  // Prices compare as trimmed decimals: " 12.5 " equals the stored "12.50", so RIDER is taken out
  // of the payload and only Own's price remains.
  EXPECT_EQ(check(R"({"providers":{"RIDER":" 12.5 ","Own":"3"}})"), R"({"providers":{"Own":"3"}})");
  EXPECT_EQ(check(R"({"default":"4"})"), R"({"default":"4"})");
  // A different price, a removal by null and a bare number are each refused; the number 12.5 fails
  // even though it equals the stored price, because it is not text.
  for (const std::string_view refused :
       {R"({"providers":{"RIDER":"13"}})", R"({"providers":{"RIDER":null}})", R"({"providers":{"RIDER":12.5}})"}) {
    EXPECT_EQ(check(refused).error(), RestaurantError(ErrorCode::validation, kShared)) << refused;
  }
  // A System Manager, or an outlet that allows it, changes them.
  EXPECT_EQ(check(R"({"providers":{"RIDER":"13"}})", "sys"), R"({"providers":{"RIDER":"13"}})");
  EXPECT_TRUE(check(R"({"providers":{"RIDER":"13"}})", "mona", R"({"shared_prices_editable":" 1 "})").has_value());
}

TEST_F(SharedPrices, ANewSharedPriceNeedsASystemManager) {
  // With the stored price gone, "12.50" is no longer unchanged but new, so it is refused. Null
  // then changes nothing, so it is dropped and leaves an empty providers object.
  till.db.execute("DELETE FROM rest_master WHERE entity = 'channel_price'");
  EXPECT_EQ(check(R"({"providers":{"RIDER":"12.50"}})").error(), RestaurantError(ErrorCode::validation, kShared));
  EXPECT_EQ(check(R"({"providers":{"RIDER":null}})"), R"({"providers":{}})");
}

// Either place is enough to turn the switch on: false in the settings with true at the top still
// gives on. The whole number 2 and the padded text " 1 " count as on, while 1.5, "yes" and 0 do
// not.
TEST_F(SharedPrices, TheSwitchIsOnInTheSettingsOrAtTheTopOfTheExtension) {
  struct Case {
    std::string_view settings;
    std::string_view top;
    bool on;
  };
  const std::vector<Case> cases = {
      {R"({"shared_prices_editable":" 1 "})", "", true},
      {R"({})", R"("shared_prices_editable":2)", true},
      {R"({"shared_prices_editable":false})", R"("shared_prices_editable":true)", true},
      {R"({"shared_prices_editable":1.5})", "", false},
      {R"({"shared_prices_editable":"yes"})", R"("shared_prices_editable":0)", false},
  };
  for (const Case& c : cases) {
    // The settings go both into the stored outlet and, below, in as an argument; the top-level
    // text reaches the function only through the profile, so the profile is reloaded for each
    // case.
    till.set_outlet(c.settings, 2, c.top);
    const auto profile = pos::Bootstrap::load_cached(till.db).value();
    EXPECT_EQ(shared_prices_editable_setting(*profile, json(c.settings)), c.on) << c.settings << c.top;
  }
}

TEST_F(SharedPrices, ChannelPriceTextsAreTheEditedOrderTypesAndEveryProvidersPrice) {
  const pos::JsonValue prices = json(R"({"dine_in":"4","delivery":" ","providers":{"Own":"2.5"}})");
  const ChannelPriceSources sources = load_channel_price_sources(till.db).value();
  // The blank delivery price is skipped. RIDER is not in the edit, so its stored "12.50" is used
  // as written, and Own takes the edited "2.5".
  EXPECT_THAT(channel_price_texts(sources, "SOUP", &prices), ElementsAre("4", "12.50", "2.5"));
  // Null for RIDER hides its stored price instead of falling back to it, and Own has no price in
  // either place, so the list is empty.
  const pos::JsonValue without = json(R"({"providers":{"RIDER":null}})");
  EXPECT_THAT(channel_price_texts(sources, "SOUP", &without), ::testing::IsEmpty());
}

TEST(CurrentChannelPrice, OnlyTheFirstUndatedReadablePriceOfTheItemOnTheList) {
  const pos::JsonValue records =
      json(R"([{"name":"A","price_list":"L","item_code":"X","price_list_rate":"abc"},)"
           R"({"name":"B","price_list":"L","item_code":"X","valid_from":"2026-01-01","price_list_rate":"2"},)"
           R"({"name":"C","price_list":" L ","item_code":"X","valid_upto":" ","price_list_rate":3.50},)"
           R"({"name":"D","price_list":"L","item_code":"X","price_list_rate":"4"}])");
  // A is passed over for its unreadable rate and B for its valid_from. C wins: its padded list
  // name matches L, its blank valid_upto counts as undated and its rate may be a JSON number. D
  // would also qualify but comes later.
  EXPECT_EQ(current_channel_price(records.items(), "L", "X"), pos::Decimal::parse("3.5").value());
  EXPECT_EQ(current_channel_price(records.items(), "L", "Y"), std::nullopt);
}

TEST(BuildMenuPrices, WithoutPricingSettingsNoChannelPricesOrProvidersAreRead) {
  testing::OutletEditTill till;
  till.master("service_provider", R"({"name":"Own","price_list":"Own Prices"})");
  till.master("channel_price", R"({"name":"CP","price_list":"Own Prices","item_code":"X","price_list_rate":"2"})");
  const auto env = load_outlet_env(till.db, std::nullopt, till.clock).value();
  const auto plain = build_menu_prices(till.db, env, json("{}"), "2027-01-15").value();
  EXPECT_TRUE(plain.providers.empty());
  EXPECT_TRUE(plain.channel_prices.empty());
  // An empty pricing object is enough: its presence, not its content, makes the providers and
  // channel prices load.
  const auto priced = build_menu_prices(till.db, env, json(R"({"pricing":{}})"), "2027-01-15").value();
  EXPECT_EQ(priced.providers.size(), 1U);
  EXPECT_EQ(priced.channel_prices.size(), 1U);
}

}  // namespace
}  // namespace restaurant
