/*
 * Checks the invoice view's JSON writer and reader against each other and against fixed text.
 * sample_view and kViewText hold the same invoice, one as a record and one as text, so a change to
 * either needs the matching change in the other, and the shared sample_quoted_line supplies its
 * one line. Most refusal cases start from that text, break one or two places and compare the exact
 * message. kLeastText covers the other end, a view without its optional keys. The summary's keys
 * lie flat beside the view's own, which decides the fault reported first.
 */
#include "pos-core/src/records/sales/invoice_view.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/sales_views.hpp"

namespace pos {
namespace {

using testing::failure_message;
using testing::json;

// Written by python3's json.dumps(sort_keys=True, separators=(",", ":")).
constexpr std::string_view kViewText =
    R"({"cashier":"amal","changeAmount":"2.000","createdAt":"2026-12-27T13:05:00.000Z","currency":"JOD",)"
    R"("customerLocalId":"cus-1","customerName":"Walk-in","customerTaxId":null,"erpName":null,"fawtara":null,)"
    R"("grandTotal":"3.000","isReturn":false,"lines":[{"amount":"3.000","batches":[{"batchNo":"B1",)"
    R"("expiryDate":null,"nearExpiry":true,"qty":"1.5"}],"billDiscount":"0","conversionFactor":"1",)"
    R"("discountPercentage":"0","error":null,"isFreeItem":false,"itemCode":"TEA","itemName":"Tea",)"
    R"("itemNameAr":null,"lineNo":3,"netAmount":"2.586","priceListRate":"2.000","promotions":[{"description":)"
    R"("One free","kind":"free_item","rule":"PR-1","title":"Tea time"},{"description":"10% off","kind":"price",)"
    R"("rule":"PR-2","title":"Happy hour"}],"qty":"1.5","rate":"2.000","stockUnits":"1.5","taxAmount":"0.414",)"
    R"("taxCode":"S","taxRate":"16","uom":"Cup","warning":"low stock"}],"localId":"inv-1","offlineNumber":)"
    R"("T1-0001","onAccount":"0.000","payments":[{"amount":"3.000","cardLast4":null,"modeOfPayment":"Cash",)"
    R"("reference":null,"tendered":"5.000"}],"postingDate":"2026-12-27","postingTime":"13:05:00","remarks":null,)"
    R"("returnAgainst":null,"serverTotals":null,"shiftLocalId":"sh-1","syncError":null,"syncState":"queued",)"
    R"("totals":{"billDiscount":"0.000","grandTotal":"3.000","lineDiscount":"0.000","netTotal":"2.586",)"
    R"("promotionDiscount":"0.000","roundedTotal":"3.000","roundingAdjustment":"0.000","subtotal":"3.000",)"
    R"("taxBreakdown":[{"label":"VAT 16%","rate":"16","tax":"0.414","taxable":"2.586"}],"taxRows":[{"accountHead":)"
    R"("VAT - TF","label":"VAT 16%","rate":"16","tax":"0.414","taxable":"2.586"}],"taxTemplate":null,)"
    R"("totalQty":"1.5","totalTaxes":"0.414"},"zatcaQr":null})";

// A view holding only its required keys, and one no view has.
constexpr std::string_view kLeastText =
    R"({"localId":"inv-2","extra":{"x":[1]},"offlineNumber":"T1-0002","isReturn":true,"customerName":"Walk-in",)"
    R"("postingDate":"2026-12-27","postingTime":"14:00:00","grandTotal":"-1.000","currency":"JOD",)"
    R"("syncState":{"synced":null},"cashier":"amal","lines":[],"payments":[],"changeAmount":"0.000",)"
    R"("createdAt":"2026-12-27T14:00:00.000Z","totals":["1","0","0","-1.000","0","-1.000",[],[],"0","0","0",null,"0"]})";

// The record behind kViewText. Its figures agree: 1.5 cups at 2.000 make 3.000, which splits into
// 2.586 net and 0.414 tax, and 5.000 tendered against 3.000 leaves 2.000 change. Fields not set
// here keep their defaults, which the text shows as null or false.
InvoiceView sample_view() {
  InvoiceView view;
  view.summary = {.shift_local_id = "sh-1",
                  .local_id = "inv-1",
                  .offline_number = "T1-0001",
                  .customer_name = "Walk-in",
                  .posting_date = "2026-12-27",
                  .posting_time = "13:05:00",
                  .grand_total = "3.000",
                  .currency = "JOD",
                  .sync_state = SyncState::queued};
  view.customer_local_id = "cus-1";
  view.cashier = "amal";
  view.lines = {testing::sample_quoted_line()};
  // A breakdown entry goes label, rate, taxable, tax. A tax row has the account head in second
  // place, so its figures sit one place further on.
  view.totals = {.total_qty = "1.5",
                 .net_total = "2.586",
                 .total_taxes = "0.414",
                 .grand_total = "3.000",
                 .rounding_adjustment = "0.000",
                 .rounded_total = "3.000",
                 .tax_breakdown = {{"VAT 16%", "16", "2.586", "0.414"}},
                 .tax_rows = {{"VAT 16%", "VAT - TF", "16", "2.586", "0.414"}},
                 .subtotal = "3.000",
                 .bill_discount = "0.000",
                 .line_discount = "0.000",
                 .promotion_discount = "0.000"};
  // The order is mode, amount, tendered, then two optional values that are written as null.
  view.payments = {{"Cash", "3.000", "5.000", std::nullopt, std::nullopt}};
  view.change_amount = "2.000";
  view.created_at = "2026-12-27T13:05:00.000Z";
  view.on_account = "0.000";
  return view;
}

// The object of text with one key replaced, or removed when value is none.
JsonValue with(std::string_view text, std::string_view key, std::optional<std::string_view> value) {
  // The text is parsed anew on each call, so one case cannot change the next. The value is itself
  // JSON text: "12.5" puts in a number, while a string needs its own quotes inside. A key the
  // object lacks is added, as the fawtara cases on kLeastText rely on.
  JsonValue out = json(text);
  if (value) {
    out.set(key, json(*value));
  } else {
    out.remove(key);
  }
  return out;
}

JsonValue view_with(std::string_view key, std::optional<std::string_view> value) { return with(kViewText, key, value); }

// The sample view with one key of its totals replaced.
JsonValue totals_with(std::string_view key, std::string_view value) {
  JsonValue view = json(kViewText);
  // This is a copy of the nested object, so the change reaches the view only once the copy is set
  // back under its key.
  JsonValue totals = *view.find("totals");
  totals.set(key, json(value));
  view.set("totals", std::move(totals));
  return view;
}

TEST(InvoiceView, WritesSortedKeysAndReadsBackEqual) {
  const JsonValue written = invoice_view_json(sample_view());
  // Comparing text rather than values also fixes the key order and the spacing, which a comparison
  // of records would not notice.
  EXPECT_EQ(write_json(written), kViewText);
  EXPECT_EQ(read_invoice_view(written).value(), sample_view());
  // The text form reads the same, whatever the order of its keys.
  JsonValue reversed = written;
  // Only the outer object's members are reversed; the nested objects keep their order.
  std::ranges::reverse(reversed.members());
  const auto read_back = read_json_text(write_json(reversed), read_invoice_view);
  ASSERT_TRUE(read_back) << read_back.error().text();
  EXPECT_EQ(*read_back, sample_view());
}

TEST(InvoiceView, AbsentOptionalValuesReadAsNoneAndWriteAsNull) {
  const auto view = read_invoice_view(json(kLeastText));
  ASSERT_TRUE(view) << view.error().message;
  // The text gives the state as {"synced":null}, the object form of a variant, and it reads the
  // same as the plain string.
  EXPECT_EQ(view->summary.sync_state, SyncState::synced);
  EXPECT_EQ(view->summary.shift_local_id, std::nullopt);
  EXPECT_EQ(view->fawtara, std::nullopt);
  EXPECT_EQ(view->server_totals, std::nullopt);
  // onAccount may be left out and then reads as empty text, not as none. An explicit null is
  // refused, as a case further down shows.
  EXPECT_EQ(view->on_account, "");
  EXPECT_TRUE(view->totals.tax_rows.empty());
  EXPECT_TRUE(view->payments.empty());

  const JsonValue written = invoice_view_json(*view);
  // 13 summary keys and 13 of the view's own. The unknown key "extra" was dropped in reading and
  // is not written back.
  EXPECT_EQ(written.members().size(), 26u);
  // These ten keys were missing from the input, yet the writer puts each one out as null, so a
  // consumer finds the same keys in both views.
  for (const std::string_view key : {"shiftLocalId", "erpName", "returnAgainst", "syncError", "fawtara",
                                     "customerLocalId", "customerTaxId", "remarks", "serverTotals", "zatcaQr"}) {
    EXPECT_TRUE(written.find(key)->is_null()) << key;
  }
  EXPECT_EQ(*written.find("onAccount"), JsonValue(""));
  EXPECT_EQ(*written.find("syncState"), JsonValue("synced"));
  EXPECT_EQ(read_invoice_view(written).value(), *view);

  // An object with none of the known keys still counts as given: fawtara is then a present record
  // with empty fields, which differs from the absent one above.
  const auto blank_fawtara = read_invoice_view(with(kLeastText, "fawtara", R"({"other":1})"));
  ASSERT_TRUE(blank_fawtara) << blank_fawtara.error().message;
  EXPECT_EQ(blank_fawtara->fawtara, FawtaraInfo{});
  // The nested record can also be an array of its values in field order. The view itself cannot,
  // as the [] case below shows.
  const auto positional = read_invoice_view(with(kLeastText, "fawtara", R"(["Reported",null,null])"));
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ(positional->fawtara, (FawtaraInfo{"Reported", std::nullopt, std::nullopt}));
}

TEST(InvoiceView, RefusesEachFaultWithTheReadersText) {
  // Values are built in place because some faults, such as a repeated key, cannot be made by
  // setting a key. In the short totals case seven values are refused as length 8, so the number in
  // that message is not simply a count of the values given.
  const struct {
    JsonValue value;
    std::string_view error;
  } cases[] = {
      {JsonValue(), "invalid type: null, expected struct InvoiceView"},
      {json(R"([])"), "invalid type: sequence, expected struct InvoiceView"},
      // The view's own keys are checked before the header's.
      {[] {
         JsonValue view = view_with("cashier", std::nullopt);
         view.remove("localId");
         return view;
       }(),
       "missing field `cashier`"},
      {view_with("localId", std::nullopt), "missing field `localId`"},
      {[] {
         JsonValue view = json(kViewText);
         // Appending to the members directly leaves two localId entries; set would have replaced
         // the first.
         view.members().emplace_back("localId", "inv-9");
         return view;
       }(),
       "duplicate field `localId`"},
      // A header fault is met only after the view's own keys read.
      {[] {
         JsonValue view = view_with("isReturn", R"("true")");
         // isReturn belongs to the summary and lines to the view itself. Both are wrong here, and
         // the message is the one for lines.
         view.set("lines", json("{}"));
         return view;
       }(),
       "invalid type: map, expected a sequence"},
      {view_with("isReturn", R"("true")"), "invalid type: string \"true\", expected a boolean"},
      {view_with("grandTotal", "12.5"), "invalid type: floating point `12.5`, expected a string"},
      {view_with("syncState", R"("Synced")"),
       "unknown variant `Synced`, expected one of `local`, `queued`, `at_hub`, `synced`, `error`, `blocked`, "
       "`refused`"},
      {view_with("syncState", "3"), "invalid type: integer `3`, expected string or map"},
      {view_with("syncState", "{}"), "invalid value: map, expected map with a single key"},
      {view_with("syncState", R"({"synced":true})"), "invalid type: boolean `true`, expected unit"},
      {view_with("onAccount", "null"), "invalid type: null, expected a string"},
      {totals_with("taxRows", "null"), "invalid type: null, expected a sequence"},
      {totals_with("taxBreakdown", R"([{"label":"VAT","rate":16,"taxable":"1","tax":"0"}])"),
       "invalid type: integer `16`, expected a string"},
      {view_with("totals", "7"), "invalid type: integer `7`, expected struct InvoiceTotals"},
      {view_with("totals", R"(["1","0","0","1","0","1",[]])"),
       "invalid length 8, expected struct InvoiceTotals with 13 elements"},
      {view_with("totals", R"(["1","0","0","1","0","1",[],[],"0","0","0",null,"0",1])"),
       "invalid length 14, expected fewer elements in array"},
      {view_with("payments", R"([{"modeOfPayment":"Cash","amount":"1"}])"), "missing field `tendered`"},
      {view_with("payments", R"([["Cash","1","1"]])"),
       "invalid length 3, expected struct InvoicePayment with 5 elements"},
      {view_with("payments", R"(["Cash"])"), "invalid type: string \"Cash\", expected struct InvoicePayment"},
      {view_with("serverTotals", R"(["3.000"])"), "invalid length 1, expected struct ServerTotals with 2 elements"},
      {view_with("serverTotals", R"({"grandTotal":"3.000"})"), "missing field `roundedTotal`"},
      {view_with("fawtara", "[]"), "invalid length 0, expected struct FawtaraInfo with 3 elements"},
      {view_with("fawtara", R"("Reported")"), "invalid type: string \"Reported\", expected struct FawtaraInfo"},
      {[] {
         JsonValue view = json(kViewText);
         JsonValue lines = *view.find("lines");
         // A fault deep inside a line comes out with the bare message, without the line's
         // position.
         lines.items().at(0).remove("isFreeItem");
         view.set("lines", std::move(lines));
         return view;
       }(),
       "missing field `isFreeItem`"},
  };
  // The written value is added to a failure, since the table entries carry no names.
  for (const auto& c : cases) EXPECT_EQ(failure_message(read_invoice_view(c.value)), c.error) << write_json(c.value);
}

TEST(InvoiceView, APaymentEntryTakesARepeatedKeysLastValue) {
  // Repeated keys are refused in the view itself but accepted inside a payment, where the later
  // value wins: 9.000 gives way to 3.000 and Card to the Cash that follows in the text.
  std::string text(kViewText);
  // The first of each repeated key is the wrong one.
  const std::string_view payment = R"("payments":[{"amount":"3.000",)";
  // The searched text must match kViewText exactly. If it is not found, replace is given npos and
  // throws std::out_of_range.
  text.replace(text.find(payment), payment.size(),
               R"("payments":[{"amount":"9.000","modeOfPayment":"Card","amount":"3.000",)");
  const auto view = read_json_text(text, read_invoice_view);
  ASSERT_TRUE(view) << view.error().text();
  EXPECT_EQ(view->payments, sample_view().payments);
}

TEST(InvoiceSummary, WritesTheThirteenHeaderKeys) {
  // The summary alone writes the same keys that the full view mixes in with its own, in the same
  // sorted order and with absent values as null.
  EXPECT_EQ(write_json(invoice_summary_json(sample_view().summary)),
            R"({"currency":"JOD","customerName":"Walk-in","erpName":null,"grandTotal":"3.000","isReturn":false,)"
            R"("localId":"inv-1","offlineNumber":"T1-0001","postingDate":"2026-12-27","postingTime":"13:05:00",)"
            R"("returnAgainst":null,"shiftLocalId":"sh-1","syncError":null,"syncState":"queued"})");
}

}  // namespace
}  // namespace pos
