/*
 * Checks the invoice view that a branch master builds for a document sent by another terminal, and
 * for a sale of its own. SetUp stores a profile with the site's zone and one 16% tax, which the
 * view needs for the sale's moment and the recomputed taxes. keep and event then store the
 * document row and the totals reported for it, and view reads the result back through
 * branch_invoice_for_hub. One fixed payload feeds the tests, so the expected line figures trace
 * back to its three lines of 1 x 1.2345.
 */
#include "pos-core/src/service/branch_invoice_view.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/branch/branch_documents.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using testing::at;

// Three lines of one tea from batches B1, B2 and B1 again; the middle and
// last lines carry no line number.
constexpr std::string_view kSalePayload =
    R"({"local_id":"inv-7","offline_number":"T2-000007","items":[)"
    R"({"line_no":1,"item_code":"TEA","item_name":"Tea","qty":"1","uom":"Cup","price_list_rate":"1.2345",)"
    R"("rate":"1.2345","amount":"10","discount_percentage":"10.50","batch_no":" B1 "},)"
    R"({"item_code":"TEA","item_name":"Tea","qty":"1","uom":"Cup","price_list_rate":"1.2345",)"
    R"("rate":"1.2345","amount":"10","discount_percentage":"10.50","batch_no":"B2"},)"
    R"({"item_code":"TEA","item_name":"Tea","qty":"1","uom":"Cup","price_list_rate":"1.2345",)"
    R"("rate":"1.2345","amount":"10","discount_percentage":"10.50","batch_no":"B1"}],)"
    R"("payments":[{"mode_of_payment":"Cash","amount":"30","reference_no":"R-1"}],"loyalty":{"amount":"0"},)"
    R"("client_totals":{"grand_total":"34.8","rounded_total":"35"},"buyer_vatin":"TX-9","on_account":"2.5",)"
    R"("credit_offset":"9"})";

// The view of kSalePayload with 1.5 of loyalty, as the interface receives it:
// three places, B1 and B2 folded into line 1, B1 again apart as line 3, the
// back office's totals of the latest event that carried any.
constexpr std::string_view kGoldenView = R"({
  "cashier": "omar",
  "changeAmount": "0.000",
  "createdAt": "2026-03-07T07:00:00.000Z",
  "currency": "JOD",
  "customerLocalId": "cust-1",
  "customerName": "ACME",
  "customerTaxId": "TX-9",
  "erpName": null,
  "fawtara": null,
  "grandTotal": "35",
  "isReturn": false,
  "lines": [
    {
      "amount": "20.000",
      "batches": [
        {"batchNo": "B1", "expiryDate": null, "nearExpiry": false, "qty": "1"},
        {"batchNo": "B2", "expiryDate": null, "nearExpiry": false, "qty": "1"}
      ],
      "billDiscount": "0.000",
      "conversionFactor": "1",
      "discountPercentage": "10.5",
      "error": null,
      "isFreeItem": false,
      "itemCode": "TEA",
      "itemName": "Tea",
      "itemNameAr": null,
      "lineNo": 1,
      "netAmount": "2.468",
      "priceListRate": "1.234",
      "promotions": [],
      "qty": "2",
      "rate": "1.234",
      "stockUnits": "2",
      "taxAmount": "0.394",
      "taxCode": null,
      "taxRate": "16",
      "uom": "Cup",
      "warning": null
    },
    {
      "amount": "10.000",
      "batches": [
        {"batchNo": "B1", "expiryDate": null, "nearExpiry": false, "qty": "1"}
      ],
      "billDiscount": "0.000",
      "conversionFactor": "1",
      "discountPercentage": "10.5",
      "error": null,
      "isFreeItem": false,
      "itemCode": "TEA",
      "itemName": "Tea",
      "itemNameAr": null,
      "lineNo": 3,
      "netAmount": "1.234",
      "priceListRate": "1.234",
      "promotions": [],
      "qty": "1",
      "rate": "1.234",
      "stockUnits": "1",
      "taxAmount": "0.197",
      "taxCode": null,
      "taxRate": "16",
      "uom": "Cup",
      "warning": null
    }
  ],
  "localId": "inv-7",
  "offlineNumber": "T2-000007",
  "onAccount": "2.500",
  "payments": [
    {
      "amount": "30.000",
      "cardLast4": null,
      "modeOfPayment": "Cash",
      "reference": "R-1",
      "tendered": "30.000"
    },
    {
      "amount": "1.500",
      "cardLast4": null,
      "modeOfPayment": "Loyalty points",
      "reference": null,
      "tendered": "1.500"
    }
  ],
  "postingDate": "2026-03-07",
  "postingTime": "10:00:00",
  "remarks": null,
  "returnAgainst": null,
  "serverTotals": {
    "grandTotal": "34.800",
    "roundedTotal": "35.000"
  },
  "shiftLocalId": "sh-2",
  "syncError": null,
  "syncState": "at_hub",
  "totals": {
    "billDiscount": "0.000",
    "grandTotal": "34.800",
    "lineDiscount": "0.000",
    "netTotal": "0.000",
    "promotionDiscount": "0.000",
    "roundedTotal": "35.000",
    "roundingAdjustment": "0.000",
    "subtotal": "30.000",
    "taxBreakdown": [
      {
        "label": "VAT 16%",
        "rate": "16",
        "tax": "0.592",
        "taxable": "3.702"
      }
    ],
    "taxRows": [
      {
        "accountHead": "VAT - TF",
        "label": "VAT 16%",
        "rate": "16",
        "tax": "0.592",
        "taxable": "3.702"
      }
    ],
    "taxTemplate": null,
    "totalQty": "3",
    "totalTaxes": "0.000"
  },
  "zatcaQr": null
})";

// customer_name is empty, yet the views must show ACME, which the row holds as customer. A return
// also names its sale twice, as inv-7 and as SINV-7, so a test can tell which one the view goes
// by.
BranchInvoiceRow branch_row(std::string local_id, std::string payload, bool is_return = false) {
  return {.local_id = std::move(local_id),
          .device_id = "dev-2",
          .device_short = "T2",
          .event_id = std::nullopt,
          .offline_number = "T2-000007",
          .is_return = is_return,
          .return_against_local_id = is_return ? std::optional<std::string>("inv-7") : std::nullopt,
          .return_against_erp = is_return ? std::optional<std::string>("SINV-7") : std::nullopt,
          .customer = "ACME",
          .customer_local_id = "cust-1",
          .customer_name = std::nullopt,
          .cashier = "omar",
          .shift_local_id = "sh-2",
          .currency = "JOD",
          .grand_total = "34.8",
          .rounded_total = "35",
          .posting_date = "2026-03-07",
          .posting_time = "10:00:00",
          .sync_state = SyncState::at_hub,
          .payload_json = std::move(payload)};
}

// A branch master at three decimals in Asia/Amman (UTC+3) with VAT 16%.
class BranchInvoiceViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string text = testing::profile_text(
        R"("site_timezone":"Asia/Amman","taxes":[{"charge_type":"On Net Total","account_head":"VAT - TF",)"
        R"("description":"VAT 16%","rate":16}])");
    ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(text).value(), parse_json(text).value(), at(8, 0)));
  }

  // 09:00 becomes the row's stored time, the fallback for a sale whose own date and time give no
  // single moment.
  void keep(const BranchInvoiceRow& row) { ASSERT_TRUE(insert_branch_invoice(db, row, at(9, 0))); }
  // Each event belongs to inv-7. The received and updated columns hold the same filler in each
  // row, so they cannot tell the events apart in time; the sequence number gives their order.
  // Absent totals are stored as NULL.
  void event(std::string_view id, int sequence, std::optional<std::string_view> totals) {
    db.execute(
        "INSERT INTO branch_event (event_id, device_id, aggregate_type, local_id, sequence_no, payload_hash, "
        "totals_json, received_at, updated_at) VALUES (?1, 'dev-2', 'Sales Invoice', 'inv-7', ?2, 'h', ?3, 'r', 'u')",
        id, sequence, totals);
  }
  // ASSERT macros need a void function, so this one records failures and returns an empty view,
  // letting the test go on. Two levels are checked: the outer result for an error, the inner
  // optional for an unknown document.
  BranchInvoiceView view(std::string_view local_id) {
    auto found = branch_invoice_for_hub(db, local_id);
    EXPECT_TRUE(found) << found.error().message;
    if (!found || !*found) {
      ADD_FAILURE() << "no view of " << local_id;
      return {};
    }
    return std::move(**found);
  }

  testing::TempDir dir;
  Connection db = testing::open_core_database(dir);
};

TEST_F(BranchInvoiceViewTest, ATerminalsSaleIsShownFromItsPayload) {
  keep(branch_row("inv-7", std::string(kSalePayload)));
  // e-1 reports no rounded total, so the view must use its grand total 34.8 for both. e-2 comes
  // later but carries no totals and must not blank out those of e-1.
  event("e-1", 1, R"({"grand_total":"34.8","rounded_total":null,"outstanding_amount":null})");
  event("e-2", 2, std::nullopt);

  const BranchInvoiceView shown = view("inv-7");
  EXPECT_EQ(shown.device_short, "T2");
  const InvoiceView& v = shown.view;
  EXPECT_EQ(v.summary.customer_name, "ACME");
  // This is the rounded total 35 as the row spells it, without padding; totals.grand_total further
  // down is the unrounded 34.8 written to three places.
  EXPECT_EQ(v.summary.grand_total, "35");
  EXPECT_EQ(v.customer_tax_id, "TX-9");
  EXPECT_EQ(v.created_at, "2026-03-07T07:00:00.000Z");

  // B1 and B2 fold into one line; B1 again stays apart, numbered by position.
  ASSERT_EQ(v.lines.size(), 2U);
  // The folded line adds up quantities and amounts (1 + 1, 10 + 10) but keeps the shared rate,
  // where 1.2345 shows as 1.234 at three places.
  const QuotedLine& first = v.lines[0];
  EXPECT_EQ(first.qty, "2");
  EXPECT_EQ(first.amount, "20.000");
  EXPECT_EQ(first.rate, "1.234");
  EXPECT_EQ(first.discount_percentage, "10.5");
  EXPECT_EQ(first.tax_rate, "16");
  // The taxes are recomputed under the master's profile from quantity and
  // rate (1 x 1.234 a line at 16%), not read from the payload's amounts.
  EXPECT_EQ(first.net_amount, "2.468");
  // 16% of 1.234 is 0.19744, so each payload line has 0.197 and the folded pair 0.394. The tax row
  // further down is 16% of the whole 3.702 (0.59232), giving 0.592, which is 0.001 more than the
  // lines' 0.394 + 0.197.
  EXPECT_EQ(first.tax_amount, "0.394");
  ASSERT_EQ(v.totals.tax_rows.size(), 1U);
  EXPECT_EQ(v.totals.tax_rows[0].account_head, "VAT - TF");
  EXPECT_EQ(v.totals.tax_rows[0].taxable, "3.702");
  EXPECT_EQ(v.totals.tax_rows[0].tax, "0.592");
  ASSERT_EQ(first.batches.size(), 2U);
  EXPECT_EQ(first.batches[0].batch_no, "B1");
  EXPECT_EQ(first.batches[1].batch_no, "B2");
  EXPECT_EQ(v.lines[1].line_no, 3U);

  EXPECT_EQ(v.totals.total_qty, "3");
  EXPECT_EQ(v.totals.subtotal, "30.000");
  EXPECT_EQ(v.totals.grand_total, "34.800");
  // The payload's client_totals name no net total, and a missing total shows as zero.
  EXPECT_EQ(v.totals.net_total, "0.000");
  ASSERT_EQ(v.payments.size(), 1U);  // no loyalty line for a zero amount
  EXPECT_EQ(v.payments[0].tendered, "30.000");
  EXPECT_EQ(v.payments[0].reference, "R-1");
  // A sale shows the payload's on_account; its credit_offset of 9 is what a return shows instead.
  EXPECT_EQ(v.on_account, "2.500");
  ASSERT_TRUE(v.server_totals);
  EXPECT_EQ(v.server_totals->grand_total, "34.800");
  EXPECT_EQ(v.server_totals->rounded_total, "34.800");
}

// The whole view as the interface receives it, compared as parsed values.
TEST_F(BranchInvoiceViewTest, ATerminalsSaleMatchesItsGoldenView) {
  std::string payload(kSalePayload);
  // 24 is the length of the text searched for, so both must change together. With 1.5 of loyalty
  // the view gains a second payment, "Loyalty points", which a zero amount leaves out.
  payload.replace(payload.find(R"("loyalty":{"amount":"0"})"), 24, R"("loyalty":{"amount":"1.5"})");
  keep(branch_row("inv-7", payload));
  // Three events tell the latest one with totals apart from the first and the last: e-1 has older
  // figures and e-3 has none, so e-2 must supply the 34.8 and 35.
  event("e-1", 1, R"({"grand_total":"30.1","rounded_total":null,"outstanding_amount":null})");
  event("e-2", 2, R"({"grand_total":"34.8","rounded_total":"35","outstanding_amount":"0"})");
  event("e-3", 3, std::nullopt);
  const JsonValue shown = invoice_view_json(view("inv-7").view);
  const JsonValue golden = parse_json(kGoldenView).value();
  EXPECT_EQ(shown, golden) << write_json(shown);
}

// The sale's moment from its posting date and time on the site's clock; a
// time the zone skips or repeats shows when the row was stored.
TEST_F(BranchInvoiceViewTest, TheSalesMomentFollowsTheSitesZone) {
  const std::string text = testing::profile_text(R"("site_timezone":"Europe/Berlin")");
  ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(text).value(), parse_json(text).value(), at(8, 0)));
  // Python's zoneinfo works out the expected UTC time independently of the C++ code. It needs
  // python3 on the path with zone data for Europe/Berlin. The empty end argument drops the
  // newline, as the output is compared exactly.
  const auto zoneinfo = [](const std::string& local) {
    const std::string command = fmt::format(
        "python3 -c \"import datetime, zoneinfo; "
        "t = datetime.datetime.fromisoformat('{}').replace(tzinfo=zoneinfo.ZoneInfo('Europe/Berlin')); "
        "print(t.astimezone(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%S.000Z'), end='')\"",
        local);
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[128];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
  };
  struct Case {
    const char* date;
    const char* time;
    bool from_row;  // skipped or repeated by the zone
  };
  // On 2024-03-31 Berlin clocks jump from 02:00 to 03:00, so 02:30 does not exist; on 2024-10-27
  // they go back from 03:00 to 02:00, so 02:30 happens twice. Both fall back to the stored time.
  // The neighbours 01:59:59 and 03:00:00 in March are one second apart, 00:59:59 and 01:00:00 UTC,
  // and must convert normally.
  const Case cases[] = {
      {"2024-03-31", "02:30:00", true},  {"2024-10-27", "02:30:00", true},  {"2024-03-31", "01:59:59", false},
      {"2024-03-31", "03:00:00", false}, {"2024-10-27", "03:30:00", false}, {"2024-07-01", "12:00:00", false},
      {"2024-12-31", "23:59:59", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.date, c.time));
    BranchInvoiceRow row = branch_row(fmt::format("inv-{}", ++n), std::string(kSalePayload));
    row.posting_date = c.date;
    row.posting_time = c.time;
    keep(row);
    const std::string expected =
        c.from_row ? format_utc_millis(at(9, 0)) : zoneinfo(fmt::format("{}T{}", c.date, c.time));
    EXPECT_EQ(view(row.local_id).view.created_at, expected);
  }
}

TEST_F(BranchInvoiceViewTest, AReturnCreditsItsOffsetAndNamesTheBranchSale) {
  // The original sale has to be stored for the return to show its number T2-000007; the return's
  // own row names it as inv-7 and SINV-7.
  keep(branch_row("inv-7", std::string(kSalePayload)));
  BranchInvoiceRow refund = branch_row("ret-1", std::string(kSalePayload), true);
  refund.offline_number = "T2-000008";
  // An unreadable time leaves the return without a moment of its own, so 09:00, when keep stored
  // the row, is expected.
  refund.posting_time = "bad";
  keep(refund);

  const InvoiceView shown = view("ret-1").view;
  EXPECT_TRUE(shown.summary.is_return);
  EXPECT_EQ(shown.summary.return_against, "T2-000007");
  // Taken from credit_offset, although the same payload also has an on_account of 2.5.
  EXPECT_EQ(shown.on_account, "9.000");
  EXPECT_FALSE(shown.server_totals);
  EXPECT_EQ(shown.created_at, format_utc_millis(at(9, 0)));
}

TEST_F(BranchInvoiceViewTest, TheMastersOwnSaleShowsFromItsSalesTables) {
  NewSalesInvoice sale = testing::plain_sale("inv-7", "H-000001");
  sale.items = {testing::sale_line(1, "1", "10.00")};
  {
    Transaction transaction(db, TransactionKind::immediate);
    ASSERT_TRUE(insert_sales_invoice(db, sale, at(8, 50)));
    transaction.commit();
  }
  // The same local id now exists in both places with different numbers. The view must follow the
  // sales tables (H-000001), not the payload's T2-000007, while the device name still comes from
  // the branch row.
  keep(branch_row("inv-7", std::string(kSalePayload)));
  const BranchInvoiceView shown = view("inv-7");
  EXPECT_EQ(shown.view.summary.offline_number, "H-000001");
  EXPECT_EQ(shown.device_short, "T2");

  const auto unknown = branch_invoice_for_hub(db, "inv-8");
  // An unknown id is a successful result holding nothing, distinct from a database error.
  ASSERT_TRUE(unknown) << unknown.error().message;
  EXPECT_FALSE(*unknown);
}

}  // namespace
}  // namespace pos
