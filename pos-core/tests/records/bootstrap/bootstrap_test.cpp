/*
 * Checks how profile JSON becomes a Bootstrap: which members are required, which faults refuse the
 * whole text and which only lose the faulty part. Most tests put together a small profile with
 * profile_text, replacing one part, and compare the record or the exact error message; two JSON
 * fixtures cover the smallest and the fullest profile. Later tests use the record that was read to
 * check the currency rules and the access to members it has no field for. The last ones pin the
 * list limits and the handling of bad optional members.
 */
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/records/bootstrap/read_both.hpp"

namespace pos {
namespace {

using testing::dec;
using testing::failure;
using testing::fixture;
using testing::read_both;
using testing::read_ok;

JsonValue json(std::string_view text) { return parse_json(text).value(); }

// A profile text from its three required parts and any further members.
struct Parts {
  // The parts are raw JSON, not escaped or checked, so a test can put "null" or a plain string
  // where an object belongs. The defaults form the smallest profile these tests need to read
  // without error.
  std::string_view device = R"({"device_id":"DEV-0007"})";
  std::string_view profile = R"({"name":"Main Street POS","company":"Tovira Foods","currency":"JOD"})";
  std::string_view company = R"({"name":"Tovira Foods"})";
  // Further top-level members, separated by commas, without outer braces and without a leading
  // comma.
  std::string_view more = "";
};

std::string profile_text(const Parts& parts) {
  // The outer doubled braces come out as the literal ones of the document. The comma is added only
  // when there are further members, because JSON allows none before the closing brace.
  return fmt::format(R"({{"device":{},"profile":{},"company":{}{}{}}})", parts.device, parts.profile, parts.company,
                     parts.more.empty() ? "" : ",", parts.more);
}

Bootstrap read_ok(std::string_view text) {
  auto read = read_both(text, read_bootstrap);
  // A failure shows the message with its text, then an empty Bootstrap is returned so that the
  // checks of the calling test still run.
  EXPECT_TRUE(read) << read.error().text() << "\n" << text;
  return read ? *read : Bootstrap{};
}

TEST(Bootstrap, MinimalProfileTakesTheDefaults) {
  const Bootstrap b = read_ok(fixture("minimal.json"));
  EXPECT_EQ(b.device, (BootstrapDevice{"DEV-0007", "T7", "Main Street POS"}));
  EXPECT_EQ(b.profile.name, "Main Street POS");
  EXPECT_EQ(b.company.name, "Tovira Foods");
  // Absent lists become empty ones, while absent single members below stay nullopt. Code that uses
  // a list therefore cannot tell a missing one from an empty one.
  EXPECT_TRUE(b.payment_methods.empty());
  EXPECT_TRUE(b.taxes.empty());
  EXPECT_TRUE(b.item_tax_templates.empty());
  EXPECT_TRUE(b.phone_country_codes.empty());
  EXPECT_TRUE(b.cash_denominations.empty());
  EXPECT_TRUE(b.payment_terminals.empty());
  EXPECT_EQ(b.server_time, std::nullopt);
  EXPECT_EQ(b.currency, std::nullopt);
  EXPECT_EQ(b.site_timezone, std::nullopt);
  EXPECT_EQ(b.settings, std::nullopt);
  EXPECT_EQ(b.date_format, std::nullopt);
  EXPECT_EQ(b.approvals, std::nullopt);
}

TEST(Bootstrap, FullProfileReadsEveryMember) {
  const std::string text = fixture("full.json");
  const Bootstrap b = read_ok(text);

  // Item and customer groups are kept as JSON values, so an object and a bare string can stand in
  // the same list. Texts are kept as written, such as "Price" with its capital, and the second
  // scale rule shows that its last number may be absent.
  EXPECT_EQ(b.profile, (BootstrapProfile{
                           .name = "Main Street POS",
                           .company = "Tovira Foods",
                           .warehouse = "Main Street Stores - TF",
                           .selling_price_list = "Standard Selling",
                           .currency = "JOD",
                           .currency_precision = 3,
                           .smallest_currency_fraction_value = dec("0.005"),
                           .customer = "Walk-in Customer",
                           .update_stock = true,
                           .ignore_pricing_rule = false,
                           .allow_rate_change = true,
                           .allow_discount_change = true,
                           .disable_rounded_total = false,
                           .taxes_and_charges = "Jordan Sales Tax - TF",
                           .item_groups = {json(R"({"item_group": "Drinks"})"), JsonValue("Mains")},
                           .customer_groups = {json(R"({"customer_group": "Individual"})")},
                           .write_off_limit = dec("0.500"),
                           .print_format = "Tovira Receipt",
                           .allow_negative_stock = true,
                           .tax_templates = {{"Jordan Sales Tax - TF",
                                              "Jordan Sales Tax",
                                              true,
                                              {{"On Net Total", "Sales Tax - TF", "Sales Tax 16%", dec("16"), true}}},
                                             {"Exempt - TF", "Exempt", false, {}}},
                           .loyalty_enabled = false,
                           .allow_return_without_invoice = true,
                           .scale_barcode_rules = {{"21", 5, "weight", 3}, {"22", 5, "Price", std::nullopt}},
                       }));
  // The reader does not trim: the tax code label keeps its spaces here, and
  // PrintCompany::from_bootstrap removes them when the texts are prepared for printing.
  EXPECT_EQ(b.company, (BootstrapCompany{
                           .name = "Tovira Foods",
                           .company_name = "Tovira Foods LLC",
                           .company_name_ar = "شركة توفيرا للأغذية",
                           .tax_id = "300123456700003",
                           .cr_number = "1010123456",
                           .address_lines = {"12 Rainbow Street", "Amman 11183"},
                           .phone = "+962 6 555 0101",
                           .email = "accounts@tovira.example",
                           .phone_country_code = "+962",
                           .country = "Jordan",
                           .tax_name = "Sales Tax",
                           .tax_name_ar = "ضريبة المبيعات",
                           .tax_id_label = "Tax No.",
                           .tax_id_label_ar = "الرقم الضريبي",
                           .invoice_title = "Tax Invoice",
                           .invoice_title_ar = "فاتورة ضريبية",
                           .credit_note_title = "Credit Note",
                           .credit_note_title_ar = "إشعار دائن",
                           .receipt_title = "Receipt",
                           .receipt_title_ar = "إيصال",
                           .receipt_credit_note_title = "Return Receipt",
                           .receipt_credit_note_title_ar = "إيصال مرتجع",
                           .receipt_qr = "none",
                           .tax_code_label = " Tax code ",
                       }));
  EXPECT_EQ(b.payment_methods,
            (std::vector<BootstrapPayment>{{"Cash", "Cash", true}, {"Visa", "Bank", false}, {"CliQ", "Phone", false}}));
  // Unlike the rows inside a tax template above, these begin with an idx, which decides the order
  // when a tax name is picked for printing.
  EXPECT_EQ(b.taxes, (std::vector<BootstrapTax>{
                         {1, "On Net Total", "Sales Tax - TF", "Sales Tax 16%", dec("16"), true},
                         {2, "On Net Total", "Service - TF", "Service 10%", dec("10.0"), false},
                     }));
  EXPECT_EQ(b.item_tax_templates, (std::vector<ItemTaxTemplate>{{"Zero Rated - TF", {{"Sales Tax - TF", dec("0")}}},
                                                                {"Reduced - TF", {{"Sales Tax - TF", dec("4")}}}}));
  EXPECT_EQ(b.server_time, "2025-03-07 09:05:03.040512");
  EXPECT_EQ(b.currency, (BootstrapCurrency{"JOD", "JD", true, "Fils", 1000, "#,###.###", 3, dec("0.005")}));
  EXPECT_EQ(b.phone_country_codes,
            (std::vector<BootstrapPhoneCode>{{"JO", "Jordan", "+962"}, {"SA", "Saudi Arabia", "+966"}}));
  EXPECT_EQ(b.cash_denominations,
            (std::vector<BootstrapDenomination>{{dec("50"), "50 JD", "note"}, {dec("0.5"), "Half dinar", "coin"}}));
  EXPECT_EQ(b.site_timezone, "Asia/Amman");
  EXPECT_EQ(b.settings, (BootstrapSettings{3, 3}));
  ASSERT_EQ(b.payment_terminals.size(), 2u);
  EXPECT_EQ(b.payment_terminals[0].name, "Counter Card");
  // Compared as the literal from the document, so the digits must survive as they were written.
  EXPECT_EQ(b.payment_terminals[0].config.find("store_id")->number_literal(), "1221258");
  EXPECT_EQ(b.payment_terminals[1].mode_of_payment, "CliQ");
  EXPECT_EQ(b.date_format, "dd-mm-yyyy");
  EXPECT_EQ(b.approvals, (BootstrapApprovals{{"Outlet Manager", "Area Manager"},
                                             dec("15"),
                                             {"line_void", "bill_clear", "discount_over_limit"},
                                             {{"line_void", "Void a line", "إلغاء سطر"}}}));

  // The moving text form gives the same profile, document included.
  const auto moved = read_bootstrap_text(text);
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_TRUE(*moved == b);
  // The whole parsed document is kept beside the typed members; extension() in the next test reads
  // from it.
  EXPECT_EQ(b.document.value(), json(text));
}

TEST(Bootstrap, ExtensionReachesMembersTheRecordDoesNotModel) {
  const Bootstrap b = read_ok(fixture("full.json"));
  ASSERT_NE(b.extension("restaurant"), nullptr);
  EXPECT_EQ(*b.extension("restaurant"), json(R"({"outlet": "Main Street", "kds": true})"));
  EXPECT_EQ(*b.extension("features"), json(R"({"credit_sales": 1, "item_sizes": false})"));
  EXPECT_EQ(b.extension("expenses"), nullptr);  // null
  // Member names are matched with their case.
  EXPECT_EQ(b.extension("Restaurant"), nullptr);
  EXPECT_EQ(b.extension("shared_prices_editable"), nullptr);
  // A default-constructed record has no document to look in. It answers with a null pointer too,
  // so callers need a single check for both situations.
  EXPECT_EQ(Bootstrap{}.extension("restaurant"), nullptr);

  // A copy shares the document rather than copying it.
  const Bootstrap copy = b;
  // These are pointers, so equality means the same object in memory, not merely the same content.
  EXPECT_EQ(copy.extension("restaurant"), b.extension("restaurant"));
}

TEST(Bootstrap, AmountsTakeTheCurrencyRecordOnlyWhenItIsTheProfilesCurrency) {
  // The leading space is deliberate: the rules must still come out as "JOD" for all the cases
  // below.
  constexpr std::string_view kProfile = R"({"name":"P","company":"C","currency":" JOD","currency_precision":3})";
  // Without a usable record the amount is the code, a space and plain digits at the profile's
  // precision: "JOD 1234.500". A matching record adds its symbol, side and grouping: "1,234.500
  // JD". A USD record is ignored whole, and a blank code counts as the profile's own. A blank
  // symbol gives way to the code. A precision of 9 is lowered to 6, hence "1234.500000".
  const struct {
    std::string_view name;
    std::string_view profile;
    std::string_view more;
    std::string_view shown;
  } cases[] = {
      {"no record", kProfile, "", "JOD 1234.500"},
      {"the profile's currency", kProfile,
       R"("currency":{"code":"JOD","symbol":"JD","symbol_on_right":true,"number_format":"#,###.###"})", "1,234.500 JD"},
      {"another currency", kProfile, R"("currency":{"code":"USD","symbol":"$","number_format":"#,###.##"})",
       "JOD 1234.500"},
      {"a record without a code is the profile's", kProfile,
       R"("currency":{"code":" ","symbol":" JD ","number_format":" #,###.### "})", "JD 1,234.500"},
      {"a blank symbol", kProfile, R"("currency":{"code":"JOD","symbol":"  "})", "JOD 1234.500"},
      {"precision held to six", R"({"name":"P","company":"C","currency":"JOD","currency_precision":9})", "",
       "JOD 1234.500000"},
  };
  for (const auto& c : cases) {
    const Bootstrap b = read_ok(profile_text({.profile = c.profile, .more = c.more}));
    EXPECT_EQ(currency_rules(b).currency, "JOD") << c.name;
    EXPECT_EQ(profile_amount_text(b, dec("1234.5")), c.shown) << c.name;
  }
  // With no profile there is neither currency nor precision, so the number is written as it
  // stands.
  EXPECT_EQ(profile_amount_text(std::nullopt, dec("1234.5")), "1234.5");
}

TEST(Bootstrap, CurrencyRulesForAnInvoiceKeepItsPrecision) {
  const Bootstrap b = read_ok(profile_text(
      {.profile = R"({"name":"P","company":"C","currency":"JOD","currency_precision":3})",
       .more = R"("currency":{"code":"JOD","symbol":"JD","symbol_on_right":true,"number_format":"#,###.###"})"}));
  // The precision passed in wins over the profile's 3, so an invoice kept at two decimals prints
  // "1,234.50 JD". Symbol, side and grouping still come from the currency record.
  const CurrencyRules own = currency_rules_for(b, "JOD", 2);
  EXPECT_EQ(own.symbol, "JD");
  EXPECT_EQ(own.precision, 2u);
  EXPECT_EQ(format_amount(dec("1234.5"), own), "1,234.50 JD");

  // The record describes JOD, so nothing of it may leak into a USD amount: no symbol, no number
  // format, just the code and the precision given.
  const CurrencyRules other = currency_rules_for(b, "USD", 2);
  EXPECT_EQ(other.currency, "USD");
  EXPECT_EQ(other.symbol, std::nullopt);
  EXPECT_EQ(other.number_format, "");
  EXPECT_EQ(format_amount(dec("1234.5"), other), "USD 1234.50");
  // The minus stays with the number, after the code, and the spaces around the code are dropped.
  EXPECT_EQ(format_amount(dec("-0.5"), default_currency_rules(" JOD ", 3)), "JOD -0.500");
}

TEST(Bootstrap, RefusalsNameTheFirstFault) {
  // Complete members rather than bare values, so the cases can leave one out or change the order.
  constexpr std::string_view kDevice = R"("device":{"device_id":"DEV-0007"})";
  constexpr std::string_view kProfile = R"("profile":{"name":"P","company":"C","currency":"JOD"})";
  constexpr std::string_view kCompany = R"("company":{"name":"C"})";
  // Missing parts are reported in the fixed order device, profile, company, wherever the others
  // stand in the text: a document with only a company still names `device`. A null is not the same
  // as absent and gives a type error instead. Members that are required inside a list entry refuse
  // the whole profile, as does a top-level name given twice, even for the otherwise forgiving
  // `currency`.
  const struct {
    std::string text;
    std::string_view error;
  } cases[] = {
      {fmt::format("{{{},{}}}", kProfile, kCompany), "missing field `device`"},
      {fmt::format("{{{}}}", kCompany), "missing field `device`"},
      {fmt::format("{{{},{}}}", kCompany, kDevice), "missing field `profile`"},
      {fmt::format("{{{},{}}}", kDevice, kProfile), "missing field `company`"},
      {"{}", "missing field `device`"},
      {"[]", "invalid type: sequence, expected struct Bootstrap"},
      {R"("DEV-0007")", R"(invalid type: string "DEV-0007", expected struct Bootstrap)"},
      {profile_text({.device = "null"}), "invalid type: null, expected struct BootstrapDevice"},
      {profile_text({.device = R"("DEV-0007")"}),
       R"(invalid type: string "DEV-0007", expected struct BootstrapDevice)"},
      {profile_text({.device = R"({"device_id":"A","device_id":"B"})"}), "duplicate field `device_id`"},
      {profile_text({.profile = "null"}), "invalid type: null, expected struct BootstrapProfile"},
      {profile_text({.profile = R"({"name":"P","company":"C"})"}), "missing field `currency`"},
      {profile_text({.profile = R"({"name":"P","company":"C","currency":"JOD","write_off_limit":"abc"})"}),
       R"(invalid decimal: "abc")"},
      {profile_text(
           {.profile = R"({"name":"P","company":"C","currency":"JOD","tax_templates":[{"taxes":[{"rate":[]}]}]})"}),
       "invalid decimal: []"},
      {profile_text({.company = "{}"}), "missing field `name`"},
      {profile_text({.company = "7"}), "invalid type: integer `7`, expected struct BootstrapCompany"},
      {profile_text({.company = R"({"name":"C","address_lines":"12 Rainbow Street"})"}),
       R"(invalid type: string "12 Rainbow Street", expected a sequence)"},
      {profile_text({.more = R"("taxes":{})"}), "invalid type: map, expected a sequence"},
      {profile_text({.more = R"("taxes":[{"charge_type":"On Net Total"}])"}), "missing field `account_head`"},
      {profile_text({.more = R"("taxes":["VAT"])"}), R"(invalid type: string "VAT", expected struct BootstrapTax)"},
      {profile_text({.more = R"("payment_methods":[{"mode_of_payment":"Cash"},{"type":"Cash"}])"}),
       "missing field `mode_of_payment`"},
      {profile_text({.more = R"("payment_methods":"Cash")"}), R"(invalid type: string "Cash", expected a sequence)"},
      {profile_text({.more = R"("item_tax_templates":[{"taxes":[]}])"}), "missing field `name`"},
      {profile_text({.more = R"("currency":null,"date_format":"x","currency":{})"}), "duplicate field `currency`"},
  };
  for (const auto& c : cases) {
    const auto read = read_both(c.text, read_bootstrap);
    // The message is compared without a position, so the cases do not depend on where a fault sits
    // in the text.
    EXPECT_EQ(failure(read).message, c.error) << c.text;
  }

  // The text form places the fault; the message alone is what callers wrap.
  EXPECT_EQ(failure(read_bootstrap_text("{\n  \"device\": {},\n  \"profile\": {}\n}")).text(),
            "missing field `name` at line 3 column 15");
  // The text breaks off after 12 characters, and the position is that of the last one. In the
  // check above, column 15 is the closing brace of the empty profile, the point where `name` is
  // known to be missing; the empty device before it is accepted.
  EXPECT_EQ(failure(read_bootstrap_text(R"({"device":{})")).text(), "EOF while parsing an object at line 1 column 12");
}

// `count` copies of the element, as a JSON sequence.
std::string copies(std::size_t count, std::string_view element) {
  std::string list = "[";
  // The comma goes in front of all elements but the first, so a count of 0 gives "[]" and no count
  // leaves a trailing comma.
  for (std::size_t i = 0; i < count; ++i) list.append(i == 0 ? "" : ",").append(element);
  return list + "]";
}

TEST(Bootstrap, EveryListIsCappedAtAThousandEntries) {
  // Complete rows with their required members, so that the length is the only thing that can
  // refuse the list. Some lambdas below capture these two strings by reference, which works
  // because they live as long as the test.
  const std::string tax = R"({"charge_type":"On Net Total","account_head":"VAT","rate":"16"})";
  const std::string template_row = R"({"tax_type":"VAT","tax_rate":"16"})";
  const struct {
    // Used twice: as the trace label and as the end of the expected message. It must therefore
    // match the reader's wording exactly.
    std::string what;
    std::function<std::string(std::size_t)> profile;  // the profile with a list of that many entries
  } lists[] = {
      {"payment methods",
       [](std::size_t n) {
         return profile_text({.more = "\"payment_methods\":" + copies(n, R"({"mode_of_payment":"Cash"})")});
       }},
      {"taxes", [&](std::size_t n) { return profile_text({.more = "\"taxes\":" + copies(n, tax)}); }},
      {"item tax templates",
       [](std::size_t n) { return profile_text({.more = "\"item_tax_templates\":" + copies(n, R"({"name":"T"})")}); }},
      {"item tax template rows",
       [&](std::size_t n) {
         // The long list sits inside a single template here, so the limit is tested on the rows
         // while the list of templates has one entry.
         return profile_text(
             {.more = "\"item_tax_templates\":[{\"name\":\"T\",\"taxes\":" + copies(n, template_row) + "}]"});
       }},
      {"phone country codes",
       [](std::size_t n) {
         return profile_text({.more = "\"phone_country_codes\":" + copies(n, R"({"code":"962"})")});
       }},
      {"cash denominations",
       [](std::size_t n) { return profile_text({.more = "\"cash_denominations\":" + copies(n, R"({"value":"1"})")}); }},
      {"payment terminals",
       [](std::size_t n) { return profile_text({.more = "\"payment_terminals\":" + copies(n, R"({"name":"A"})")}); }},
      {"tax templates",
       [](std::size_t n) {
         // Replacing the profile part drops its defaults, so the required name, company and
         // currency have to be written out again.
         const std::string profile =
             R"({"name":"P","company":"C","currency":"JOD","tax_templates":)" + copies(n, R"({"name":"T"})") + "}";
         return profile_text({.profile = profile});
       }},
      {"tax template rows",
       [&](std::size_t n) {
         // Two closing brackets more than in the case above, since the rows belong to one template
         // within the list.
         const std::string profile =
             R"({"name":"P","company":"C","currency":"JOD","tax_templates":[{"name":"T","taxes":)" + copies(n, tax) +
             "}]}";
         return profile_text({.profile = profile});
       }},
      {"scale barcode rules",
       [](std::size_t n) {
         const std::string profile = R"({"name":"P","company":"C","currency":"JOD","scale_barcode_rules":)" +
                                     copies(n, R"({"prefix":"21"})") + "}";
         return profile_text({.profile = profile});
       }},
      {"item groups",
       [](std::size_t n) {
         return profile_text({.profile = R"({"name":"P","company":"C","currency":"JOD","item_groups":)" +
                                         copies(n, R"({"item_group":"G"})") + "}"});
       }},
      {"address lines",
       [](std::size_t n) {
         // Here the elements are plain strings, not objects, and the list belongs to the company
         // part.
         return profile_text({.company = R"({"name":"C","address_lines":)" + copies(n, R"("x")") + "}"});
       }},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.what);
    // The limit is inclusive: 1000 entries are read and 1001 refused. Testing both sides catches a
    // limit that is off by one in either direction.
    EXPECT_TRUE(read_bootstrap_text(list.profile(1000)));
    const auto refused = read_bootstrap_text(list.profile(1001));
    // ASSERT rather than EXPECT, because the next line reads the error, which exists only when the
    // read failed.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "invalid length 1001, expected at most 1000 " + list.what);
  }
}

TEST(Bootstrap, OptionalMembersSwallowTheirFaults) {
  // A mixture of bad optional members in one text that must still read. It shows what is lost with
  // each fault: a single entry, a whole member or nothing at all.
  const Bootstrap b = read_ok(profile_text({.more = R"(
    "payment_methods": null, "taxes": null, "item_tax_templates": null,
    "currency": "EUR", "settings": {"qty_precision": 1, "qty_precision": 2},
    "approvals": {"max_discount_percent": "ten", "required": ["line_void"]},
    "phone_country_codes": [{"code": "+962"}, {"iso": "SA"}, 7, {"code": "+966", "code": "+967"}, {"code": 966}],
    "cash_denominations": {"value": 5},
    "payment_terminals": "none",
    "server_time": 12345, "site_timezone": "   ", "date_format": ["dd-mm-yyyy"],
    "future_field": {"anything": [1, 2]})"}));
  // A null list reads as an empty one, whereas a list member of another type, such as "taxes":{},
  // refuses the profile.
  EXPECT_TRUE(b.payment_methods.empty());
  EXPECT_TRUE(b.taxes.empty());
  EXPECT_TRUE(b.item_tax_templates.empty());
  // Text where an object is expected drops the member without an error.
  EXPECT_EQ(b.currency, std::nullopt);
  // A name given twice inside the settings costs only the settings, not the profile, unlike a
  // duplicate at the top level.
  EXPECT_EQ(b.settings, std::nullopt);
  // One bad percentage drops the approvals as a whole, the valid list of required actions
  // included.
  EXPECT_EQ(b.approvals, std::nullopt);
  // Entries are judged one by one. The one without a code, the bare 7 and the one with two codes
  // are left out; the number 966 is taken as text, and the other two texts of a kept entry are
  // empty.
  EXPECT_EQ(b.phone_country_codes, (std::vector<BootstrapPhoneCode>{{"", "", "+962"}, {"", "", "966"}}));
  // An object instead of a list gives an empty list here, where "taxes" would refuse.
  EXPECT_TRUE(b.cash_denominations.empty());
  EXPECT_TRUE(b.payment_terminals.empty());
  // A number is accepted as its text, while a list, as for the date format below, gives nothing.
  EXPECT_EQ(b.server_time, "12345");
  // Blanks count as absent, so code that uses the zone never meets a text of spaces.
  EXPECT_EQ(b.site_timezone, std::nullopt);
  EXPECT_EQ(b.date_format, std::nullopt);
  // A member without a field of its own does no harm and can still be reached through the
  // document.
  ASSERT_NE(b.extension("future_field"), nullptr);
  EXPECT_EQ(*b.extension("future_field"), json(R"({"anything":[1,2]})"));

  const Bootstrap other = read_ok(profile_text({.more = R"("site_timezone": 3, "cash_denominations": [
    {"value": 1, "label": "1 JD"}, {"value": "one"}, {"label": "no value"}, {"value": null, "kind": "token"}])"}));
  EXPECT_EQ(other.site_timezone, "3");
  // A null value becomes 0 and the entry stays, but an entry with no value or with "one" is left
  // out. Missing labels and kinds are empty texts.
  EXPECT_EQ(other.cash_denominations,
            (std::vector<BootstrapDenomination>{{dec("1"), "1 JD", ""}, {dec("0"), "", "token"}}));
}

}  // namespace
}  // namespace pos
