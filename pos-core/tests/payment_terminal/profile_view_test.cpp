/*
 * Checks how bootstrap_view turns a Bootstrap into the ProfileView with its labels, defaults and
 * cleaned lists. Each test lays its own JSON members over the shared test profile, reads the
 * result with read_bootstrap and compares parts of the view. The inputs mix good entries with
 * blank, repeated and unusable ones, so the expected lists show both what is kept and in which
 * order.
 */
#include "pos-core/src/payment_terminal/profile_view.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {
namespace {

// The test profile (JOD at 3, one Cash mode) with the top-level members
// `more` and the POS profile members `in_profile`, both JSON object members.
Bootstrap profile(std::string_view more, std::string_view in_profile = "") {
  JsonValue document = parse_json(profile_text()).value();
  // The doubled braces are literal braces to fmt, so the members given are wrapped into one
  // object, and an empty text gives an object without members.
  const JsonValue top = parse_json(fmt::format("{{{}}}", more)).value();
  // Setting replaces a member of the same name as a whole: a test that gives "company" must repeat
  // whatever it needs from it.
  for (const auto& [key, value] : top.members()) document.set(key, value);
  // The inner profile is taken out, extended and put back, because its members are to be merged
  // one by one and not replaced together. The test profile must have this member, since the result
  // is used unchecked.
  JsonValue pos_profile = *document.remove("profile");
  const JsonValue extra = parse_json(fmt::format("{{{}}}", in_profile)).value();
  for (const auto& [key, value] : extra.members()) pos_profile.set(key, value);
  document.set("profile", std::move(pos_profile));
  auto read = read_bootstrap(std::move(document));
  EXPECT_TRUE(read) << read.error().text();
  // A failed read is recorded by the check above without ending the test, so an empty Bootstrap
  // lets the caller run on.
  return read ? std::move(*read) : Bootstrap{};
}

// Replaces the whole list of payment methods, which is why Cash is listed again. The terminal
// entries refer to Card and Wallet by name.
constexpr std::string_view kCardAndWallet =
    R"("payment_methods":[{"mode_of_payment":"Cash","type":"Cash"},{"mode_of_payment":"Card","type":"Bank"},)"
    R"({"mode_of_payment":"Wallet","type":"Phone"}])";

TEST(BootstrapView, TheTaxLabelNamesTheFirstTaxAndSumsEveryRate) {
  struct Case {
    std::string taxes;
    std::string label;
    std::string tax_name;  // the company's, when it gives none
  };
  // In the last case the row with idx 1 comes first. Its description "16%" is only a rate, so the
  // name is taken from "Sales Tax - TF" without the suffix, and the rates 6.50 and 10 add up to
  // 16.5. In the case before it, "VAT 15% - KSA" gives the name VAT, with the rate appended once.
  const std::vector<Case> cases = {
      {"", "0%", "Tax"},
      {R"({"charge_type":"On Net Total","account_head":"VAT - TF","description":"VAT 15% - KSA","rate":15})", "VAT 15%",
       "VAT"},
      // Sorted by idx; a description of only a rate gives way to the account.
      {R"({"idx":2,"charge_type":"On Net Total","account_head":"Service - TF","description":"Service","rate":10},)"
       R"({"idx":1,"charge_type":"On Net Total","account_head":"Sales Tax - TF","description":"16%","rate":"6.50"})",
       "Sales Tax 16.5%", "Sales Tax"},
  };
  for (const Case& c : cases) {
    const ProfileView view = bootstrap_view(profile(fmt::format(R"("taxes":[{}])", c.taxes)));
    EXPECT_EQ(view.tax_label, c.label) << c.taxes;
    EXPECT_EQ(view.company_texts.tax_name, c.tax_name) << c.taxes;
  }
}

TEST(BootstrapView, TaxTemplatesAreLabelledAndTheUnusableLeftOut) {
  // "Dine In" is the default because taxes_and_charges names it, and is_default on "Export" does
  // not change that. Its rate is 16 from the profile's own rows rather than the 5 in the template,
  // and it is inclusive for the same reason.
  const ProfileView view = bootstrap_view(profile(
      R"("taxes":[{"charge_type":"On Net Total","account_head":"VAT - TF","description":"VAT 16%","rate":16,)"
      R"("included_in_print_rate":1}])",
      R"("taxes_and_charges":"Dine In","tax_templates":[)"
      R"({"name":"Dine In","title":"Restaurant","taxes":[{"account_head":"VAT - TF","description":"VAT","rate":5}]},)"
      R"({"name":" Take Away ","title":"Counter","taxes":[{"account_head":"VAT - TF","description":"VAT","rate":16}]},)"
      R"({"name":"Kiosk","title":"  ","taxes":[{"charge_type":"On Net Total","account_head":"VAT - TF",)"
      R"("description":"VAT 16%","rate":16}]},)"
      R"({"name":"Take Away","taxes":[{"account_head":"VAT - TF","rate":1}]},)"
      R"({"name":"Delivery","taxes":[{"charge_type":"Actual","account_head":"Fee - TF","rate":1}]},)"
      R"({"name":"Staff","taxes":[{"account_head":" ","rate":1}]},)"
      R"({"name":"Export","is_default":1,"taxes":[]}])"));
  // Three templates would read "VAT 16%", so they are told apart by title, or by name where the
  // title is blank, as for Kiosk. The second "Take Away" repeats a name once spaces are trimmed.
  // Delivery has an Actual charge and Staff a blank account, so both drop out, while Export
  // without taxes stays at 0%.
  const std::vector<TaxTemplateEntry> expected = {
      // The default takes the profile's own rows; three labels collide.
      {.name = "Dine In", .label = "Restaurant", .rate = "16", .inclusive = true, .is_default = true},
      {.name = "Take Away", .label = "Counter", .rate = "16", .inclusive = false, .is_default = false},
      {.name = "Kiosk", .label = "Kiosk", .rate = "16", .inclusive = false, .is_default = false},
      {.name = "Export", .label = "0%", .rate = "0", .inclusive = false, .is_default = false},
  };
  EXPECT_EQ(view.tax_templates, expected);
}

TEST(BootstrapView, PhoneCodesDenominationsScaleRulesAndTerminalsAreNormalised) {
  const ProfileView view = bootstrap_view(profile(
      fmt::format(
          R"({},"company":{{"name":"Tovira Foods","phone_country_code":" 00962 "}},)"
          R"("phone_country_codes":[{{"iso":" SA ","name":" Saudi Arabia ","code":"00966"}},)"
          R"({{"iso":"XX","name":"Long","code":"12345"}},{{"iso":"ZZ","name":"None","code":"+0"}}],)"
          R"("cash_denominations":[{{"value":500,"kind":"Note"}},{{"value":100,"kind":"note","label":" C "}},)"
          R"({{"value":"100.00","kind":"coin","label":"again"}},{{"value":0.5,"kind":" COIN "}},{{"value":0,"kind":"coin"}},)"
          R"({{"value":2,"kind":"token"}}],)"
          R"("payment_terminals":[{{"name":" T1 ","provider":"Pine Labs Cloud","mode_of_payment":" Card ",)"
          R"("needs_internet":true,"config":{{"security_token":"s3cret"}}}},)"
          R"({{"name":"T2","provider":"Geidea","mode_of_payment":"Voucher"}},)"
          R"({{"name":"T1","provider":"Geidea","mode_of_payment":"Wallet"}},)"
          R"({{"name":"T3","provider":"Acme Pay","mode_of_payment":"Card"}},)"
          R"({{"name":"{}","provider":"Geidea","mode_of_payment":"Card"}},)"
          R"({{"name":"T4","provider":"upi-qr","mode_of_payment":"Wallet","label":" Scan "}}])",
          kCardAndWallet, std::string(141, 'n')),
      R"("scale_barcode_rules":[{"prefix":" 2 ","plu_length":5,"value_type":" Weight ","value_decimals":3},)"
      R"({"prefix":"21a","plu_length":5,"value_type":"weight"},{"prefix":"22","plu_length":11,"value_type":"price"},)"
      R"({"prefix":"23","plu_length":9,"value_type":"price","value_decimals":7},)"
      R"({"prefix":"24","plu_length":4,"value_type":"count"},{"prefix":"2","plu_length":4,"value_type":"price"},)"
      R"({"prefix":"250","plu_length":8,"value_type":"PRICE"}])"));

  // Phone codes follow the rules of a single entry: 00962 becomes +962, while five digits, or only
  // a zero, leave the code out.
  EXPECT_EQ(view.default_phone_code, "+962");
  EXPECT_EQ(view.phone_codes, (std::vector<PhoneCodeEntry>{{.iso = "SA", .name = "Saudi Arabia", .code = "+966"}}));
  // Denominations are compared by value, so the coin of "100.00" counts as a repeat of the note of
  // 100 and the first one stays. The zero value and the unknown kind "token" are dropped, and a
  // missing label is filled from the value.
  EXPECT_EQ(view.denominations, (std::vector<DenominationEntry>{{.value = "500", .label = "500", .coin = false},
                                                                {.value = "100", .label = "C", .coin = false},
                                                                {.value = "0.5", .label = "0.5", .coin = true}}));
  // The prefix is trimmed and the kind of value ignores case. Rules with a letter in the prefix,
  // an unknown kind or a prefix already taken are left out. Decimals that are not given stay empty
  // instead of becoming 0.
  EXPECT_EQ(view.scale_rules, (std::vector<ScaleRuleEntry>{
                                  {.prefix = "2", .value_decimals = 3, .plu_length = 5, .price = false},
                                  {.prefix = "250", .value_decimals = std::nullopt, .plu_length = 8, .price = true}}));
  // T2 names a payment mode the profile lacks, the second T1 repeats a name, T3 has an unknown
  // provider and the last refused one has the overlong name. The kept terminals hold the order of
  // the input, and a blank or missing label falls back to the name.
  EXPECT_EQ(view.payment_terminals, (std::vector<TerminalSummary>{{.name = "T1",
                                                                   .mode_of_payment = "Card",
                                                                   .label = "T1",
                                                                   .available = false,
                                                                   .needs_internet = true,
                                                                   .kind = TerminalKind::pine_labs_cloud},
                                                                  {.name = "T4",
                                                                   .mode_of_payment = "Wallet",
                                                                   .label = "Scan",
                                                                   .available = false,
                                                                   .needs_internet = false,
                                                                   .kind = TerminalKind::upi_qr}}));
}

// "code|symbol|on right|number format|precision|fraction|units|smallest", "-"
// for none.
std::string currency_text(const CurrencyView& c) {
  // An absent text shows as "-" while an empty one leaves nothing between the bars, so "false||3"
  // means an empty number format and not a missing one.
  const auto text = [](const std::optional<std::string>& t) { return t.value_or("-"); };
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", c.rules.currency, text(c.rules.symbol), c.rules.symbol_on_right,
                     c.rules.number_format, c.rules.precision, text(c.fraction),
                     c.fraction_units ? std::to_string(*c.fraction_units) : "-", text(c.smallest_fraction));
}

TEST(BootstrapView, TheCurrencyPartCountsOnlyForTheProfilesCurrency) {
  struct Case {
    std::string currency;  // the currency part's members
    std::string in_profile;
    std::string rules;
  };
  // When the part applies, its own smallest fraction wins: "0.0050" gives 0.005 although the
  // profile says 0.01. The USD part is ignored as a whole, symbol and format included, and the
  // profile's 0.25 is used. Decimal texts lose their trailing zeros in both places.
  const std::vector<Case> cases = {
      {R"("code":" JOD ","symbol":" JD ","symbol_on_right":true,"fraction":" Fils ","fraction_units":1000,)"
       R"("number_format":" #,###.### ","smallest_currency_fraction_value":"0.0050")",
       R"("smallest_currency_fraction_value":"0.01")", "JOD|JD|true|#,###.###|3|Fils|1000|0.005"},
      // A nameless part is the profile's; a blank symbol and no units are none.
      {R"("symbol":" ","fraction_units":0)", R"("smallest_currency_fraction_value":"0.050")",
       "JOD|-|false||3|-|-|0.05"},
      {R"("code":"USD","symbol":"$","fraction":"Cent","number_format":"#,###.##")",
       R"("smallest_currency_fraction_value":"0.25")", "JOD|-|false||3|-|-|0.25"},
      // Precision 9 holds at 6; a smallest fraction of zero is none.
      {R"("code":"JOD")", R"("currency_precision":9,"smallest_currency_fraction_value":0)", "JOD|-|false||6|-|-|-"},
  };
  for (const Case& c : cases) {
    const ProfileView view = bootstrap_view(profile(fmt::format(R"("currency":{{{}}})", c.currency), c.in_profile));
    EXPECT_EQ(currency_text(view.currency_rules), c.rules) << c.currency;
    // The precision is held in two places of the view, and they must agree, also after the limit
    // of 6 has been applied.
    EXPECT_EQ(view.precision, view.currency_rules.rules.precision) << c.currency;
  }
}

TEST(BootstrapView, CompanyTextsFallBackToTheirDefaults) {
  // Blank texts count as not given. The tax row is there to supply the tax name, which comes from
  // its account as "Sales Tax".
  const ProfileView blank = bootstrap_view(profile(
      R"("company":{"name":"Tovira Foods","company_name":"Tovira","invoice_title":" ","tax_id_label":" ",)"
      R"("receipt_qr":"qr"},"taxes":[{"charge_type":"On Net Total","account_head":"Sales Tax - TF","rate":8}])"));
  const CompanyTexts& b = blank.company_texts;
  EXPECT_EQ(b.company_name_ar, "Tovira");
  EXPECT_EQ(b.invoice_title, "Tax Invoice");
  EXPECT_EQ(b.credit_note_title, "Credit Note");
  // The receipt titles have no default of their own: they take the invoice and credit note titles,
  // whether those were given or are defaults themselves.
  EXPECT_EQ(b.receipt_title, "Tax Invoice");
  EXPECT_EQ(b.receipt_credit_note_title, "Credit Note");
  EXPECT_EQ(b.tax_id_label, "Tax ID");
  EXPECT_EQ(b.tax_name, "Sales Tax");
  // A QR mode that is not known gives none, and Arabic titles have no default either.
  EXPECT_EQ(b.receipt_qr, std::nullopt);
  EXPECT_EQ(b.invoice_title_ar, std::nullopt);

  const ProfileView given = bootstrap_view(
      profile(R"("company":{"name":"Tovira Foods","company_name":"Tovira","company_name_ar":"توفيرا",)"
              R"("invoice_title":" Simplified ","invoice_title_ar":" مبسطة ","credit_note_title":"Refund",)"
              R"("tax_name":" GST ","receipt_qr":"zatca_tlv","tax_code_label":" "})"));
  const CompanyTexts& g = given.company_texts;
  EXPECT_EQ(g.company_name_ar, "توفيرا");
  // The given title is trimmed first and then carried over to the receipt, in both languages.
  EXPECT_EQ(g.receipt_title, "Simplified");
  EXPECT_EQ(g.receipt_title_ar, "مبسطة");
  EXPECT_EQ(g.receipt_credit_note_title, "Refund");
  EXPECT_EQ(g.tax_name, "GST");
  EXPECT_EQ(g.receipt_qr, ReceiptQrMode::zatca_tlv);
  EXPECT_EQ(g.tax_code_label, std::nullopt);
}

TEST(BootstrapView, ZoneDateFormatSwitchesAndFlags) {
  const ProfileView on = bootstrap_view(
      profile(R"("site_timezone":" Asia/Riyadh ","date_format":" dd-mm-yyyy ","credit":{"enabled":"1"},)"
              R"("features":{"credit_sales":true,"retail_expenses":2})",
              R"("allow_rate_change":1,"loyalty_enabled":1,"customer":"Walk-in","taxes_and_charges":"Dine In")"));
  EXPECT_EQ(on.site_time_zone, "Asia/Riyadh");
  EXPECT_EQ(on.date_format, "dd-mm-yyyy");
  // Comparing the whole struct also shows that no other switch was turned on, as the ones not
  // named here keep their defaults.
  EXPECT_EQ(on.switches, (ProfileSwitches{.allow_rate_change = true, .loyalty_enabled = true}));
  // Flags arrive as booleans, numbers or texts: true, 2 and "1" all count as on.
  EXPECT_TRUE(on.credit_extension && on.house_account && on.credit_sales && on.retail_expenses);
  EXPECT_EQ(on.default_customer, "Walk-in");
  EXPECT_EQ(on.default_taxes_template, "Dine In");

  // An unknown time zone and a blank date format are dropped, so the view holds either a usable
  // value or none.
  const ProfileView off = bootstrap_view(
      profile(R"("site_timezone":"Mars/Olympus","date_format":" ","credit":{"enabled":"yes"},"features":{})"));
  EXPECT_EQ(off.site_time_zone, std::nullopt);
  EXPECT_EQ(off.date_format, std::nullopt);
  // The extension counts as present because the "credit" member is there at all, while "yes" does
  // not switch the house account on.
  EXPECT_TRUE(off.credit_extension);
  EXPECT_FALSE(off.house_account || off.credit_sales || off.retail_expenses);
  // Without a "credit" member the extension is absent, which sets this apart from one that is
  // present but not enabled.
  EXPECT_FALSE(bootstrap_view(profile("")).credit_extension);
}

}  // namespace
}  // namespace pos::testing
