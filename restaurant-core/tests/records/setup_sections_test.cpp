/*
 * Pins the exact JSON text that the setup section writers add to an object. Each test starts from
 * an empty object, lets several writers add their keys to it in turn, and compares the whole
 * serialised text, so names, nesting and order are checked together.
 */
#include "restaurant-core/src/records/setup_sections.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

TEST(SetupSections, PhoneCodesAndDenominationsAreWrittenInTheOrderGiven) {
  const std::vector<pos::BootstrapPhoneCode> codes{{"SA", "Saudi Arabia", "+966"}, {"JO", "Jordan", "+962"}};
  // Kinds are normalised, not copied: " Coin " is written as "coin", and "note" and "banknote"
  // both as "note". The value 0.50 loses its trailing zero.
  const std::vector<pos::BootstrapDenomination> denominations{
      {*pos::Decimal::parse("0.50"), "50 halala", " Coin "},
      {*pos::Decimal::parse("100"), "100", "note"},
      {*pos::Decimal::parse("5"), "5", "banknote"},
  };
  pos::JsonValue snapshot = pos::JsonValue::object();
  put_phone_country_codes(snapshot, codes);
  put_cash_denominations(snapshot, denominations);
  EXPECT_EQ(pos::write_json(snapshot),
            R"({"phoneCountryCodes":[{"code":"+966","iso":"SA","name":"Saudi Arabia"},)"
            R"({"code":"+962","iso":"JO","name":"Jordan"}],)"
            R"("cashDenominations":[{"kind":"coin","label":"50 halala","value":"0.5"},)"
            R"({"kind":"note","label":"100","value":"100"},{"kind":"note","label":"5","value":"5"}]})");
  // An empty list still writes its key, with an empty array.
  pos::JsonValue empty = pos::JsonValue::object();
  put_phone_country_codes(empty, {});
  EXPECT_EQ(pos::write_json(empty), R"({"phoneCountryCodes":[]})");
}

TEST(SetupSections, PriceListMapsGoInByteOrderWithNullForNoList) {
  pos::JsonValue item = pos::JsonValue::object();
  // Upper-case "J" is a lower byte than "t", so the key given second is written first.
  put_price_list_map(item, "providers", {{"talabat", "Talabat Prices"}, {"Jahez", std::nullopt}});
  put_price_list_map(item, "orderTypePriceLists", {});
  put_commission_type(item, CommissionType::fixed);
  EXPECT_EQ(pos::write_json(item), R"({"providers":{"Jahez":null,"talabat":"Talabat Prices"},"orderTypePriceLists":{},)"
                                   R"("commissionType":"fixed"})");
}

}  // namespace
}  // namespace restaurant
