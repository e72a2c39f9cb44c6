#include "restaurant-core/src/records/setup/setup_sections.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

TEST(SetupSections, PhoneCodesAndDenominationsAreWrittenInTheOrderGiven) {
  const std::vector<pos::PhoneCodeEntry> codes{{"SA", "Saudi Arabia", "+966"}, {"JO", "Jordan", "+962"}};
  const std::vector<pos::DenominationEntry> denominations{
      {"0.5", "50 halala", true},
      {"100", "100", false},
      {"5", "5", false},
  };
  pos::JsonValue snapshot = pos::JsonValue::object();
  put_phone_country_codes(snapshot, codes);
  put_cash_denominations(snapshot, denominations);
  EXPECT_EQ(pos::write_json(snapshot),
            R"({"phoneCountryCodes":[{"code":"+966","iso":"SA","name":"Saudi Arabia"},)"
            R"({"code":"+962","iso":"JO","name":"Jordan"}],)"
            R"("cashDenominations":[{"kind":"coin","label":"50 halala","value":"0.5"},)"
            R"({"kind":"note","label":"100","value":"100"},{"kind":"note","label":"5","value":"5"}]})");
  pos::JsonValue empty = pos::JsonValue::object();
  put_phone_country_codes(empty, {});
  EXPECT_EQ(pos::write_json(empty), R"({"phoneCountryCodes":[]})");
}

TEST(SetupSections, PriceListMapsGoInByteOrderWithNullForNoList) {
  pos::JsonValue item = pos::JsonValue::object();
  put_price_list_map(item, "providers", {{"talabat", "Talabat Prices"}, {"Jahez", std::nullopt}});
  put_price_list_map(item, "orderTypePriceLists", {});
  put_commission_type(item, CommissionType::fixed);
  EXPECT_EQ(pos::write_json(item), R"({"providers":{"Jahez":null,"talabat":"Talabat Prices"},"orderTypePriceLists":{},)"
                                   R"("commissionType":"fixed"})");
}

TEST(SetupSections, PricingIsNullWithoutSettingsAndListsAnOrderTypeWithoutListAsNull) {
  pos::JsonValue snapshot = pos::JsonValue::object();
  put_pricing(snapshot, std::nullopt);
  EXPECT_EQ(pos::write_json(snapshot), R"({"pricing":null})");
  pos::JsonValue priced = pos::JsonValue::object();
  put_pricing(priced, OutletPricing{"Standard", {{"takeaway", "Takeaway"}, {"dine_in", std::nullopt}}});
  put_price_lists(priced, {"Standard", std::nullopt, "Takeaway", std::nullopt});
  EXPECT_EQ(
      pos::write_json(priced),
      R"({"pricing":{"defaultPriceList":"Standard","orderTypePriceLists":{"dine_in":null,"takeaway":"Takeaway"}},)"
      R"("priceLists":{"default":"Standard","dineIn":null,"takeaway":"Takeaway","delivery":null}})");
}

TEST(SetupSections, ASharedProviderHasSevenKeysAnotherSix) {
  const std::vector<ServiceProvider> providers{{"talabat", "Talabat", "طلبات", "Talabat List", true, 1, true},
                                               {"walkin", "Walk-in", std::nullopt, "", false, -2, false}};
  pos::JsonValue snapshot = pos::JsonValue::object();
  put_providers(snapshot, providers);
  EXPECT_EQ(pos::write_json(snapshot),
            R"({"providers":[{"enabled":true,"name":"talabat","priceList":"Talabat List","providerName":"Talabat",)"
            R"("providerNameAr":"طلبات","shared":true,"sortOrder":1},)"
            R"({"enabled":false,"name":"walkin","priceList":"","providerName":"Walk-in","providerNameAr":null,)"
            R"("sortOrder":-2}]})");
}

}  // namespace
}  // namespace restaurant
