/*
 * Composes the cancel slip and sends it to the receipt printer. print_cancel_slip reads the
 * current profile, tries for the credit note's document, runs the lookups in one database job,
 * merges them into a copy of the kept cancel with with_lookups, and passes the result to
 * cancel_slip_layout. The layout step touches neither storage nor printer, so its output depends
 * on its arguments alone. A missing document only makes the slip shorter, while a failed profile
 * or lookup stops the print and is reported through not_printed.
 */
#include "restaurant-core/src/service/credit/credit_cancel_slip.hpp"

#include <array>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/service/invoice_receipt.hpp"
#include "restaurant-core/src/day/business_day.hpp"
#include "restaurant-core/src/printing/print_labels.hpp"
#include "restaurant-core/src/printing/receipt_layout.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"
#include "restaurant-core/src/service/settle/bill_printer.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

// One parameter is matched against both columns, so the caller need not say whether it holds a
// local id or an ERP name. Returns are excluded, so a credit note is never taken for the original
// bill.
constexpr std::string_view kSlipBillSql =
    "SELECT erp_name, posting_date FROM sales_invoice\n"
    "             WHERE is_return = 0 AND (local_id = ?1 OR erp_name = ?1) LIMIT 1";

pos::LayoutRow row(std::string_view label, std::string_view label_ar, std::string value, bool bold) {
  return {.left = std::string(label), .second_left = std::string(label_ar), .right = std::move(value), .bold = bold};
}

pos::LayoutHeading heading(std::string text, std::string text_ar) {
  return {.text = std::move(text), .second_text = std::move(text_ar), .large = false, .bold = true};
}

// Blank text counts as absent, so callers test one condition instead of two.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text || pos::is_blank(*text)) return std::nullopt;
  return std::string(pos::trim(*text));
}

// A company title made of spaces falls back too, which keeps the heading from printing empty.
std::string title_or(const std::optional<std::string>& title, std::string_view fallback) {
  if (const auto text = trimmed(title)) return *text;
  return std::string(fallback);
}

void document_totals(std::vector<pos::LayoutBlock>& blocks, const pos::PrintableInvoice& document,
                     const pos::PrintCompany& company) {
  const pos::InvoiceTotals& totals = document.view.totals;
  const std::string& currency = document.view.summary.currency;
  const PrintLabels labels = company_print_labels(company);
  const std::string tax = labels.tax.text;
  const std::string tax_ar = arabic_or_english(labels.tax);
  const std::vector<ReceiptTaxRow> taxes = receipt_tax_rows(totals);
  // Both conditions are needed: a document whose taxes add up to zero but which still has tax rows
  // gets the full breakdown.
  if (amount_text_is_zero(totals.total_taxes) && taxes.empty()) {
    blocks.emplace_back(
        row(fmt::format("Total {}", currency), fmt::format("الإجمالي {}", currency), totals.rounded_total, true));
    return;
  }
  blocks.emplace_back(
      row(fmt::format("Total excl. {}", tax), fmt::format("الإجمالي قبل {}", tax_ar), totals.net_total, false));
  for (const ReceiptTaxRow& line : taxes) {
    // These rows carry no second-language label, unlike the totals around them.
    blocks.emplace_back(pos::LayoutRow{.left = fmt::format("{} on {}", line.label, line.taxable),
                                       .second_left = std::nullopt,
                                       .right = line.tax,
                                       .bold = false});
  }
  blocks.emplace_back(row(fmt::format("Total {}", tax), fmt::format("إجمالي {}", tax_ar), totals.total_taxes, false));
  blocks.emplace_back(row(fmt::format("Total {} incl. {}", currency, tax),
                          fmt::format("الإجمالي {} شامل {}", currency, tax_ar), totals.rounded_total, true));
}

// Logs and answers with the same problem text, so a failure before the printer leaves a trace and
// still gives the caller an outcome rather than an error.
PrintOutcome not_printed(std::string_view problem) {
  pos::log_warn(fmt::format("cancel slip not printed: {}", problem));
  return PrintOutcome::not_printed(std::nullopt, std::string(problem));
}

}  // namespace

Result<CancelSlipLookups> cancel_slip_lookups(pos::Connection& connection, std::string_view approver,
                                              const std::optional<std::string>& bill_key) {
  CancelSlipLookups out;
  // Without a key the original is not searched for; the printer and the approver are still looked
  // up.
  if (bill_key) {
    TRY_ASSIGN(const auto rows, store_guarded([&] {
                 return connection.query<std::optional<std::string>, std::optional<std::string>>(kSlipBillSql,
                                                                                                 *bill_key);
               }));
    if (!rows.empty()) {
      // A missing posting date becomes empty text, which the layout treats as no date and prints
      // no row for.
      out.bill = SlipBillRow{std::get<0>(rows.front()), std::get<1>(rows.front()).value_or("")};
    }
  }
  TRY_ASSIGN(out.printer, find_receipt_printer(connection));
  TRY_ASSIGN(const std::optional<pos::Cashier> cashier, from_core(pos::cashier_by_user(connection, approver)));
  // A cashier without a full name gives no name here, so the slip keeps the approver text already
  // stored.
  if (cashier && !pos::is_blank(cashier->full_name)) out.approver_name = cashier->full_name;
  return out;
}

// The local id goes first because a bill can have one before it has an ERP name. A rebuilt cancel
// with no bill row has neither, and the lookup is then skipped.
std::optional<std::string> slip_bill_key(const KeptCancel& kept) {
  if (!kept.slip) return std::nullopt;
  if (kept.slip->bill.local_id) return kept.slip->bill.local_id;
  return kept.slip->bill.name;
}

// Takes the cancel by value and changes that copy, so the caller's kept record stays as stored.
KeptCancel with_lookups(KeptCancel kept, const CancelSlipLookups& lookups) {
  // The approver is replaced whenever a full name was found, whereas the bill fields below are
  // filled only where empty.
  if (lookups.approver_name) kept.view.approver = *lookups.approver_name;
  if (lookups.bill && kept.slip) {
    CreditBill& bill = kept.slip->bill;
    if (!bill.name) bill.name = lookups.bill->erp_name;
    if (pos::is_blank(bill.posting_date)) bill.posting_date = lookups.bill->posting_date;
  }
  return kept;
}

// Builds the blocks in print order. Most rows depend on their text not being blank, so a kept
// cancel with little data gives a shorter slip rather than labels without values. Where the
// document and the kept cancel could both supply the totals, the document wins.
pos::PrintLayout cancel_slip_layout(const KeptCancel& kept, const std::optional<pos::PrintableInvoice>& document,
                                    const pos::PrintCompany& company, std::uint32_t precision) {
  const CancelView& view = kept.view;
  SlipInfo slip;
  slip.bill.cancelled = true;
  // A cancel kept without slip details leaves the default bill in place; its blank fields drop
  // their rows below.
  if (kept.slip) slip = *kept.slip;
  const CreditBill& bill = slip.bill;
  pos::PrintLayout layout{.blocks = {}, .bilingual = company.has_arabic_text()};
  std::vector<pos::LayoutBlock>& blocks = layout.blocks;

  if (document && document->is_reprint) blocks.emplace_back(heading("REPRINT", "نسخة"));
  bill_header_blocks(blocks, company, company_print_labels(company));
  blocks.emplace_back(pos::LayoutRule{});
  blocks.emplace_back(heading(title_or(company.receipt_credit_note_title, "Credit Note"),
                              title_or(company.receipt_credit_note_title_ar, "إشعار دائن")));
  blocks.emplace_back(heading("CANCELLED – HOUSE ACCOUNT BILL", "إلغاء فاتورة – الحساب الآجل"));
  blocks.emplace_back(pos::LayoutRule{});
  if (document) {
    blocks.emplace_back(row("Credit note No.", "رقم الإشعار", document->view.summary.offline_number, true));
    if (const std::optional<std::string>& erp = document->view.summary.erp_name) {
      blocks.emplace_back(row("ERP No.", "رقم النظام", *erp, false));
    }
  }
  const std::optional<std::string> name = trimmed(bill.name);
  // The ERP name is preferred as the bill's identity, with the till's own number standing in when
  // there is none.
  blocks.emplace_back(row("Original bill", "الفاتورة الأصلية", name.value_or(bill.number), true));
  // The second number is printed only when it tells something new. With name INV-7 and number T1-7
  // both rows appear; with INV-7 in both, just the first does. Without a name the number is
  // already in the row above.
  if (name && !pos::is_blank(bill.number) && pos::trim(bill.number) != *name) {
    blocks.emplace_back(row("Invoice No.", "رقم الفاتورة", std::string(pos::trim(bill.number)), false));
  }
  if (!pos::is_blank(bill.posting_date)) {
    blocks.emplace_back(
        row("Original date", "تاريخ الفاتورة الأصلية", display_date(pos::trim(bill.posting_date)), false));
  }
  if (!pos::is_blank(slip.date)) blocks.emplace_back(row("Date", "التاريخ", slip.date, false));
  if (!pos::is_blank(slip.customer)) blocks.emplace_back(row("Customer", "العميل", slip.customer, false));
  if (!pos::is_blank(view.reason)) {
    blocks.emplace_back(row("Reason", "السبب", std::string(pos::trim(view.reason)), false));
  }
  if (!pos::is_blank(view.approver)) {
    blocks.emplace_back(row("Approved by", "بموافقة", std::string(pos::trim(view.approver)), false));
  }
  blocks.emplace_back(pos::LayoutRule{});
  // The document can give the tax breakdown; the kept bill has just one total, so that is all the
  // fallback prints.
  if (document) {
    document_totals(blocks, *document, company);
  } else if (!pos::is_blank(bill.total)) {
    blocks.emplace_back(row("Total", "الإجمالي", bill.total, true));
  }
  blocks.emplace_back(pos::LayoutRule{});
  blocks.emplace_back(row("Credited to House Account", "أُضيف إلى الحساب الآجل",
                          pad_decimals(view.credited_to_account, precision), true));
  const bool nothing_refunded = amount_text_is_zero(view.refunded);
  // The refund row is left out only when the cancel was made offline and nothing was refunded. An
  // online cancel with no refund still prints the row, showing that the amount was zero.
  if (!(view.offline && nothing_refunded)) {
    const std::string amount = pad_decimals(view.refunded, precision);
    // The payment mode is named only beside an actual refund; with a zero amount the plain label
    // is used even if a mode is stored.
    if (view.refund_mode && !nothing_refunded) {
      blocks.emplace_back(row(fmt::format("Refunded ({})", *view.refund_mode),
                              fmt::format("المبلغ المسترد ({})", *view.refund_mode), amount, true));
    } else {
      blocks.emplace_back(row("Refunded", "المبلغ المسترد", amount, true));
    }
  }
  // Without a known figure the slip points to the statement instead of printing an amount. A
  // rebuilt cancel takes this branch, since it sets no outstanding.
  if (!view.new_outstanding) {
    blocks.emplace_back(pos::LayoutCentered{.text = "Outstanding: see statement",
                                            .second_text = std::string("الرصيد: راجع كشف الحساب")});
  } else {
    const std::string time = view.as_of ? as_of_time(*view.as_of) : std::string();
    blocks.emplace_back(row(fmt::format("New outstanding (as of {})", time),
                            fmt::format("الرصيد المستحق الجديد (حتى {})", time),
                            pad_decimals(*view.new_outstanding, precision), true));
  }
  if (view.offline) {
    blocks.emplace_back(
        pos::LayoutCentered{.text = "Made offline: the whole bill went to the House Account",
                            .second_text = std::string("تم دون اتصال: أُضيفت الفاتورة كاملة إلى الحساب الآجل")});
  }
  // The QR needs all of these: the company's choice allows it, the document has a QR kind, and its
  // data is present and not blank. The rule is added inside the branch so that no stray line
  // closes a slip without one.
  if (document && company.receipt_qr != pos::ReceiptQrChoice::None && document->qr_kind != pos::QrKind::None &&
      document->qr && !pos::is_blank(*document->qr)) {
    blocks.emplace_back(pos::LayoutRule{});
    blocks.emplace_back(pos::LayoutQr{.data = *document->qr});
  }
  return layout;
}

PrintOutcome print_cancel_slip(const RestaurantService& service, const KeptCancel& kept, bool reprint) {
  // The slip's own guard: the company texts and precision as they are now.
  const Result<pos::Bootstrap> profile = credit_profile(service);
  // Ends before any other work: without the profile there are no company texts or precision to
  // compose with.
  if (!profile) return not_printed(profile.error().message);
  const std::uint32_t precision = pos::held_currency_precision(profile->profile.currency_precision);

  std::optional<pos::PrintableInvoice> document;
  // The document is optional. If the session or the receipt fails, the error is dropped and the
  // slip is composed from the kept cancel.
  if (const Result<std::shared_ptr<pos::Session>> session = core_session(service)) {
    pos::Result<pos::PrintableInvoice> made =
        pos::invoice_receipt(service.app(), **session, kept.view.return_local_id, reprint);
    if (made) document = std::move(*made);
  }

  const std::optional<std::string> bill_key = slip_bill_key(kept);
  const Result<CancelSlipLookups> lookups = job_result(service.app().db_task(
      [&](pos::Connection& connection) { return cancel_slip_lookups(connection, kept.view.approver, bill_key); }));
  // Unlike a missing document this stops the print, because the printer to use comes from these
  // lookups.
  if (!lookups) return not_printed(lookups.error().message);

  const std::array<pos::PrintLayout, 1> slips{cancel_slip_layout(
      with_lookups(kept, *lookups), document, pos::PrintCompany::from_bootstrap(*profile), precision)};
  // The printer's own outcome is returned as it is, without passing through not_printed.
  return print_on_bill_printer(service, slips, lookups->printer, false);
}

}  // namespace restaurant
