/*
 * Tests how an item's selling price is found from the pricing settings, the channel price rows and
 * the item price table. A MenuPrices context is built from the outlet first. A price is then
 * looked for in the provider's list or, without one, in that of the order type, and after that in
 * the default list, which the item table answers. Finding no price is a valid empty result, kept
 * apart from a failed read. The last tests cover the defaults used when items and price lists are
 * edited.
 */
#include "restaurant-core/src/bills/menu_prices.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"

namespace restaurant {
namespace {

using pos::testing::json;
using testing::PricedOutlet;

std::optional<std::string> price_text(const MenuPrices& context, std::string_view code,
                                      std::optional<std::string_view> unit, std::string_view order_type,
                                      std::optional<std::string_view> provider) {
  const auto price = resolve_menu_price(context, code, unit, order_type, provider);
  // nullopt is returned for a failed lookup as well as for no price, so this check is what keeps a
  // failure from passing as a missing price.
  EXPECT_TRUE(price) << price.error().message;
  if (!price || !*price) return std::nullopt;
  return price->value().to_string();
}

TEST(PricingSettings, ReadsTheDefaultTheSortedListsAndTheThreeOrderTypes) {
  // Names are trimmed; blanks, the number 7 and the second Delivery drop out and the rest is
  // sorted. The three order types get an entry even when theirs is unusable, as with the 3 for
  // delivery, while quick_sale is not taken over.
  const auto settings = parse_pricing_settings(
      json(R"({"pricing":{"default_price_list":" House ","price_lists":["Takeaway"," Delivery ","",7,"Delivery","A"],)"
           R"("order_type_price_lists":{"dine_in":" ","takeaway":" Takeaway ","delivery":3,"quick_sale":"Q"}}})"),
      "Standard");
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings,
            (PricingSettings{"House",
                             {"A", "Delivery", "Takeaway"},
                             {{"delivery", std::nullopt}, {"dine_in", std::nullopt}, {"takeaway", "Takeaway"}}}));
  // A blank, numeric or missing default falls back to the list passed in, and lists of the wrong
  // JSON type count as empty instead of failing the parse.
  for (const char* text : {R"({"pricing":{"default_price_list":"  "}})", R"({"pricing":{"default_price_list":5}})",
                           R"({"pricing":{"price_lists":"A","order_type_price_lists":[]}})"}) {
    const auto fallback = parse_pricing_settings(json(text), "Standard");
    ASSERT_TRUE(fallback) << text;
    EXPECT_EQ(fallback->default_price_list, "Standard") << text;
    EXPECT_TRUE(fallback->price_lists.empty()) << text;
    EXPECT_EQ(fallback->order_type_price_lists.size(), 3u) << text;
  }
  // Unless pricing is an object there are no settings at all, which differs from settings filled
  // with defaults: channel prices are then not used.
  for (const char* text : {"null", "{}", R"({"pricing":null})", R"({"pricing":"Standard"})", R"({"pricing":[]})"}) {
    EXPECT_EQ(parse_pricing_settings(json(text), "Standard"), std::nullopt) << text;
  }
}

TEST(ChannelPrice, ReadsRequiredTextsAndARateFromANumberOrText) {
  EXPECT_EQ(parse_channel_price(json(R"({"name":" CP-1 ","price_list":" Delivery ","item_code":" BURGER ",)"
                                     R"("price_list_rate":" 6.250 ","uom":" ","currency":" JOD ",)"
                                     R"("valid_from":"2026-12-01","valid_upto":""})")),
            (ChannelPrice{"CP-1", "Delivery", "BURGER", std::nullopt, "JOD", "2026-12-01", std::nullopt,
                          *pos::Decimal::parse("6.250")}));
  EXPECT_EQ(parse_channel_price(json(R"({"name":"a","price_list":"b","item_code":"c","price_list_rate":12.50})"))
                ->rate.to_string(),
            "12.5");
  // An unreadable rate discards the whole row; reading it as zero would offer the item for free.
  for (const char* rate : {R"(" ")", R"("abc")", "true", "null", "[]"}) {
    EXPECT_EQ(parse_channel_price(
                  json(fmt::format(R"({{"name":"a","price_list":"b","item_code":"c","price_list_rate":{}}})", rate))),
              std::nullopt)
        << rate;
  }
  for (const char* text : {R"({"price_list":"b","item_code":"c","price_list_rate":1})",
                           R"({"name":"a","price_list":" ","item_code":"c","price_list_rate":1})",
                           R"({"name":"a","price_list":"b","item_code":1,"price_list_rate":1})",
                           R"({"name":"a","price_list":"b","item_code":"c"})", R"(["a","b","c",1])"}) {
    EXPECT_EQ(parse_channel_price(json(text)), std::nullopt) << text;
  }
}

// Default list "Standard" (the item table); "Takeaway" and "Delivery" by
// order type, and a list per provider.
class ChannelPricing : public ::testing::Test {
 protected:
  ChannelPricing() {
    outlet.item("BURGER");
    outlet.item_price("IP-BURGER", "BURGER", std::nullopt, 5000);
    // The 9 is expected in no case: Standard is the default list, and that is answered by the item
    // table, where 5000 minor units are 5.000.
    outlet.channel_price("CP-B-STD", "Standard", "BURGER", "9");
    outlet.channel_price("CP-B-TA", "Takeaway", "BURGER", "4.5");
    outlet.channel_price("CP-B-DEL", "Delivery", "BURGER", "6.25");
    outlet.channel_price("CP-B-TAL", "Talabat List", "BURGER", "7");
    outlet.channel_price("CP-B-OFF", "Off List", "BURGER", "8");
    outlet.master("service_provider", "Talabat", R"({"name":"Talabat","price_list":"Talabat List"})");
    outlet.master("service_provider", "Careem", R"({"name":"Careem","price_list":" "})");
    outlet.master("service_provider", "Off", R"({"name":"Off","price_list":"Off List","enabled":0})");

    // Box has its own row, Pack a factor only, Crate neither but an item-table row.
    outlet.item("DRINK");
    outlet.item_uom("DRINK", "Box", "6");
    outlet.item_uom("DRINK", "Pack", "4");
    outlet.item_price("IP-DRINK-CRATE", "DRINK", "Crate", 20000);
    outlet.channel_price("CP-D-TA", "Takeaway", "DRINK", "1.2");
    // Box has a factor of 6 as well, which would give 6 x 1.2 = 7.2. The expected 7.000 shows that
    // a row for the unit itself goes first. Pack has no such row and gets 4 x 1.2 = 4.800.
    outlet.channel_price("CP-D-TA-BOX", "Takeaway", "DRINK", "7", R"("uom":"Box")");

    outlet.item("DATED");
    // The expected 3.000 fits a price date of 2026-12-26: a-future has not begun, b-expired is
    // over, and both bounds include the day itself, as c-today and u-today show. The excluded rows
    // sort first, so picking by name alone would fail.
    outlet.channel_price("a-future", "Delivery", "DATED", "1", R"("valid_from":"2026-12-27")");
    outlet.channel_price("b-expired", "Delivery", "DATED", "2", R"("valid_upto":"2026-12-25")");
    outlet.channel_price("c-today", "Delivery", "DATED", "3", R"("valid_from":"2026-12-26")");
    outlet.channel_price("d-undated", "Delivery", "DATED", "4");
    outlet.item("UPTO");
    outlet.channel_price("u-today", "Delivery", "UPTO", "5", R"("valid_upto":"2026-12-26")");
    outlet.item("SAME");
    // A row with a start date beats the undated one although x sorts before y and z. With equal
    // dates the first name wins, so y gives 2.000 and not z's 1.000, which is stored earlier.
    outlet.channel_price("x-undated", "Delivery", "SAME", "9");
    outlet.channel_price("z", "Delivery", "SAME", "1", R"("valid_from":"2026-12-01")");
    outlet.channel_price("y", "Delivery", "SAME", "2", R"("valid_from":"2026-12-01")");
    outlet.item("CUR");
    // a-usd would win by name but is passed over for its currency, while a row without a currency
    // is accepted.
    outlet.channel_price("a-usd", "Delivery", "CUR", "1", R"("currency":"USD")");
    outlet.channel_price("b-none", "Delivery", "CUR", "2");
    outlet.item("EXACT");
    outlet.channel_price("a-no-unit", "Delivery", "EXACT", "1");
    // The row that names the unit Nos beats the one without a unit, again against the order of
    // names.
    outlet.channel_price("b-nos", "Delivery", "EXACT", "2", R"("uom":"Nos")");
    outlet.item("HALF");
    // At three places both values lie on a half, which goes to the even digit: 1.0005 becomes
    // 1.000 and 1.0015 becomes 1.002.
    outlet.channel_price("h-even", "Delivery", "HALF", "1.0005");
    outlet.item("HALF2");
    outlet.channel_price("h-odd", "Delivery", "HALF2", "1.0015");
  }

  PricedOutlet outlet{R"({"pricing":{"default_price_list":"Standard","order_type_price_lists":)"
                      R"({"dine_in":"Standard","takeaway":"Takeaway","delivery":" Delivery "}}})"};
};

TEST_F(ChannelPricing, ResolvesByProviderOrderTypeAndDefaultList) {
  const MenuPrices context = outlet.context();
  // quick_sale expects 4.500 because it sells at the takeaway list. DRINK by the Pack has no
  // dine_in price: the item table holds just a Crate row for it, and the factor 4 alone yields
  // nothing.
  const struct {
    const char* code;
    std::optional<std::string_view> unit;
    const char* order_type;
    std::optional<std::string_view> provider;
    std::optional<std::string> expected;
  } cases[] = {
      {"BURGER", std::nullopt, "dine_in", std::nullopt, "5.000"},  // its list is the default: item table only
      {"BURGER", std::nullopt, "takeaway", std::nullopt, "4.500"},
      {"BURGER", std::nullopt, "quick_sale", std::nullopt, "4.500"},
      {"BURGER", " ", "delivery", std::nullopt, "6.250"},
      {"BURGER", std::nullopt, "delivery", "Talabat", "7.000"},
      {"BURGER", std::nullopt, "delivery", "Careem", "6.250"},    // provider without a list
      {"BURGER", std::nullopt, "delivery", "Nobody", "6.250"},    // unknown provider
      {"BURGER", std::nullopt, "delivery", " Talabat", "6.250"},  // names are not trimmed
      {"BURGER", std::nullopt, "dine_in", "Off", "8.000"},        // a disabled provider still lends its list
      {"BURGER", std::nullopt, "qr", std::nullopt, "5.000"},      // no list of its own
      {"GHOST", std::nullopt, "delivery", std::nullopt, std::nullopt},
      {"DRINK", std::nullopt, "takeaway", std::nullopt, "1.200"},
      {"DRINK", " Box ", "takeaway", std::nullopt, "7.000"},
      {"DRINK", "Pack", "takeaway", std::nullopt, "4.800"},    // stock row times the factor
      {"DRINK", "Crate", "takeaway", std::nullopt, "20.000"},  // no factor: the default list answers
      {"DRINK", "Pack", "dine_in", std::nullopt, std::nullopt},
      {"DATED", std::nullopt, "delivery", std::nullopt, "3.000"},
      {"UPTO", std::nullopt, "delivery", std::nullopt, "5.000"},
      {"SAME", std::nullopt, "delivery", std::nullopt, "2.000"},
      {"CUR", std::nullopt, "delivery", std::nullopt, "2.000"},
      {"EXACT", std::nullopt, "delivery", std::nullopt, "2.000"},
      {"HALF", std::nullopt, "delivery", std::nullopt, "1.000"},
      {"HALF2", std::nullopt, "delivery", std::nullopt, "1.002"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(price_text(context, c.code, c.unit, c.order_type, c.provider), c.expected)
        << c.code << " " << c.unit.value_or("-") << " " << c.order_type << " " << c.provider.value_or("-");
  }
}

TEST_F(ChannelPricing, MenuPriceListHasEveryEnabledItemByCodeWithNullForNoPrice) {
  // The disabled item has a price and would come first by code, so its absence from the result
  // proves the filter. DRINK stays as null because neither the Delivery list nor the item table
  // prices its own unit.
  outlet.item("AAA-OFF", "Nos", true);
  outlet.item_price("IP-AAA", "AAA-OFF", std::nullopt, 1000);
  const auto prices = menu_price_list(outlet.context(), "delivery", std::nullopt);
  ASSERT_TRUE(prices) << prices.error().message;
  EXPECT_EQ(pos::write_json(*prices),
            R"({"BURGER":"6.250","CUR":"2.000","DATED":"3.000","DRINK":null,"EXACT":"2.000","HALF":"1.000",)"
            R"("HALF2":"1.002","SAME":"2.000","UPTO":"5.000"})");
}

TEST_F(ChannelPricing, AFailedReadEndsTheResolution) {
  const MenuPrices context = outlet.context();
  // The context is built before the table goes, but unit factors are read at lookup time, so a
  // Pack price now fails. That must surface as an error, not as an item without a price.
  outlet.db.execute("DROP TABLE item_uom");
  const auto price = resolve_menu_price(context, "DRINK", "Pack", "takeaway", std::nullopt);
  ASSERT_FALSE(price);
  EXPECT_EQ(price.error().code, ErrorCode::internal);
  EXPECT_TRUE(price.error().message.starts_with("database error: ")) << price.error().message;
}

TEST(MenuPrices, WithoutPricingSettingsTheItemTableAnswersWhateverTheChannel) {
  PricedOutlet outlet(R"({"pricing":"none"})");
  outlet.item("BURGER");
  outlet.item("SALAD");
  outlet.item_price("IP-BURGER", "BURGER", std::nullopt, 12500);
  outlet.channel_price("CP-B-TA", "Takeaway", "BURGER", "4.5");
  outlet.master("service_provider", "Talabat", R"({"name":"Talabat","price_list":"Takeaway"})");
  // The rows above would give 4.5 for takeaway, but pricing is a text and no object, so the
  // context leaves channel prices and providers empty.
  const MenuPrices context = outlet.context();
  EXPECT_FALSE(context.pricing);
  EXPECT_TRUE(context.channel_prices.empty());
  EXPECT_TRUE(context.providers.empty());
  for (const char* order_type : {"dine_in", "takeaway", "delivery", "quick_sale"}) {
    EXPECT_EQ(price_text(context, "BURGER", std::nullopt, order_type, "Talabat"), "12.500") << order_type;
  }
  EXPECT_EQ(pos::write_json(*menu_price_list(context, "takeaway", std::nullopt)),
            R"({"BURGER":"12.500","SALAD":null})");
}

TEST(MenuPrices, WithoutAnyDefaultListOnlyTheChannelListsAreTried) {
  PricedOutlet outlet(R"({"pricing":{"order_type_price_lists":{"takeaway":"Takeaway"}}})", "");
  outlet.item("BURGER");
  outlet.item_price("IP-BURGER", "BURGER", std::nullopt, 5000);
  outlet.channel_price("CP-B-TA", "Takeaway", "BURGER", "4.5");
  const MenuPrices context = outlet.context();
  EXPECT_EQ(price_text(context, "BURGER", std::nullopt, "takeaway", std::nullopt), "4.500");
  // The item table has 5.000 for this item, yet it speaks for the default list; with none named,
  // dine_in finds no price.
  EXPECT_EQ(price_text(context, "BURGER", std::nullopt, "dine_in", std::nullopt), std::nullopt);
}

TEST(MenuPrices, AnOutletWithoutEnabledItemsGivesAnEmptyList) {
  PricedOutlet outlet;
  outlet.item("OFF", "Nos", true);
  EXPECT_EQ(pos::write_json(*menu_price_list(outlet.context(), "dine_in", std::nullopt)), "{}");
}

TEST(ItemEditDefaults, TheMostUsedKnownStockUnitElseNos) {
  PricedOutlet outlet;
  EXPECT_EQ(*most_used_stock_uom(outlet.db), std::nullopt);
  outlet.uom("Nos");
  outlet.uom("Kg");
  outlet.uom("Box");
  // Unknown is used three times, more than the others, but is not a listed unit. Box is used
  // twice, by disabled items. That leaves Nos and Kg with one item each.
  for (const char* code : {"a", "b", "c"}) outlet.item(code, "Unknown");  // not in the unit table
  outlet.item("d", "Nos");
  outlet.item("e", "Kg");
  outlet.item("f", "Box", true);
  outlet.item("g", "Box", true);
  EXPECT_EQ(*most_used_stock_uom(outlet.db), "Kg");  // a tie goes to the first name

  const std::vector<std::string> with_nos{"Box", "Nos"};
  const std::vector<std::string> without_nos{"Box", "nos"};
  EXPECT_EQ(default_item_uom("Kg", with_nos), "Kg");
  // The fallback has to be a listed unit and matches by exact case, so a list with nos gives no
  // suggestion.
  EXPECT_EQ(default_item_uom(std::nullopt, with_nos), "Nos");
  EXPECT_EQ(default_item_uom(std::nullopt, without_nos), std::nullopt);
}

TEST(ItemEditDefaults, PriceListsShownForEditing) {
  // No pricing settings are present, so the profile's selling list is shown as the default and the
  // lists per order type stay empty. outlet_pricing then reports nothing at all.
  PricedOutlet plain;
  const OutletEnv env = plain.env();
  const auto none = parse_pricing_settings(env.settings, env.profile.profile.selling_price_list);
  EXPECT_EQ(order_type_price_lists(none, env),
            (OrderTypePriceLists{"Standard", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(outlet_pricing(none), std::nullopt);

  const auto pricing = parse_pricing_settings(
      json(R"({"pricing":{"order_type_price_lists":{"takeaway":"Takeaway","quick_sale":"Quick"}}})"), "Standard");
  EXPECT_EQ(effective_default_price_list(pricing, env), "Standard");
  EXPECT_EQ(order_type_price_list(pricing, "takeaway"), "Takeaway");
  // The parse does not keep the Quick list, so asking for quick_sale finds nothing, although a
  // menu price for that type is taken from the takeaway list.
  EXPECT_EQ(order_type_price_list(pricing, "quick_sale"), std::nullopt);
  EXPECT_EQ(order_type_price_lists(pricing, env),
            (OrderTypePriceLists{"Standard", std::nullopt, "Takeaway", std::nullopt}));
  EXPECT_EQ(
      outlet_pricing(pricing),
      (OutletPricing{"Standard", {{"delivery", std::nullopt}, {"dine_in", std::nullopt}, {"takeaway", "Takeaway"}}}));
}

}  // namespace
}  // namespace restaurant
