#include "restaurant-core/src/service/outlet_snapshot.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h + 30min;

// Only for texts known to be valid JSON, since the parse result is used without a look at its
// error.
pos::JsonValue json(std::string_view text) { return *pos::parse_json(text); }

// The POS profile's own members after its name, company and currency.
pos::Bootstrap bootstrap(std::string_view more, std::string_view profile_more = "") {
  // The two arguments land at different depths. The profile's extra members go in right after
  // currency_precision and must bring their own leading comma, while the top-level ones get theirs
  // here, and only when there are some, so an empty argument still gives valid JSON.
  const std::string text =
      fmt::format(R"({{"device":{{"device_id":"DEV-0007"}},"profile":{{"name":"Main","company":"Co","currency":"JOD",)"
                  R"("currency_precision":3{}}},"company":{{"name":"Co"}}{}{}}})",
                  profile_more, more.empty() ? "" : ",", more);
  auto read = pos::read_bootstrap_text(text);
  // A helper that returns a value cannot use gtest's ASSERT macros, so a bad text is thrown and
  // fails the running test with the reader's message.
  if (!read) throw std::runtime_error(read.error().message);
  return *read;
}

// Fills just enough to show each shape in the written text: one row inclusive of tax, one row that
// is a service charge, a nested item tax template and one raw JSON table. What is left alone shows
// the defaults, such as half_even rounding and the empty lists.
OutletSnapshot small_snapshot() {
  OutletSnapshot s;
  OutletProfileView& p = s.profile;
  p.name = "Main";
  p.company = "Co";
  p.warehouse = "W";
  p.price_list = "Std";
  p.currency = "JOD";
  p.qty_precision = 3;
  p.rate_precision = 3;
  p.tax_templates = {{.name = "VAT",
                      .rows = {{"VAT 16", "VAT", std::nullopt, "16", true, false},
                               {"Service", "Service", std::nullopt, "10", false, true}},
                      .is_default = true}};
  p.item_tax_templates["Zero"]["VAT 16"] = "0";
  p.payment_methods = {{"Cash", "Cash", true}};
  p.company_info.name = "Co";
  p.company_info.company_name = "Co Ltd";
  p.company_info.address_lines = {"Line 1"};
  p.currency_info.code = "JOD";
  p.currency_info.precision = 3;
  p.phone_country_code = "+962";
  p.site_timezone = "Asia/Amman";
  s.settings = json(R"({"enabled":true})");
  s.tables = {json(R"({"name":"T1"})")};
  s.outlet_name = "Main";
  return s;
}

// The whole text is compared, so a moved, renamed or added key fails here. Missing values are
// written as null and empty lists as []. Some false flags are written out, such as
// disableRoundedTotal and symbolOnRight, while serviceCharge on the VAT row and the profile's
// closing switches, such as creditOn, vanish when off.
TEST(OutletSnapshotText, IsWrittenInFieldOrderWithTheSwitchesThatAreOffLeftOut) {
  EXPECT_EQ(
      serialize_outlet_snapshot(small_snapshot()),
      R"({"profile":{"name":"Main","company":"Co","warehouse":"W","priceList":"Std","currency":"JOD","qtyPrecision":3,)"
      R"("ratePrecision":3,"disableRoundedTotal":false,"taxesAndCharges":null,"taxTemplates":[{"name":"VAT","rows":[)"
      R"({"accountHead":"VAT 16","description":"VAT","descriptionAr":null,"rate":"16","inclusive":true},)"
      R"({"accountHead":"Service","description":"Service","descriptionAr":null,"rate":"10","inclusive":false,)"
      R"("serviceCharge":true}],"isDefault":true}],"itemTaxTemplates":{"Zero":{"VAT 16":"0"}},)"
      R"("paymentMethods":[{"modeOfPayment":"Cash","type":"Cash","isDefault":true}],)"
      R"("companyInfo":{"name":"Co","companyName":"Co Ltd","companyNameAr":null,"country":null,"taxId":null,)"
      R"("taxName":"","taxNameAr":null,"taxIdLabel":"","taxIdLabelAr":null,"invoiceTitle":"","invoiceTitleAr":null,)"
      R"("receiptTitle":"","receiptTitleAr":null,"crNumber":null,"addressLines":["Line 1"],"phone":null},)"
      R"("currencyInfo":{"code":"JOD","symbol":null,"symbolOnRight":false,"numberFormat":"","precision":3,)"
      R"("smallestFraction":null,"rounding":"half_even"},"phoneCountryCode":"+962","phoneCountryCodes":[],)"
      R"("cashDenominations":[],"siteTimezone":"Asia/Amman","secondaryLanguage":null},"settings":{"enabled":true},)"
      R"("floors":[],"sections":[],"tables":[{"name":"T1"}],"stations":[],"modifierGroups":[],"itemModifiers":[],)"
      R"("itemTranslations":[],"itemGroups":[],"items":[],"staff":[],"drivers":[],"printers":[],"outletName":"Main",)"
      R"("outletNameAr":null,"branchName":null,"pricing":null,"providers":[],"dateFormat":null})");
}

TEST(OutletSnapshotText, SwitchesThatAreOnCloseTheProfileInTheirOrder) {
  OutletSnapshot s = small_snapshot();
  s.profile.credit_on = true;
  s.profile.new_customer_on = true;
  s.profile.item_sizes_on = true;
  const std::string with_some = serialize_outlet_snapshot(s);
  // The closing brace in the expected text pins these switches to the end of the profile. No
  // creditApprovals key appears, because that list is still empty.
  EXPECT_THAT(with_some,
              HasSubstr(R"("secondaryLanguage":null,"creditOn":true,"newCustomerOn":true,"itemSizesOn":true},)"));

  // Set in another order than they are written: the approvals belong right after creditOn, so the
  // order comes from the serializer and not from these assignments.
  s.profile.credit_approvals = {"credit_over_limit", "credit_sale"};
  s.profile.new_customer_facility = true;
  s.profile.credit_terms_on = true;
  s.profile.shared_prices_editable = true;
  EXPECT_THAT(serialize_outlet_snapshot(s),
              HasSubstr(R"("creditOn":true,"creditApprovals":["credit_over_limit","credit_sale"],"newCustomerOn":true,)"
                        R"("newCustomerFacility":true,"creditTermsOn":true,"itemSizesOn":true,)"
                        R"("sharedPricesEditable":true},"settings")"));
}

// A null, a blank text, a number and even a list holding a good format all count as no format.
// Only a plain text is taken, and it comes back trimmed.
TEST(BootstrapDateFormat, OnlyATextThatIsNotBlankIsADateFormat) {
  struct Case {
    const char* member;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {R"("date_format":null)", std::nullopt},
      {R"("date_format":"   ")", std::nullopt},
      {R"("date_format":20260101)", std::nullopt},
      {R"("date_format":[" dd-mm-yyyy "])", std::nullopt},
      {R"("date_format":" dd-mm-yyyy ")", "dd-mm-yyyy"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.member);
    EXPECT_EQ(bootstrap_date_format(bootstrap(each.member)), each.expected);
  }
}

TEST(ProfileView, ServiceChargeRowsAreThoseOfTheChargeTemplateNotInTheDefaultOne) {
  // Both templates tax VAT 16, but only Dine In has Service 10, so naming Dine In as the charge
  // template marks that one row and leaves its VAT row a plain tax. The rates come as text and as
  // numbers on purpose: "16.000" and 16 both become "16", and "-0.0" becomes "0".
  const pos::Bootstrap b = bootstrap(
      "", R"(,"taxes_and_charges":"VAT","tax_templates":[)"
          R"({"name":"VAT","taxes":[{"charge_type":"On Net Total","account_head":"VAT 16","rate":"16.000"}]},)"
          R"({"name":"Dine In","taxes":[{"charge_type":"On Net Total","account_head":"VAT 16","rate":16},)"
          R"({"charge_type":"On Net Total","account_head":"Service 10","rate":"-0.0","included_in_print_rate":1}]},)"
          R"({"name":"","taxes":[]}])");
  const OutletProfileView view = build_profile_view(b, json(R"({"service_charge":{"taxes_and_charges":"Dine In"}})"));
  // Stops the test here if the count is wrong, as the lines below index into the list.
  ASSERT_EQ(view.tax_templates.size(), 2u);  // the nameless template is left out
  EXPECT_EQ(view.tax_templates[0].rows, (std::vector<TaxRowView>{{"VAT 16", "", std::nullopt, "16", false, false}}));
  EXPECT_EQ(view.tax_templates[1].rows, (std::vector<TaxRowView>{{"VAT 16", "", std::nullopt, "16", false, false},
                                                                 {"Service 10", "", std::nullopt, "0", true, true}}));
  // Without a charge template no row is a service charge.
  EXPECT_FALSE(build_profile_view(b, json("{}")).tax_templates[1].rows[1].service_charge);
}

TEST(ProfileView, PrecisionsAndSwitchesFollowTheProfile) {
  struct Case {
    const char* name;
    const char* more;
    std::uint32_t qty;
    std::uint32_t rate;
  };
  // The helper's profile has a currency precision of 3, which is the fallback. A configured 0 is a
  // real value and is kept, while 12 is refused and gives 3 again, as does the rate left out
  // beside it.
  const Case precisions[] = {
      {"currency's", "", 3, 3},
      {"configured", R"("settings":{"qty_precision":4,"rate_precision":0})", 4, 0},
      {"out of range", R"("settings":{"qty_precision":12})", 3, 3},
  };
  for (const Case& each : precisions) {
    SCOPED_TRACE(each.name);
    const OutletProfileView view = build_profile_view(bootstrap(each.more), json("{}"));
    EXPECT_EQ(view.qty_precision, each.qty);
    EXPECT_EQ(view.rate_precision, each.rate);
  }

  // The same flag is spelled as a number, a boolean and a text. All three features stay off here,
  // because the bootstrap has no enabled credit block.
  const std::string features = R"("features":{"restaurant_credit":1,"till_new_customer":true,"credit_terms":"1"})";
  const OutletProfileView credit_off = build_profile_view(bootstrap(features), json("{}"));
  EXPECT_FALSE(credit_off.credit_on || credit_off.new_customer_on || credit_off.credit_terms_on);
  EXPECT_TRUE(credit_off.credit_approvals.empty());

  // With credit enabled the same three features turn on, so each needs both its flag and the
  // credit block. The approvals come from the required list, and the facility switch stays off as
  // nothing asked for it. Editable shared prices are read from the restaurant settings, the second
  // argument, where the text "1" counts as on.
  const OutletProfileView credit_on =
      build_profile_view(bootstrap(features + R"(,"credit":{"enabled":true},"approvals":{"approver_roles":["Boss"],)"
                                              R"("required":["credit_sale"]})"),
                         json(R"({"shared_prices_editable":"1"})"));
  EXPECT_TRUE(credit_on.credit_on && credit_on.new_customer_on && credit_on.credit_terms_on);
  EXPECT_FALSE(credit_on.new_customer_facility);
  EXPECT_EQ(credit_on.credit_approvals, std::vector<std::string>{"credit_sale"});
  EXPECT_TRUE(credit_on.shared_prices_editable);
}

// Gives each test its own till on disk with a clock standing at kNow. A test calls outlet() to
// register the till and cache a profile, then loads through snapshot() or the service; one that
// skips outlet() sees a till that was never set up.
class OutletSnapshotOnDisk : public ::testing::Test {
 protected:
  // The argument is pasted in as the raw JSON value of the profile's restaurant member, so a test
  // can pass an object or, to try bad input, a quoted text. Calling it again on the same till
  // caches the new profile for the next load.
  void outlet(std::string_view restaurant) {
    till.set_up_outlet();
    till.on_database([&](pos::Connection& db) {
      // The core made the device row at its start: registration fills it in.
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main Street POS', "
          "offline_prefix = 'T1-' WHERE id = 1");
      // Two of the three payment methods are of type Cash and only Card is of type Bank, which is
      // what the provider mode test turns on.
      testing::cache_outlet_profile(
          db, testing::outlet_profile_json(
                  "Main Street POS", 3,
                  fmt::format(
                      R"("payment_methods":[{{"mode_of_payment":"Cash","type":"Cash","default":1}},)"
                      R"({{"mode_of_payment":"Card","type":"Bank"}},{{"mode_of_payment":"Till Cash","type":"Cash"}}],)"
                      R"("date_format":" dd/mm/yyyy ","restaurant":{})",
                      restaurant)));
    });
  }

  Result<OutletSnapshot> snapshot() {
    // Starts as an error, so a callback that never ran shows up as "not run" and cannot pass for
    // an empty snapshot.
    Result<OutletSnapshot> out = std::unexpected(RestaurantError(ErrorCode::internal, "not run"));
    till.on_database([&](pos::Connection& db) { out = load_outlet_snapshot(db, till.clock()); });
    return out;
  }

  testing::ServiceOnDisk till{kNow};
};

TEST_F(OutletSnapshotOnDisk, ATerminalShowsItsHubsSnapshotAndItsOwnWhileTheHubIsAway) {
  outlet(R"({"enabled":true})");
  till.stand_ins.hub->role = pos::DeviceRole::terminal;
  const std::string own = outlet_snapshot_text(till.service()).value();
  EXPECT_THAT(own, HasSubstr(R"("outletName":"Main Street POS")"));
  ASSERT_EQ(till.stand_ins.hub->calls.size(), 1U);
  EXPECT_EQ(till.stand_ins.hub->calls[0].request, "outlet_snapshot");

  till.stand_ins.hub->handler = [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(json(R"({"outletName":"Hub Street"})"));
  };
  // The hub's answer is handed on as it came: an object with a single member would not survive
  // being read into a full snapshot and written again.
  EXPECT_EQ(outlet_snapshot_text(till.service()), R"({"outletName":"Hub Street"})");

  // The handler is still in place, so a till that asked would get Hub Street. The call count
  // staying at 2 shows that a standalone till does not ask.
  till.stand_ins.hub->role = pos::DeviceRole::standalone;
  EXPECT_EQ(outlet_snapshot_text(till.service()), own);
  EXPECT_EQ(till.stand_ins.hub->calls.size(), 2U);
}

TEST_F(OutletSnapshotOnDisk, ATillWithoutAnOutletHasNoSnapshot) {
  EXPECT_EQ(snapshot(),
            std::unexpected(RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first")));
}

TEST_F(OutletSnapshotOnDisk, TheInterfaceNeverSeesTheQrWatchKey) {
  outlet(R"({"enabled":true,"qr":{"watch_key":"s3cret","menu":"on"}})");
  till.on_database(
      [](pos::Connection& db) { testing::put_master(db, "restaurant_floor", "Ground", R"({"name":"Ground"})"); });
  const auto s = snapshot();
  ASSERT_TRUE(s) << s.error().message;
  // Only the key is taken out; its neighbour menu and the rest of the settings stay.
  EXPECT_EQ(pos::write_json(s->settings), R"({"enabled":true,"qr":{"menu":"on"}})");
  EXPECT_EQ(s->floors, std::vector{json(R"({"name":"Ground"})")});
  EXPECT_TRUE(s->sections.empty());
  EXPECT_TRUE(s->printers.empty());
  EXPECT_EQ(s->pricing, std::nullopt);
  EXPECT_EQ(s->outlet_name, "Main Street POS");
  EXPECT_EQ(s->date_format, "dd/mm/yyyy");
  // Looks at the written text as well, so the key cannot slip out through some other field of the
  // snapshot.
  EXPECT_THAT(serialize_outlet_snapshot(*s), Not(HasSubstr("watch_key")));
  EXPECT_THAT(serialize_outlet_snapshot(*s), EndsWith(R"("pricing":null,"providers":[],"dateFormat":"dd/mm/yyyy"})"));
}

TEST_F(OutletSnapshotOnDisk, AProviderPaymentModeIsKeptOnlyWhenItNamesACardLikeMode) {
  struct Case {
    const char* mode;
    bool kept_in_settings;
    std::vector<std::string> methods;
  };
  // Card exists and is not cash, so the setting is kept and Card leaves the list of ordinary
  // payment methods. A cash mode or an unknown one drops the setting and leaves the methods alone.
  // A blank mode stays in the settings but names nothing, so no method is removed.
  const Case cases[] = {
      {R"("Card")", true, {"Cash", "Till Cash"}},
      {R"("Cash")", false, {"Cash", "Card", "Till Cash"}},
      {R"("Till Cash")", false, {"Cash", "Card", "Till Cash"}},
      {R"("Voucher")", false, {"Cash", "Card", "Till Cash"}},
      {R"("  ")", true, {"Cash", "Card", "Till Cash"}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.mode);
    outlet(fmt::format(R"({{"service_provider_mode":{}}})", each.mode));
    const auto s = snapshot();
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->settings.find("service_provider_mode") != nullptr, each.kept_in_settings);
    std::vector<std::string> methods;
    for (const auto& method : s->profile.payment_methods) methods.push_back(method.mode_of_payment);
    EXPECT_EQ(methods, each.methods);
  }
}

TEST_F(OutletSnapshotOnDisk, TheRestaurantExtensionIsTheObjectOrNothing) {
  // Tells two outcomes apart: nullopt inside a good result means there is no extension, while a
  // failed read would be an error and match none of the expectations below.
  const auto extension = [&] {
    Result<std::optional<pos::JsonValue>> out = std::nullopt;
    till.on_database([&](pos::Connection& db) { out = load_restaurant_extension(db); });
    return out;
  };
  EXPECT_EQ(extension(), std::nullopt);  // nothing cached
  outlet(R"({"enabled":true})");
  EXPECT_EQ(extension(), json(R"({"enabled":true})"));
  // The member is present but is a text and not an object, which reads the same as having no
  // extension.
  outlet(R"("on")");
  EXPECT_EQ(extension(), std::nullopt);
}

}  // namespace
}  // namespace restaurant
