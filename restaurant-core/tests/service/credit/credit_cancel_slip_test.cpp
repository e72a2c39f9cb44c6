/*
 * Checks the slip printed for a cancelled House Account bill, and how the data for a reprint is
 * rebuilt from the stored return. The slip tests start from one sample cancel, change what the
 * case needs, and flatten the layout into strings that can be compared or counted. Where a
 * printable document is given, its totals, numbers and QR code appear on the slip; otherwise the
 * kept figures do. The last test skips the layout and checks the rebuilt fields directly.
 */
#include "restaurant-core/src/service/credit/credit_cancel_slip.hpp"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "restaurant-core/src/service/credit/credit_cancel_reprint.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"

namespace restaurant {
namespace {

// The sample is consistent in itself: 80 to the account and 12.5 refunded make the bill's 92.500.
// Amounts have fewer places than the slip prints and the approver and reason have spaces around
// them, so the expected lines also show the padding of digits and the trimming.
KeptCancel kept_cancel() {
  KeptCancel kept;
  kept.view = CancelView{.return_local_id = "ret-1",
                         .credited_to_account = "80",
                         .refunded = "12.5",
                         .refund_mode = "Cash",
                         .offline = false,
                         .approver = " maha ",
                         .reason = " Wrong table ",
                         .new_outstanding = "120",
                         .as_of = "2024-03-07 18:40"};
  // The number differs from the name, so the slip prints both; a test below makes them equal to
  // drop the second line.
  kept.slip = SlipInfo{.bill = {.key = "SINV-0042",
                                .name = "SINV-0042",
                                .number = "T1-0007",
                                .posting_date = "2024-03-07",
                                .total = "92.500",
                                .cancelled = true},
                       .customer = "Rana",
                       .date = "2024-03-08 09:15"};
  return kept;
}

// Each row as "label=value", headings as "# text", centred texts as "~ text",
// rules as "-" and QR codes as "QR data".
std::vector<std::string> lines(const pos::PrintLayout& layout) {
  // Blocks keep their order, so front() and back() of the result are the first and last thing
  // printed. A block of a kind not handled here adds no line, so it cannot make a comparison fail.
  std::vector<std::string> out;
  for (const pos::LayoutBlock& block : layout.blocks) {
    if (const auto* row = std::get_if<pos::LayoutRow>(&block)) out.push_back(row->left + "=" + row->right);
    if (const auto* heading = std::get_if<pos::LayoutHeading>(&block)) out.push_back("# " + heading->text);
    if (const auto* text = std::get_if<pos::LayoutCentered>(&block)) out.push_back("~ " + text->text);
    if (std::holds_alternative<pos::LayoutRule>(block)) out.push_back("-");
    if (const auto* qr = std::get_if<pos::LayoutQr>(&block)) out.push_back("QR " + qr->data);
  }
  return out;
}

TEST(CreditCancelSlipTest, WithoutADocumentTheBillsTotalAndTheCancelsFigures) {
  pos::PrintCompany company;
  company.name = "Tovira Foods";
  // The nullopt is the absent document: the total then comes from the kept bill. The 3 is the
  // number of decimals, which turns "80" into 80.000.
  const std::vector<std::string> printed = lines(cancel_slip_layout(kept_cancel(), std::nullopt, company, 3));
  // Only the original date is turned into day/month/year; the slip's own date is printed as kept.
  // From the time of the balance, "2024-03-07 18:40", only 18:40 remains.
  const std::vector<std::string> expected{"# Credit Note",
                                          "# CANCELLED – HOUSE ACCOUNT BILL",
                                          "-",
                                          "Original bill=SINV-0042",
                                          "Invoice No.=T1-0007",
                                          "Original date=07/03/2024",
                                          "Date=2024-03-08 09:15",
                                          "Customer=Rana",
                                          "Reason=Wrong table",
                                          "Approved by=maha",
                                          "-",
                                          "Total=92.500",
                                          "-",
                                          "Credited to House Account=80.000",
                                          "Refunded (Cash)=12.500",
                                          "New outstanding (as of 18:40)=120.000"};
  // Must stop the test when too few lines were printed, since the next line steps back from the
  // end by the expected size. Lines ahead of these, such as a company header, are not compared.
  ASSERT_GE(printed.size(), expected.size());
  EXPECT_EQ(std::vector(printed.end() - static_cast<std::ptrdiff_t>(expected.size()), printed.end()), expected);
}

// One kept cancel is changed step by step, so the second half still carries earlier changes unless
// it resets them.
TEST(CreditCancelSlipTest, TheEdgesOfTheBillTheRefundAndTheBalance) {
  const pos::PrintCompany company;
  KeptCancel kept = kept_cancel();
  kept.slip->bill.number = "SINV-0042";
  // With a time attached this is no longer a plain date, and it is printed unchanged instead of
  // being reordered.
  kept.slip->bill.posting_date = "2024-03-07 10:15";
  kept.view.offline = true;
  // Offline nothing is paid out, so a zero refund has no line at all. Online the same zero is
  // printed, as the second half shows.
  kept.view.refunded = "0.000";
  // A text without the shape of a date and time is printed whole, not cut down to a time.
  kept.view.as_of = "ninelttrs";
  std::vector<std::string> printed = lines(cancel_slip_layout(kept, std::nullopt, company, 3));
  EXPECT_EQ(std::ranges::count(printed, "Invoice No.=SINV-0042"), 0);
  EXPECT_EQ(std::ranges::count(printed, "Original date=2024-03-07 10:15"), 1);
  EXPECT_EQ(std::ranges::count_if(printed, [](const std::string& l) { return l.starts_with("Refunded"); }), 0);
  EXPECT_EQ(std::ranges::count(printed, "New outstanding (as of ninelttrs)=120.000"), 1);
  EXPECT_EQ(printed.back(), "~ Made offline: the whole bill went to the House Account");

  kept.view.offline = false;
  kept.view.refunded = "0";
  // Without a new balance the slip ends by pointing to the statement, so a missing figure is not
  // shown as zero.
  kept.view.new_outstanding.reset();
  // Without the bill's data its label stays with an empty value, while the total line is left out
  // altogether.
  kept.slip.reset();
  printed = lines(cancel_slip_layout(kept, std::nullopt, company, 2));
  EXPECT_EQ(std::ranges::count(printed, "Original bill="), 1);
  // The view still names Cash as the refund mode, but a refund of zero is printed without it.
  EXPECT_EQ(std::ranges::count(printed, "Refunded=0.00"), 1);
  EXPECT_EQ(std::ranges::count_if(printed, [](const std::string& l) { return l.starts_with("Total"); }), 0);
  EXPECT_EQ(printed.back(), "~ Outstanding: see statement");
}

TEST(CreditCancelSlipTest, ADocumentGivesTheReprintMarkTheCreditNoteAndItsTotals) {
  pos::PrintableInvoice document;
  document.is_reprint = true;
  document.view.summary.offline_number = "T1-R0001";
  document.view.summary.currency = "SAR";
  document.view.totals.total_taxes = "0.00";
  // Printed as it stands, minus sign included, and with the document's currency in the label. It
  // takes the place of the kept bill's 92.500.
  document.view.totals.rounded_total = "-92.50";
  document.qr = "QR-CONTENT";
  document.qr_kind = pos::QrKind::Tlv;
  pos::PrintCompany company;
  std::vector<std::string> printed = lines(cancel_slip_layout(kept_cancel(), document, company, 2));
  EXPECT_EQ(printed.front(), "# REPRINT");
  EXPECT_EQ(std::ranges::count(printed, "Credit note No.=T1-R0001"), 1);
  EXPECT_EQ(std::ranges::count(printed, "Total SAR=-92.50"), 1);
  // The QR code closes the slip, after the balance line.
  EXPECT_EQ(printed.back(), "QR QR-CONTENT");

  document.is_reprint = false;
  // The company's choice overrides the document: the same QR content is still set, yet no code is
  // printed.
  company.receipt_qr = pos::ReceiptQrChoice::None;
  printed = lines(cancel_slip_layout(kept_cancel(), document, company, 2));
  EXPECT_NE(printed.front(), "# REPRINT");
  EXPECT_EQ(std::ranges::count_if(printed, [](const std::string& l) { return l.starts_with("QR "); }), 0);
}

// The return's amounts are negative, while the kept cancel holds them as positive ones at the
// outlet's precision: -40.00 becomes 40.000 with precision 3.
TEST(CreditCancelReprintTest, RebuiltFromTheReturnAtTheOutletsPrecisionAndZone) {
  pos::Bootstrap profile;
  profile.profile.currency_precision = 3;
  profile.site_timezone = "Asia/Riyadh";
  pos::InvoiceView returned;
  returned.on_account = "-40.00";
  // The Card payment of zero comes first and is passed over, so the mode is taken from the payment
  // that moved money: Cash, with 10.000.
  returned.payments = {{.mode_of_payment = "Card", .amount = "0"}, {.mode_of_payment = "Cash", .amount = "-10"}};
  returned.remarks = "Wrong table";
  returned.summary.customer_name = "Rana";
  // In UTC; Riyadh is three hours ahead, so 15:40 becomes 18:40 on the slip.
  returned.created_at = "2024-03-07T15:40:00.000Z";
  const KeptCancel kept = rebuilt_kept_cancel(returned, "ret-1", "local:ab12",
                                              CancelBillRow{"ab12", "SINV-1", "T1-000042"}, "maha", profile);
  EXPECT_EQ(kept.view.credited_to_account, "40.000");
  EXPECT_EQ(kept.view.refunded, "10.000");
  EXPECT_EQ(kept.view.refund_mode, "Cash");
  EXPECT_EQ(kept.view.approver, "maha");
  // Stops here if there is no slip, because the checks below dereference it.
  ASSERT_TRUE(kept.slip);
  // The returned view has no totals set, so this is the two parts added up: 40 to the account and
  // 10 refunded.
  EXPECT_EQ(kept.slip->bill.total, "50.000");
  EXPECT_EQ(kept.slip->bill.number, "T1-000042");
  EXPECT_EQ(kept.slip->bill.name, "SINV-1");
  EXPECT_EQ(kept.slip->date, "2024-03-07 18:40");

  // The least a reprint can start from: an empty return, no row for the bill and no approver. The
  // key then serves as the bill's number, and the approver is empty text, while the refund mode
  // and the local id stay unset.
  const KeptCancel bare =
      rebuilt_kept_cancel(pos::InvoiceView{}, "ret-2", "SINV-9", std::nullopt, std::nullopt, profile);
  EXPECT_EQ(bare.view.refund_mode, std::nullopt);
  EXPECT_EQ(bare.view.approver, "");
  EXPECT_EQ(bare.slip->bill.number, "SINV-9");
  EXPECT_EQ(bare.slip->bill.local_id, std::nullopt);
}

}  // namespace
}  // namespace restaurant
