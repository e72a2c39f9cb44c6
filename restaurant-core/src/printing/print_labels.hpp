#pragma once

// The English and Arabic labels that bills, receipts, reports and slips share:
// the company's print labels with their defaults, the company header, the
// order-type label, and the small amount-text helpers of printed figures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/escpos/layout.hpp"
#include "pos-core/src/receipt/print_company.hpp"

namespace restaurant {

// A text and its second-language (Arabic) form; a layout prints the second
// only when it is bilingual.
struct BilingualText {
  std::string text;
  std::optional<std::string> second;

  bool operator==(const BilingualText&) const = default;
};

// The company's labels, each with an Arabic text (its own or the default).
struct PrintLabels {
  BilingualText tax;
  BilingualText tax_id;
  BilingualText invoice_title;
  BilingualText receipt_title;

  bool operator==(const PrintLabels&) const = default;
};

PrintLabels company_print_labels(const pos::PrintCompany& company);

// Appends the company's name, address lines, phone, tax number and
// commercial registration, each left out when the company has none.
void bill_header_blocks(std::vector<pos::LayoutBlock>& blocks, const pos::PrintCompany& company,
                        const PrintLabels& labels);

BilingualText bilingual_pair(std::string_view text, std::string_view second);

// The second text when there is one, else the text.
std::string arabic_or_english(const BilingualText& label);

// True also for a text that is no decimal number.
bool amount_text_is_zero(std::string_view text);

// "-" put before a non-zero amount that has none; any other text unchanged.
std::string negated_amount_text(std::string_view text);

// At least `decimals` decimals (1.5 at 2 is 1.50, 1.555 stays); a text that
// is no decimal unchanged.
std::string pad_decimals(std::string_view text, std::uint32_t decimals);

// Without trailing zeros (2.000 is 2, -0 is 0); a text that is no decimal
// unchanged.
std::string quantity_text(std::string_view text);

// Whether the prices include the tax, with the tax label in each language.
BilingualText prices_tax_note(const PrintLabels& labels, bool prices_include_tax);

// How a guest document names the order type: a display label that is not
// blank wins ("QR" with its Arabic form), else the type's own label.
BilingualText order_type_label(std::string_view order_type, const std::optional<std::string>& display_label);

// A label and its value on one row.
pos::LayoutRow slip_text_line(const BilingualText& label, std::string_view value, bool bold);

}  // namespace restaurant
