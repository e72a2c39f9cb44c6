#pragma once

// Everything a printed sales invoice shows, gathered before it is laid out:
// the invoice view with its QR, the company block, the till's settings, and
// the print's entry in the print log. Runs inside the caller's database job.

#include <cstdint>
#include <optional>
#include <string>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/receipt/print_company.hpp"
#include "pos-core/src/records/device/settings.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"

namespace pos {

// What the printed QR code encodes.
enum class QrKind : std::uint8_t { VerifyLink = 0, Tlv = 1, None = 2 };

struct PrintableInvoice {
  InvoiceView view;
  PrintCompany company;
  std::string profile_name;
  std::optional<std::string> device_short;
  Settings settings;
  std::optional<std::string> qr;
  std::optional<std::string> qr_error;  // why the company's e-invoicing QR is missing
  bool is_reprint = false;
  QrKind qr_kind = QrKind::None;

  bool operator==(const PrintableInvoice&) const = default;
};

// How one print of a sales invoice is asked for.
struct SalesInvoicePrint {
  bool is_reprint = false;
  bool a4 = false;             // an A4 invoice, else a till receipt
  bool record_in_log = false;  // numbers the print in the print log
};

// Fails when the till is not registered, has no outlet profile, or its
// settings or the print log cannot be read or written; a QR that cannot be
// made leaves the document without one.
Result<PrintableInvoice> print_sales_invoice(Connection& connection, const Clock& clock, InvoiceView view,
                                             std::optional<std::string> device_short, SalesInvoicePrint print);

}  // namespace pos
