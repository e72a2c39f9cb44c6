/*
 * Checks how a stored settings record is read from JSON text: which members must be there, what
 * the others fall back to, and the wording of each refusal. Texts go through `read`, which pairs
 * the text parser with the settings reader. Most are built by `stored`, which supplies the
 * required members so that a case spells out just the member it is about. Accepted texts are
 * judged by the resulting struct, refused ones by the start of the message.
 */
#include "pos-core/src/records/device/settings.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"

namespace pos {
namespace {

// The four required members, then whatever the case adds.
std::string stored(std::string_view more = "") {
  // The closing brace is left off so that more members can be joined on before it is added at the
  // end.
  std::string text = R"({"receiptWidth":58,"receiptLanguage":"ar","autoPrint":true,"syncIntervalSeconds":60)";
  // The comma goes in only with extra text, since a trailing comma is not valid JSON. Given
  // "autoLockMinutes":15 the result ends in 60,"autoLockMinutes":15}.
  if (!more.empty()) text.append(",").append(more);
  return text.append("}");
}

JsonResult<Settings> read(std::string_view text) { return read_json_text(text, read_settings); }

TEST(SettingsRecord, RequiredMembersAloneLeaveEveryOtherAtItsDefault) {
  const auto settings = read(stored());
  ASSERT_TRUE(settings) << settings.error().text();
  // Starts from the struct's own defaults and sets just the four members in the text, so a reader
  // that fills in something different for an absent member fails the comparison.
  Settings expected;
  expected.receipt_width = 58;
  expected.receipt_language = ReceiptLanguage::ar;
  expected.auto_print = true;
  expected.sync_interval_seconds = 60;
  EXPECT_EQ(*settings, expected);
  // Spelled out by value, because comparing with a default-built Settings would still pass if the
  // struct's defaults themselves changed.
  EXPECT_EQ(settings->scale_barcode.prefixes,
            (std::vector<std::string>{"20", "21", "22", "23", "24", "25", "26", "27", "28", "29"}));
  EXPECT_EQ(settings->cash_drawer,
            (CashDrawerSettings{false, DrawerConnection::printer, std::nullopt, std::nullopt, 9100, true}));
}

TEST(SettingsRecord, ReadsTheMembersGiven) {
  const struct {
    std::string_view more;
    // Looks only at what the case is about, including members left out of a partly given nested
    // object, which must keep their defaults.
    std::function<bool(const Settings&)> holds;
  } cases[] = {
      {R"("receiptFooter":null)", [](const Settings& s) { return !s.receipt_footer; }},
      {R"("receiptFooter":" Thanks ")", [](const Settings& s) { return s.receipt_footer == " Thanks "; }},
      {R"("stockPolicy":"block","uiLanguage":"ar")",
       [](const Settings& s) { return s.stock_policy == StockPolicy::block && s.ui_language == UiLanguage::ar; }},
      {R"("cashDrawer":{"connection":"network","host":"10.0.0.9","port":70000})",
       [](const Settings& s) {
         // 70000 does not fit in 16 bits but is accepted, as the port is read as a u32.
         // `open_on_cash` is not in the text and stays true.
         return s.cash_drawer.connection == DrawerConnection::network && s.cash_drawer.host == "10.0.0.9" &&
                s.cash_drawer.port == 70000 && s.cash_drawer.open_on_cash;
       }},
      {R"("scaleBarcode":{"prefixes":[],"valueType":"price","valueDecimals":null})",
       [](const Settings& s) {
         // An empty list that is given stays empty; it does not bring back the ten default
         // prefixes.
         return s.scale_barcode.prefixes.empty() && s.scale_barcode.value_type == ScaleValueType::price &&
                !s.scale_barcode.value_decimals && s.scale_barcode.plu_length == 5;
       }},
      {R"("customerDisplay":{"enabled":true,"language":"en","colour":"red"})",
       [](const Settings& s) {
         // The unknown `colour` is skipped inside a nested object just as unknown members are at
         // the top level.
         return s.customer_display.enabled && s.customer_display.language == CustomerDisplayLanguage::en &&
                s.customer_display.fullscreen && s.customer_display.show_promotions;
       }},
      {R"("printing":{"silent":true,"a4Printer":"Office"},"printBatchOnReceipt":false,"nearExpiryDays":7)",
       [](const Settings& s) {
         return s.printing == PrintingSettings{true, std::nullopt, "Office"} && !s.print_batch_on_receipt &&
                s.near_expiry_days == 7;
       }},
      {R"("unknownMember":[1,2],"autoLockMinutes":15)", [](const Settings& s) { return s.auto_lock_minutes == 15; }},
  };
  for (const auto& c : cases) {
    const auto settings = read(stored(c.more));
    // ASSERT leaves the test at once, so the dereference below is not reached with a failed read.
    ASSERT_TRUE(settings) << c.more << ": " << settings.error().text();
    EXPECT_TRUE(c.holds(*settings)) << c.more;
  }
}

TEST(SettingsRecord, PositionalFormNeedsTheFirstFiveMembers) {
  // Array elements are matched to members by position, so the footer, which the object form may
  // omit, needs a null here to hold fourth place before the required interval in fifth.
  const auto short_form = read(R"([80,"en",false,null,45])");
  ASSERT_TRUE(short_form) << short_form.error().text();
  EXPECT_EQ(short_form->sync_interval_seconds, 45u);
  EXPECT_EQ(short_form->stock_policy, StockPolicy::warn);

  // All fourteen places are filled; an empty object stands for a nested group left at its
  // defaults.
  const auto full = read(R"([80,"en",false,"f",45,"block",{},5,{},"ar",{},30,false,{}])");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->ui_language, UiLanguage::ar);
  EXPECT_EQ(full->near_expiry_days, 30u);

  // Four elements stop short of the interval. The message names the full count of 14 although five
  // are enough.
  EXPECT_EQ(read(R"([80,"en",false,null])").error().message,
            "invalid length 4, expected struct Settings with 14 elements");
  EXPECT_EQ(read(R"([80,"en",false,"f",45,"block",{},5,{},"ar",{},30,false,{},1])").error().message,
            "invalid length 15, expected fewer elements in array");
}

TEST(SettingsRecord, RefusesBadValues) {
  // A bad value is reported as soon as it is met: {"receiptWidth":70000} also lacks three required
  // members, yet the range error wins. The duplicate case works because `stored` has already
  // written `receiptLanguage` once.
  const struct {
    std::string text, error;
  } cases[] = {
      {"{}", "missing field `receiptWidth`"},
      {R"({"receiptWidth":80,"autoPrint":true,"syncIntervalSeconds":60})", "missing field `receiptLanguage`"},
      {stored(R"("receiptLanguage":"en")"), "duplicate field `receiptLanguage`"},
      {R"({"receiptWidth":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"receiptWidth":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"receiptWidth":80.5})", "invalid type: floating point `80.5`, expected u16"},
      {stored(R"("stockPolicy":"Block")"), "unknown variant `Block`, expected `warn` or `block`"},
      {stored(R"("autoLockMinutes":"5")"), "invalid type: string \"5\", expected u32"},
      {stored(R"("printing":null)"), "invalid type: null, expected struct PrintingSettings"},
      {stored(R"("customerDisplay":"on")"), "invalid type: string \"on\", expected struct CustomerDisplaySettings"},
      {stored(R"("customerDisplay":{"language":"fr"})"),
       "unknown variant `fr`, expected one of `en`, `ar`, `bilingual`"},
      {stored(R"("customerDisplay":{"monitor":2})"), "invalid type: integer `2`, expected a string"},
      {stored(R"("cashDrawer":{"port":-1})"), "invalid value: integer `-1`, expected u32"},
      {stored(R"("cashDrawer":{"enabled":1})"), "invalid type: integer `1`, expected a boolean"},
      {stored(R"("cashDrawer":{"host":"a","host":"b"})"), "duplicate field `host`"},
      {stored(R"("scaleBarcode":{"valueDecimals":2.5})"), "invalid type: floating point `2.5`, expected u32"},
      {stored(R"("scaleBarcode":{"prefixes":null})"), "invalid type: null, expected a sequence"},
      {stored(R"("scaleBarcode":{"prefixes":["20",21]})"), "invalid type: integer `21`, expected a string"},
      {stored(R"("scaleBarcode":{"valueType":"Weight"})"), "unknown variant `Weight`, expected `weight` or `price`"},
      {stored() + " x", "trailing characters"},
  };
  for (const auto& c : cases) {
    const auto settings = read(c.text);
    ASSERT_FALSE(settings) << c.text;
    // Only the start is compared, so a case fixes the wording up to the point where its expected
    // text ends.
    EXPECT_TRUE(settings.error().message.starts_with(c.error)) << c.text << ": " << settings.error().text();
  }
}

}  // namespace
}  // namespace pos
