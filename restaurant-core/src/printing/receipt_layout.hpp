#pragma once

// The guest's receipt of a settled sales invoice: the core's print document of
// the invoice together with what only the restaurant knows (the order and its
// table, the service provider, each line's kitchen notes and priced
// modifiers, the service charge and tip rows, the House Account block), laid
// out as identical slips for the bill printer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/escpos/layout.hpp"
#include "pos-core/src/receipt/printable_invoice.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/records/credit/credit_print.hpp"
#include "restaurant-core/src/records/setup/setup_sections.hpp"

namespace restaurant {

// What the restaurant kept of one invoice line when the bill was settled.
struct InvoiceLineNote {
  std::uint32_t line_no = 0;
  std::optional<std::string> notes{};
  std::optional<std::uint32_t> parent_line_no{};  // a priced modifier billed as its own line
  std::optional<std::string> service_percent{};   // set on the service charge line

  bool operator==(const InvoiceLineNote&) const = default;
};

// The restaurant's notes of one invoice (its rest_invoice_lines row).
struct InvoiceReceiptNotes {
  std::string order_local_id{};
  std::vector<InvoiceLineNote> lines{};
  std::optional<CreditPrint> credit{};

  bool operator==(const InvoiceReceiptNotes&) const = default;
};

struct ServiceChargeSetting {
  std::string item{};     // item code
  std::string percent{};  // as the setting gives it

  bool operator==(const ServiceChargeSetting&) const = default;
};

// The outlet's and the device's settings a receipt reads.
struct ReceiptSettings {
  bool has_taxes = false;           // the default tax template has tax rows
  bool prices_include_tax = false;  // one of them is included in the printed rate
  std::uint32_t receipt_copies = 1;
  std::vector<ServiceProvider> providers{};
  std::optional<std::string> table_label{};  // of the order's table
  std::optional<ServiceChargeSetting> service_charge{};
  std::optional<std::string> tip_item{};
  bool party_lines = false;  // Till, Table and Customer rows
  std::optional<std::string> cashier_name{};

  bool operator==(const ReceiptSettings&) const = default;
};

struct ReceiptLayoutInput {
  const pos::PrintableInvoice& document;
  const std::optional<InvoiceReceiptNotes>& notes;  // none: a sale made outside a restaurant bill
  const std::optional<OrderState>& order;           // none also when it could not be loaded
  const ReceiptSettings& settings;
};

// The named provider's display names: its provider names when the outlet has
// a provider of that (trimmed) name, else the trimmed name; none for a blank
// name.
std::optional<pos::LayoutHeading> provider_display_names(const std::vector<ServiceProvider>& providers,
                                                         const std::optional<std::string>& name);

// One tax row of a receipt's totals.
struct ReceiptTaxRow {
  std::string label;
  std::string taxable;
  std::string tax;

  bool operator==(const ReceiptTaxRow&) const = default;
};

// Each tax row of the totals when they hold more than one tax, else each
// breakdown row whose tax is not zero.
std::vector<ReceiptTaxRow> receipt_tax_rows(const pos::InvoiceTotals& totals);

// The hours and minutes of a stored timestamp ("2026-03-07T14:05:00Z" gives
// "14:05"); a text that cannot be cut there whole.
std::string as_of_time(std::string_view as_of);

// The receipt copies (0 counted as 1) as identical layouts, bilingual when the
// document's company has Arabic texts. Never fails.
std::vector<pos::PrintLayout> build_receipt_layout(const ReceiptLayoutInput& input);

}  // namespace restaurant
