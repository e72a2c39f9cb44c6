/*
 * Tests how a settled invoice becomes a printed receipt, by building the layout and comparing it
 * as readable text lines. A sample bill holds the inputs; a test changes a few fields and builds
 * again, so a difference in the lines comes from that change. One test fixes the full order from
 * heading to change, and a table of cases names lines that must appear or stay out. The rest cover
 * payment rows, copies, the bilingual flag and cutting the time out of a timestamp.
 */
#include "restaurant-core/src/printing/receipt_layout.hpp"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/layout_lines.hpp"

namespace restaurant {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;

using pos::testing::layout_block_line;
using pos::testing::layout_lines;

// Quantities and amounts are plain text, and nothing here checks that rate times quantity gives
// the amount, so the caller must pass figures that agree. The fixed unit appears in the expected
// item lines as "2 Nos x 3.000".
pos::QuotedLine line(std::uint32_t no, std::string code, std::string name, std::string qty, std::string rate,
                     std::string amount) {
  pos::QuotedLine out;
  out.line_no = no;
  out.item_code = std::move(code);
  out.item_name = std::move(name);
  out.qty = std::move(qty);
  out.uom = "Nos";
  out.rate = std::move(rate);
  out.amount = std::move(amount);
  return out;
}

// A dine-in bill paid in cash and by card, with a modifier billed as its own
// line, a service charge and a tip.
struct Receipt {
  pos::PrintableInvoice document;
  // Notes and order are optional because a sale may come from outside a restaurant bill; a case
  // below clears both.
  std::optional<InvoiceReceiptNotes> notes;
  std::optional<OrderState> order;
  ReceiptSettings settings;

  Receipt() {
    document.company.company_name = "Harbour Grill";
    document.company.receipt_title = "Receipt";
    document.company.receipt_title_ar = "إيصال";
    document.profile_name = "Main Hall";
    document.device_short = "T2";
    pos::InvoiceView& view = document.view;
    view.summary.offline_number = "T2-0042";
    view.summary.posting_date = "2026-03-07";
    view.summary.posting_time = "14:10:00";
    view.summary.customer_name = "Walk-in";
    view.summary.currency = "OMR";
    // The lines add up to the net total: 6.000 + 1.000 + 0.700 + 0.300 = 8.000. Service charge and
    // tip are ordinary invoice lines; the kept percent marks the one and the tip item in the
    // settings marks the other.
    view.lines = {line(1, "BURGER", "Burger", "2.000", "3.000", "6.000"),
                  line(2, "CHEESE", "Extra cheese", "2", "0.500", "1.000"),
                  line(3, "SVC", "Service", "1", "0.700", "0.700"), line(4, "TIP", "Tip", "1", "0.300", "0.300")};
    // The other lines have no Arabic name and print with the one name they have.
    view.lines[0].item_name_ar = "برجر";
    view.totals.net_total = "8.000";
    view.totals.total_taxes = "0.000";
    view.totals.rounding_adjustment = "0.000";
    view.totals.rounded_total = "8.000";
    // Card 3.000 and cash 5.000 cover the total of 8.000, and 10.000 handed over for the cash part
    // leaves 5.000 as change. The spaces around the reference are there to be trimmed.
    view.payments = {{.mode_of_payment = "Card", .amount = "3.000", .tendered = "3.000", .reference = " R-77 "},
                     {.mode_of_payment = "Cash", .amount = "5.000", .tendered = "10.000"}};
    view.change_amount = "5.000";
    notes = InvoiceReceiptNotes{.order_local_id = "ord-1",
                                .lines = {{.line_no = 1, .notes = "no onion; well done"},
                                          {.line_no = 2, .parent_line_no = 1},
                                          {.line_no = 3, .service_percent = "10.00"},
                                          {.line_no = 4}},
                                .credit = std::nullopt};
    order = OrderState{};
    order->local_id = "ord-1";
    order->order_number = "A-17";
    order->table = "T5";
    settings.tip_item = "TIP";
    settings.cashier_name = "Mona Said";
  }

  // Turns the bill into one charged in full to an account, with no payments and no change. The
  // notes must still be set, since the credit is written through the optional.
  void on_account() {
    document.view.on_account = "8.000";
    document.view.payments.clear();
    document.view.change_amount = "0.000";
    notes->credit = CreditPrint{.customer = "Gulf Trading",
                                .on_account = "8.000",
                                .new_outstanding = "58.000",
                                .as_of = "2026-03-07T14:05:00Z"};
  }

  // Builds from the members as they are now, so a change made between two calls shows in the
  // second result.
  std::vector<pos::PrintLayout> layouts() const {
    return build_receipt_layout({.document = document, .notes = notes, .order = order, .settings = settings});
  }
  // Reads the first slip alone; at() throws if there is none, where plain indexing would be
  // undefined.
  std::vector<std::string> lines() const { return layout_lines(layouts().at(0)); }
};

TEST(ReceiptLayout, PrintsTheSettledBillTopToBottom) {
  Receipt receipt;
  // Party lines are off until set. Without this the till, table and customer rows would be
  // missing.
  receipt.settings.party_lines = true;
  // The quantity 2.000 prints as 2, while rates and amounts keep their three decimals. The
  // rounding of 0.000 gets no row, and neither do the taxes.
  EXPECT_THAT(receipt.lines(),
              ElementsAre("# Harbour Grill [large] [bold]", "---", "# Receipt / إيصال [bold]", "---",
                          "Invoice No. / رقم الفاتورة = T2-0042 [bold]", "Date / التاريخ = 2026-03-07 14:10:00",
                          "Cashier / الكاشير = Mona Said", "Till / نقطة البيع = Main Hall · T2", "Table / الطاولة = T5",
                          "Order / الطلب = A-17", "Customer / العميل = Walk-in", "---",
                          "* Burger / برجر | 2 Nos x 3.000 | 6.000 | no onion; well done",
                          "* Extra cheese | 2 Nos x 0.500 | 1.000 [sub]",
                          "Service charge 10% / رسوم الخدمة 10% = 0.700", "Tip / إكرامية = 0.300", "---",
                          "Total OMR / الإجمالي OMR = 8.000 [bold]", "---", "Card = 3.000", "  Ref / مرجع = R-77",
                          "Cash = 5.000", "Cash tendered / النقد المستلم = 10.000", "Change / الباقي = 5.000 [bold]"));
}

// Each case changes the bill above and names lines that must, and must not,
// be printed.
struct EdgeCase {
  std::string name;
  // Runs on a new sample bill before the layout is built.
  std::function<void(Receipt&)> change;
  // Whole lines, looked for in any order; other lines may be present too.
  std::vector<std::string> printed;
  // Also compared as whole lines, so an entry must be spelled just as the line would print, style
  // marks included.
  std::vector<std::string> not_printed;
};

TEST(ReceiptLayout, Edges) {
  const std::vector<EdgeCase> cases = {
      {"service charge kept with the notes wins over the setting's item",
       [](Receipt& r) { r.settings.service_charge = ServiceChargeSetting{.item = "BURGER", .percent = "5"}; },
       {"Service charge 10% / رسوم الخدمة 10% = 0.700",
        "* Burger / برجر | 2 Nos x 3.000 | 6.000 | no onion; well done"},
       {"Service charge 5% / رسوم الخدمة 5% = 6.000"}},
      {"without a kept percent the setting's item is the service charge",
       [](Receipt& r) {
         r.notes->lines[2].service_percent.reset();
         r.settings.service_charge = ServiceChargeSetting{.item = "SVC", .percent = "12.50"};
       },
       {"Service charge 12.5% / رسوم الخدمة 12.5% = 0.700"},
       {}},
      {"a sale outside a restaurant bill: no order rows, no sub-lines",
       [](Receipt& r) {
         // Without notes the cheese has no parent line and loses its sub mark. Without an order
         // there is no table row, even with party lines on. A percent of -0 prints as 0%, with no
         // sign.
         r.notes.reset();
         r.order.reset();
         r.settings.party_lines = true;
         r.settings.service_charge = ServiceChargeSetting{.item = "SVC", .percent = "-0"};
       },
       {"* Burger / برجر | 2 Nos x 3.000 | 6.000", "* Extra cheese | 2 Nos x 0.500 | 1.000",
        "Service charge 0% / رسوم الخدمة 0% = 0.700"},
       {"Order / الطلب = A-17", "Table / الطاولة = T5"}},
      {"the order's label, then the table's, then the table name",
       [](Receipt& r) {
         // Party lines must be on for a table row to print at all; the label from the settings
         // then wins over the order's own T5.
         r.settings.party_lines = true;
         r.settings.table_label = "Terrace 5";
       },
       {"Table / الطاولة = Terrace 5"},
       {"Table / الطاولة = T5"}},
      {"a provider prints by its display names, an unknown one by its name",
       [](Receipt& r) {
         // The spaces show that the platform's text is trimmed before it is matched to a
         // provider's name. The heading uses the display names and not that text.
         r.order->source_platform = " talabat ";
         ServiceProvider provider;
         provider.name = "talabat";
         provider.provider_name = "Talabat";
         provider.provider_name_ar = "طلبات";
         r.settings.providers = {provider};
       },
       {"# Talabat / طلبات [bold]"},
       {}},
      {"party lines off: no till, table or customer; the tax id still prints",
       [](Receipt& r) { r.document.view.customer_tax_id = "OM123"; },
       {"Customer Tax ID / الرقم الضريبي للعميل = OM123"},
       {"Till / نقطة البيع = Main Hall · T2", "Table / الطاولة = T5", "Customer / العميل = Walk-in"}},
      {"on account with party lines off: the credit's customer and the House Account block",
       [](Receipt& r) { r.on_account(); },
       {"# Charged to House Account / على الحساب الآجل [bold]", "Customer / العميل = Gulf Trading",
        "Charged to House Account / على الحساب الآجل = 8.000",
        "New outstanding (as of 14:05) / الرصيد المستحق الجديد (حتى 14:05) = 58.000 [bold]", "~  ",
        "Signature / التوقيع = ____________________"},
       {}},
      {"an outstanding not known points to the statement",
       [](Receipt& r) {
         // The call has to come first, because it creates the credit whose figure is cleared next.
         r.on_account();
         r.notes->credit->new_outstanding.reset();
       },
       {"~ Outstanding: see statement / الرصيد: راجع كشف الحساب"},
       {}},
      {"a return never prints as charged to the House Account",
       [](Receipt& r) {
         // The credit and the amount on account stay set, so the return flag alone keeps the
         // heading, the amount and the signature off the slip.
         r.on_account();
         r.document.view.summary.is_return = true;
       },
       {},
       {"# Charged to House Account / على الحساب الآجل [bold]", "Charged to House Account / على الحساب الآجل = 8.000",
        "Signature / التوقيع = ____________________", "Customer / العميل = Gulf Trading"}},
      {"a reprint starts with its mark",
       [](Receipt& r) { r.document.is_reprint = true; },
       {"# REPRINT / نسخة [bold]"},
       {}},
      {"taxes: totals, one row per taxed breakdown entry, and the note",
       [](Receipt& r) {
         // The tax name goes into the labels. The 5 percent entry prints its base of 8.000 and its
         // tax of 0.400, while the entry with no tax gets no row.
         r.settings.has_taxes = true;
         r.settings.prices_include_tax = true;
         r.document.company.tax_name = "VAT";
         r.document.view.totals.total_taxes = "0.400";
         r.document.view.totals.tax_breakdown = {{.label = "VAT 5%", .rate = "5", .taxable = "8.000", .tax = "0.400"},
                                                 {.label = "Exempt", .rate = "0", .taxable = "1.000", .tax = "0"}};
       },
       {"Total excl. VAT / الإجمالي قبل الضريبة = 8.000", "VAT 5% on 8.000 = 0.400",
        "Total VAT / إجمالي الضريبة = 0.400", "Total OMR incl. VAT / الإجمالي OMR شامل الضريبة = 8.000 [bold]",
        "~ Prices include VAT / الأسعار شاملة الضريبة"},
       {"Exempt on 1.000 = 0"}},
      {"two distinct taxes print every tax row total",
       [](Receipt& r) {
         // With two different taxes the row of 0.000 prints as well, unlike the untaxed breakdown
         // entry in the case before.
         r.settings.has_taxes = true;
         r.document.view.totals.tax_rows = {
             {.label = "VAT", .account_head = "VAT - HG", .rate = "5", .taxable = "8.000", .tax = "0.400"},
             {.label = "Levy", .account_head = "Levy - HG", .rate = "0", .taxable = "8.000", .tax = "0.000"}};
       },
       {"VAT on 8.000 = 0.400", "Levy on 8.000 = 0.000"},
       {}},
      {"rounding, the verification QR and the footer",
       [](Receipt& r) {
         // A rounding that is not zero prints with its sign. The QR text and the footer lose the
         // spaces around them.
         r.document.view.totals.rounding_adjustment = "-0.005";
         r.document.qr_kind = pos::QrKind::VerifyLink;
         r.document.qr = " https://verify.example/1 ";
         r.document.settings.receipt_footer = "  Thank you  ";
       },
       {"Rounding / التقريب = -0.005", "QR https://verify.example/1",
        "~ Scan to verify this invoice / امسح للتحقق من الفاتورة", "~ Thank you"},
       {}},
      {"a tax QR has no verify line",
       [](Receipt& r) {
         // The kind of QR decides whether the verify line follows, not the fact that there is one.
         r.document.qr_kind = pos::QrKind::Tlv;
         r.document.qr = "AQVIYXJib3Vy";
       },
       {"QR AQVIYXJib3Vy"},
       {"~ Scan to verify this invoice / امسح للتحقق من الفاتورة"}},
      {"a blank QR text prints no QR",
       [](Receipt& r) {
         // Two spaces trim to nothing, which drops the code and its verify line together. Both
         // spellings of a blank QR line, trimmed and untrimmed, are ruled out.
         r.document.qr_kind = pos::QrKind::VerifyLink;
         r.document.qr = "  ";
       },
       {},
       {"QR ", "QR   ", "~ Scan to verify this invoice / امسح للتحقق من الفاتورة"}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Receipt receipt;
    c.change(receipt);
    const std::vector<std::string> lines = receipt.lines();
    EXPECT_THAT(lines, IsSupersetOf(c.printed));
    for (const std::string& absent : c.not_printed) EXPECT_THAT(lines, Not(Contains(absent)));
  }
}

TEST(ReceiptLayout, PaymentRowsAlternateWithReferencesAndTenderedFollowsAll) {
  Receipt receipt;
  // A payment whose tendered sum equals its amount adds no tendered row, so 10.000 stays the one
  // shown, after all payments.
  receipt.document.view.payments.push_back({.mode_of_payment = "Cash", .amount = "1.000", .tendered = "1.000"});
  const std::vector<std::string> lines = receipt.lines();
  // Compares from the first payment to the end of the slip, so an extra row in between or after
  // would fail the test.
  const auto from = std::ranges::find(lines, "Card = 3.000");
  ASSERT_NE(from, lines.end());
  EXPECT_THAT(std::vector(from, lines.end()),
              ElementsAre("Card = 3.000", "  Ref / مرجع = R-77", "Cash = 5.000", "Cash = 1.000",
                          "Cash tendered / النقد المستلم = 10.000", "Change / الباقي = 5.000 [bold]"));
}

TEST(ReceiptLayout, CopiesAreIdenticalSlipsBilingualOnlyWithArabicTexts) {
  Receipt receipt;
  // Zero copies still gives one slip.
  for (const auto& [copies, expected] : {std::pair{0U, 1U}, {1U, 1U}, {3U, 3U}}) {
    receipt.settings.receipt_copies = copies;
    const auto layouts = receipt.layouts();
    ASSERT_EQ(layouts.size(), expected) << copies;
    for (const auto& layout : layouts) EXPECT_EQ(layout, layouts.front());
  }
  EXPECT_TRUE(receipt.layouts().front().bilingual);
  // The burger keeps its Arabic name, yet the flag goes off: an item's name alone does not make
  // the slip bilingual.
  receipt.document.company.receipt_title_ar.reset();
  EXPECT_FALSE(receipt.layouts().front().bilingual);
}

// Hours and minutes are the five characters after a ten-character date and one separator, so
// sixteen characters are the least that can be cut. Text that cannot be cut comes back unchanged.
TEST(ReceiptLayout, AsOfTime) {
  // The two bytes d8 a7 form one letter across positions 10 and 11, so a cut at 11 would split it.
  // The literals are broken after the escape because the digits that follow would otherwise be
  // read as part of it.
  for (const auto& [as_of, time] : std::vector<std::pair<std::string, std::string>>{
           {"2026-03-07T14:05:00Z", "14:05"},
           {"2026-03-07 14:05", "14:05"},
           {"14:05", "14:05"},
           {"", ""},
           {"2026-03-0714:0", "2026-03-0714:0"},  // too short to cut
           {"2026-03-07\xd8\xa7"
            "14:05:00",
            "2026-03-07\xd8\xa7"
            "14:05:00"},  // the cut falls inside a letter
       }) {
    EXPECT_EQ(as_of_time(as_of), time) << as_of;
  }
}

}  // namespace
}  // namespace restaurant
