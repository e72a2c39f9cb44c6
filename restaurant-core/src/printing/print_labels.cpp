#include "restaurant-core/src/printing/print_labels.hpp"

#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/text.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"

namespace restaurant {
namespace {

BilingualText label_or(std::string_view text, const std::optional<std::string>& second, std::string_view text_default,
                       std::string_view second_default) {
  return {pos::trimmed_or_none(text).value_or(std::string(text_default)),
          pos::trimmed_or_none(second).value_or(std::string(second_default))};
}

}  // namespace

PrintLabels company_print_labels(const pos::PrintCompany& company) {
  PrintLabels labels;
  labels.tax = label_or(company.tax_name, company.tax_name_ar, "Tax", "الضريبة");
  labels.tax_id = label_or(company.tax_id_label, company.tax_id_label_ar, "Tax ID", "الرقم الضريبي");
  labels.invoice_title = label_or(company.invoice_title, company.invoice_title_ar, "Invoice", "فاتورة");
  labels.receipt_title = label_or(company.receipt_title, company.receipt_title_ar, labels.invoice_title.text,
                                  arabic_or_english(labels.invoice_title));
  return labels;
}

void bill_header_blocks(std::vector<pos::LayoutBlock>& blocks, const pos::PrintCompany& company,
                        const PrintLabels& labels) {
  blocks.emplace_back(pos::LayoutHeading{.text = company.company_name,
                                         .second_text = pos::trimmed_or_none(company.company_name_ar),
                                         .large = true,
                                         .bold = true});
  for (const std::string& line : company.address_lines)
    blocks.emplace_back(pos::LayoutCentered{.text = line, .second_text = std::nullopt});
  if (auto phone = pos::trimmed_or_none(company.phone))
    blocks.emplace_back(pos::LayoutCentered{.text = *phone, .second_text = std::nullopt});
  if (const auto tax_id = pos::trimmed_or_none(company.tax_id)) {
    blocks.emplace_back(
        pos::LayoutCentered{.text = fmt::format("{}: {}", labels.tax_id.text, *tax_id),
                            .second_text = fmt::format("{}: {}", arabic_or_english(labels.tax_id), *tax_id)});
  }
  if (const auto cr_number = pos::trimmed_or_none(company.cr_number)) {
    blocks.emplace_back(pos::LayoutCentered{.text = fmt::format("CR No.: {}", *cr_number),
                                            .second_text = fmt::format("السجل التجاري: {}", *cr_number)});
  }
}

BilingualText bilingual_pair(std::string_view text, std::string_view second) {
  return {std::string(text), std::string(second)};
}

std::string arabic_or_english(const BilingualText& label) { return label.second.value_or(label.text); }

bool amount_text_is_zero(std::string_view text) { return parse_decimal_or_zero(text).is_zero(); }

std::string negated_amount_text(std::string_view text) {
  std::string_view amount = pos::trim(text);
  if (amount_text_is_zero(amount) || amount.starts_with('-')) return std::string(text);
  if (amount.starts_with('+')) amount.remove_prefix(1);
  return fmt::format("-{}", amount);
}

std::string pad_decimals(std::string_view text, std::uint32_t decimals) {
  const auto value = pos::Decimal::parse(pos::trim(text));
  if (!value) return std::string(text);
  if (value->scale() >= decimals) return value->to_string();
  const auto padded = value->rescale(decimals);
  return padded ? padded->to_string() : value->to_string();
}

std::string quantity_text(std::string_view text) {
  const auto value = pos::Decimal::parse(pos::trim(text));
  return value ? value->to_normalized_string() : std::string(text);
}

BilingualText prices_tax_note(const PrintLabels& labels, bool prices_include_tax) {
  const std::string& tax = labels.tax.text;
  const std::string tax_ar = arabic_or_english(labels.tax);
  if (prices_include_tax) {
    return {fmt::format("Prices include {}", tax), fmt::format("الأسعار شاملة {}", tax_ar)};
  }
  return {fmt::format("Prices exclude {}", tax), fmt::format("الأسعار غير شاملة {}", tax_ar)};
}

BilingualText order_type_label(std::string_view order_type, const std::optional<std::string>& display_label) {
  if (auto label = pos::trimmed_or_none(display_label)) {
    if (*label == "QR") return bilingual_pair("QR", "طلبات QR");
    return {std::move(*label), std::nullopt};
  }
  if (order_type == "dine_in") return bilingual_pair("Dine-in", "محلي");
  if (order_type == "takeaway") return bilingual_pair("Takeaway", "سفري");
  if (order_type == "delivery") return bilingual_pair("Delivery", "توصيل");
  if (order_type == "quick_sale") return bilingual_pair("Quick sale", "بيع سريع");
  return bilingual_pair("Other", "أخرى");
}

pos::LayoutRow slip_text_line(const BilingualText& label, std::string_view value, bool bold) {
  return {.left = label.text, .second_left = label.second, .right = std::string(value), .bold = bold};
}

}  // namespace restaurant
