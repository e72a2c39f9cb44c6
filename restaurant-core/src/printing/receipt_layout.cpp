/*
 * Turns a settled invoice into a flat list of layout blocks, top to bottom as they appear on the
 * slip, and repeats that slip for the copies asked. The block builder appends in print order and
 * hands the item lines, tax rows and House Account part to helpers that append to the same vector,
 * so moving a call moves its text on the paper. Amounts arrive as finished text and are placed or
 * left out, not calculated. Optional data such as notes, order, credit, provider or QR code drops
 * or replaces its rows instead of failing.
 */
#include "restaurant-core/src/printing/receipt_layout.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "restaurant-core/src/printing/print_labels.hpp"

namespace restaurant {
namespace {

using pos::LayoutBlock;

pos::LayoutRow row(std::string_view label, std::string_view label_ar, std::string_view value, bool bold = false) {
  return slip_text_line(bilingual_pair(label, label_ar), value, bold);
}

pos::LayoutRow english_row(std::string label, std::string value) {
  return {.left = std::move(label), .second_left = std::nullopt, .right = std::move(value), .bold = false};
}

pos::LayoutHeading title(BilingualText text) {
  return {.text = std::move(text.text), .second_text = std::move(text.second), .large = false, .bold = true};
}

pos::LayoutCentered centred(std::string_view text, std::string_view text_ar) {
  return {.text = std::string(text), .second_text = std::string(text_ar)};
}

// Finds a line's note by line number, not by position, since a line may have none. The pointer
// leads into the caller's notes and lasts only as long as they do.
const InvoiceLineNote* note_of(const std::optional<InvoiceReceiptNotes>& notes, std::uint32_t line_no) {
  if (!notes) return nullptr;
  const auto found = std::ranges::find(notes->lines, line_no, &InvoiceLineNote::line_no);
  return found == notes->lines.end() ? nullptr : &*found;
}

// Cuts the joined notes at each "; ", so "no onion; extra hot" gives two sub-lines. A semicolon
// without a following space does not cut, and the text after the last cut is added even when
// nothing was cut.
std::vector<std::string> sub_lines(const InvoiceLineNote* note) {
  std::vector<std::string> out;
  if (!note || !note->notes) return out;
  std::string_view rest = *note->notes;
  for (auto at = rest.find("; "); at != std::string_view::npos; at = rest.find("; ")) {
    out.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + 2);
  }
  out.emplace_back(rest);
  return out;
}

// The service charge percent of a line, none when it is no service charge
// line. The percents kept with the notes decide when any line has one;
// otherwise the outlet's service charge item does.
std::optional<std::string> service_percent_of(const ReceiptLayoutInput& input, const pos::QuotedLine& line) {
  const bool notes_mark_service =
      input.notes && std::ranges::any_of(input.notes->lines,
                                         [](const InvoiceLineNote& note) { return note.service_percent.has_value(); });
  // Once one note carries a percent, the current setting is ignored for the whole invoice: a line
  // without a percent of its own is then an ordinary line, even if its item code matches the
  // setting. This keeps the percent the bill was settled with after the setting changes.
  if (notes_mark_service) {
    const InvoiceLineNote* note = note_of(input.notes, line.line_no);
    return note ? note->service_percent : std::nullopt;
  }
  const auto& setting = input.settings.service_charge;
  if (setting && line.item_code == setting->item) return setting->percent;
  return std::nullopt;
}

// A note with a parent line marks the item as a sub-item, which is how a priced modifier is told
// from a dish of its own. Without a note the line prints plainly.
pos::LayoutItem item_line(const pos::QuotedLine& line, const InvoiceLineNote* note) {
  return {.name = line.item_name,
          .detail = fmt::format("{} {} x {}", quantity_text(line.qty), line.uom, line.rate),
          .amount = line.amount,
          .notes = sub_lines(note),
          .second_name = pos::trimmed_or_none(line.item_name_ar),
          .sub_item = note && note->parent_line_no.has_value()};
}

// Item lines in invoice order, then the service charge and tip rows.
void line_blocks(std::vector<LayoutBlock>& blocks, const ReceiptLayoutInput& input) {
  // Charges wait here while the items go straight to the slip, so a service charge billed between
  // two dishes still prints below both.
  std::vector<LayoutBlock> charges;
  for (const pos::QuotedLine& line : input.document.view.lines) {
    // The service charge is tested before the tip, so a line that fits both prints as a service
    // charge and appears once.
    if (const auto percent = service_percent_of(input, line)) {
      const std::string shown = quantity_text(*percent);
      charges.emplace_back(
          row(fmt::format("Service charge {}%", shown), fmt::format("رسوم الخدمة {}%", shown), line.amount));
    } else if (input.settings.tip_item && line.item_code == *input.settings.tip_item) {
      charges.emplace_back(row("Tip", "إكرامية", line.amount));
    } else {
      blocks.emplace_back(item_line(line, note_of(input.notes, line.line_no)));
    }
  }
  // Appended in invoice order once the items are all in place.
  std::ranges::move(charges, std::back_inserter(blocks));
}

// The taxable amount goes into the label and the tax into the value: label "VAT 5%", taxable
// "200.00" and tax "10.00" print as "VAT 5% on 200.00" with "10.00" at the right.
void tax_entry_rows(std::vector<LayoutBlock>& blocks, const pos::InvoiceTotals& totals) {
  for (const ReceiptTaxRow& tax : receipt_tax_rows(totals)) {
    blocks.emplace_back(english_row(fmt::format("{} on {}", tax.label, tax.taxable), tax.tax));
  }
}

// Prints the new balance only when the credit record holds one; otherwise the guest is referred to
// the statement, so no invented figure is shown. The signature row follows in both cases.
void house_account_block(std::vector<LayoutBlock>& blocks, const std::optional<CreditPrint>& credit) {
  blocks.emplace_back(pos::LayoutRule{});
  if (!credit || !credit->new_outstanding) {
    blocks.emplace_back(centred("Outstanding: see statement", "الرصيد: راجع كشف الحساب"));
  } else {
    const std::string time = as_of_time(credit->as_of.value_or(""));
    blocks.emplace_back(row(fmt::format("New outstanding (as of {})", time),
                            fmt::format("الرصيد المستحق الجديد (حتى {})", time), *credit->new_outstanding, true));
  }
  // A centred space makes an empty line, leaving room to sign above the signature row.
  blocks.emplace_back(pos::LayoutCentered{.text = " ", .second_text = std::nullopt});
  blocks.emplace_back(row("Signature", "التوقيع", "____________________"));
}

std::vector<LayoutBlock> receipt_blocks(const ReceiptLayoutInput& input) {
  const pos::PrintableInvoice& document = input.document;
  const pos::InvoiceView& view = document.view;
  const pos::InvoiceSummary& summary = view.summary;
  const ReceiptSettings& settings = input.settings;
  const PrintLabels labels = company_print_labels(document.company);
  const std::string tax = labels.tax.text;
  const std::string tax_ar = arabic_or_english(labels.tax);
  // A return is never treated as charged to the account, whatever its on-account amount says. This
  // flag decides the heading, the customer row, the charged amount and the signature block
  // together.
  const bool on_account = !summary.is_return && !amount_text_is_zero(view.on_account);
  // Points into the input's notes, or is null when no credit was kept; each use below has to allow
  // for null.
  const CreditPrint* credit = input.notes && input.notes->credit ? &*input.notes->credit : nullptr;

  std::vector<LayoutBlock> blocks;
  if (document.is_reprint) blocks.emplace_back(title(bilingual_pair("REPRINT", "نسخة")));
  bill_header_blocks(blocks, document.company, labels);
  blocks.emplace_back(pos::LayoutRule{});
  blocks.emplace_back(title(labels.receipt_title));
  if (on_account) blocks.emplace_back(title(bilingual_pair("Charged to House Account", "على الحساب الآجل")));
  blocks.emplace_back(pos::LayoutRule{});

  blocks.emplace_back(row("Invoice No.", "رقم الفاتورة", summary.offline_number, true));
  if (summary.erp_name) blocks.emplace_back(row("ERP No.", "رقم النظام", *summary.erp_name));
  blocks.emplace_back(row("Date", "التاريخ", fmt::format("{} {}", summary.posting_date, summary.posting_time)));
  if (settings.cashier_name) blocks.emplace_back(row("Cashier", "الكاشير", *settings.cashier_name));
  if (settings.party_lines) {
    const auto device = pos::trimmed_or_none(document.device_short);
    blocks.emplace_back(row("Till", "نقطة البيع",
                            device ? fmt::format("{} · {}", document.profile_name, *device) : document.profile_name));
  }
  if (const auto& order = input.order) {
    if (settings.party_lines) {
      // The first text that is not blank wins: the label kept with the order, then the label from
      // the settings, then the order's raw table value. With all three blank the row is left out.
      auto table = pos::trimmed_or_none(order->table_order_label);
      if (!table) table = pos::trimmed_or_none(settings.table_label);
      if (!table) table = pos::trimmed_or_none(order->table);
      if (table) blocks.emplace_back(row("Table", "الطاولة", *table));
    }
    if (const auto number = pos::trimmed_or_none(order->order_number)) {
      blocks.emplace_back(row("Order", "الطلب", *number));
    }
    if (auto provider = provider_display_names(settings.providers, order->source_platform)) {
      blocks.emplace_back(std::move(*provider));
    }
  }
  // A charge to the account names its customer even when party lines are switched off, because the
  // guest signs for it. The name kept with the credit is preferred there; other receipts use the
  // invoice's customer name.
  if (settings.party_lines || on_account) {
    blocks.emplace_back(row("Customer", "العميل", on_account && credit ? credit->customer : summary.customer_name));
  }
  if (const auto tax_id = pos::trimmed_or_none(view.customer_tax_id)) {
    blocks.emplace_back(row(fmt::format("Customer {}", labels.tax_id.text),
                            fmt::format("{} للعميل", arabic_or_english(labels.tax_id)), *tax_id));
  }
  blocks.emplace_back(pos::LayoutRule{});

  line_blocks(blocks, input);
  blocks.emplace_back(pos::LayoutRule{});

  const pos::InvoiceTotals& totals = view.totals;
  // The net total, the single taxes and their sum appear only with a tax template; without one the
  // slip goes on to the plain total below.
  if (settings.has_taxes) {
    blocks.emplace_back(
        row(fmt::format("Total excl. {}", tax), fmt::format("الإجمالي قبل {}", tax_ar), totals.net_total));
    tax_entry_rows(blocks, totals);
    blocks.emplace_back(row(fmt::format("Total {}", tax), fmt::format("إجمالي {}", tax_ar), totals.total_taxes));
  }
  // An adjustment of zero would add a row that explains nothing; any other one accounts for the
  // step from the sums above to the rounded total.
  if (!amount_text_is_zero(totals.rounding_adjustment)) {
    blocks.emplace_back(row("Rounding", "التقريب", totals.rounding_adjustment));
  }
  if (settings.has_taxes) {
    blocks.emplace_back(row(fmt::format("Total {} incl. {}", summary.currency, tax),
                            fmt::format("الإجمالي {} شامل {}", summary.currency, tax_ar), totals.rounded_total, true));
  } else {
    blocks.emplace_back(row(fmt::format("Total {}", summary.currency), fmt::format("الإجمالي {}", summary.currency),
                            totals.rounded_total, true));
  }
  blocks.emplace_back(pos::LayoutRule{});

  for (const pos::InvoicePayment& payment : view.payments) {
    blocks.emplace_back(english_row(payment.mode_of_payment, payment.amount));
    if (const auto reference = pos::trimmed_or_none(payment.reference)) {
      blocks.emplace_back(row("  Ref", "مرجع", *reference));
    }
  }
  if (on_account) blocks.emplace_back(row("Charged to House Account", "على الحساب الآجل", view.on_account));
  // A second pass over the payments puts the tendered rows below all payments and the on-account
  // row, next to the change. A payment of 86.50 with 100.00 tendered gets a row; one tendered
  // exactly, or with zero tendered, does not.
  for (const pos::InvoicePayment& payment : view.payments) {
    if (!amount_text_is_zero(payment.tendered) && payment.tendered != payment.amount) {
      blocks.emplace_back(row("Cash tendered", "النقد المستلم", payment.tendered));
    }
  }
  blocks.emplace_back(row("Change", "الباقي", view.change_amount, true));
  if (on_account) house_account_block(blocks, credit ? std::optional(*credit) : std::nullopt);

  const auto qr = pos::trimmed_or_none(document.qr);
  // Both a kind other than none and data that is not blank are needed, so no rule is printed above
  // a missing code. The caption is added only for a link, as other codes are not said to be
  // verifiable by scanning.
  if (document.qr_kind != pos::QrKind::None && qr) {
    blocks.emplace_back(pos::LayoutRule{});
    blocks.emplace_back(pos::LayoutQr{.data = *qr});
    if (document.qr_kind == pos::QrKind::VerifyLink) {
      blocks.emplace_back(centred("Scan to verify this invoice", "امسح للتحقق من الفاتورة"));
    }
  }
  if (const auto footer = pos::trimmed_or_none(document.settings.receipt_footer)) {
    blocks.emplace_back(pos::LayoutCentered{.text = *footer, .second_text = std::nullopt});
  }
  if (settings.has_taxes) {
    BilingualText note = prices_tax_note(labels, settings.prices_include_tax);
    blocks.emplace_back(pos::LayoutCentered{.text = std::move(note.text), .second_text = std::move(note.second)});
  }
  return blocks;
}

}  // namespace

std::optional<pos::LayoutHeading> provider_display_names(const std::vector<ServiceProvider>& providers,
                                                         const std::optional<std::string>& name) {
  auto key = pos::trimmed_or_none(name);
  if (!key) return std::nullopt;
  // The search compares the trimmed key with the stored name exactly, including case. An unknown
  // provider still prints under the name the order carries, so the row is not lost when the
  // outlet's list changes.
  const auto provider = std::ranges::find(providers, *key, &ServiceProvider::name);
  if (provider == providers.end()) return title({std::move(*key), std::nullopt});
  return title({provider->provider_name, pos::trimmed_or_none(provider->provider_name_ar)});
}

std::vector<ReceiptTaxRow> receipt_tax_rows(const pos::InvoiceTotals& totals) {
  std::vector<ReceiptTaxRow> rows;
  std::set<std::string_view> taxes;
  // Counts different account heads, not rows: two rates booked to one account are still one tax
  // and take the breakdown path. The set holds views into the totals, which outlive it.
  for (const pos::TaxRowTotal& tax : totals.tax_rows) taxes.insert(tax.account_head);
  if (taxes.size() > 1) {
    for (const pos::TaxRowTotal& tax : totals.tax_rows) rows.push_back({tax.label, tax.taxable, tax.tax});
    return rows;
  }
  for (const pos::TaxBreakdownRow& tax : totals.tax_breakdown) {
    // Zero rows are dropped only on this path; with several taxes every row is kept, zero or not.
    if (!amount_text_is_zero(tax.tax)) rows.push_back({tax.label, tax.taxable, tax.tax});
  }
  return rows;
}

std::string as_of_time(std::string_view as_of) {
  // In UTF-8 a byte of the form 10xxxxxx continues a character, so a cut in front of it would
  // split that character. A position at or past the end is a clean cut.
  const auto continues_character = [&](std::size_t at) {
    return at < as_of.size() && (static_cast<unsigned char>(as_of[at]) & 0xC0U) == 0x80U;
  };
  // Needs 16 bytes: in "2026-03-07T14:05:00Z" the date and the T fill 0 to 10, and the time fills
  // 11 to 15. Both ends of the cut are checked, and a shorter text, even an empty one, comes back
  // unchanged.
  if (as_of.size() < 16 || continues_character(11) || continues_character(16)) return std::string(as_of);
  return std::string(as_of.substr(11, 5));
}

std::vector<pos::PrintLayout> build_receipt_layout(const ReceiptLayoutInput& input) {
  const pos::PrintLayout slip{.blocks = receipt_blocks(input), .bilingual = input.document.company.has_arabic_text()};
  // The slip is built once and copied, so the copies cannot differ; a setting of 0 still gives
  // one.
  return std::vector<pos::PrintLayout>(std::max<std::uint32_t>(input.settings.receipt_copies, 1), slip);
}

}  // namespace restaurant
