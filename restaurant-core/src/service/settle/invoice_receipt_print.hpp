#pragma once

// The guest's receipt of a settled invoice, read back from what was kept with
// the invoice when its bill was settled.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/printing/receipt_layout.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The invoice's rest_invoice_lines row; none for an invoice that settled no
// restaurant bill. Internal "database error: {}" or "serialization error: {}".
Result<std::optional<InvoiceReceiptNotes>> load_invoice_receipt_notes(pos::Connection& connection,
                                                                      std::string_view invoice_local_id);

// What a receipt reads of the outlet and this device, and the printer it goes
// to (none when the device has no bill printer).
struct BillPrintData {
  ReceiptSettings settings{};
  std::optional<PrinterConfig> bill_printer{};

  bool operator==(const BillPrintData&) const = default;
};

// On the caller's connection: the outlet's settings, tax template, table
// labels and service providers, this device's print options and bill
// printer, and the cashier's full name (none for a blank or unknown user or a
// blank name). not_configured "Set up this till with an outlet first"
// without an outlet; read failures as internal errors.
Result<BillPrintData> load_bill_print_data(pos::Connection& connection, const pos::Clock& clock,
                                           const std::optional<std::string>& table, std::string_view cashier_user);

// load_bill_print_data as one database job.
Result<BillPrintData> bill_print_data_task(const RestaurantService& service, const std::optional<std::string>& table,
                                           std::string_view cashier_user);

// Composes the receipt of a recorded invoice and prints it on the bill
// printer, the drawer opened first with `open_drawer`. The core's invoice
// document (through the core's cashier session; internal "The till has no
// cashier session" for a core opened without one), the kept notes and the
// context failing are errors; an order that cannot be loaded leaves its rows
// off; what goes wrong at the printer is the outcome.
Result<PrintOutcome> print_invoice_receipt(const RestaurantService& service, std::string_view invoice_local_id,
                                           bool reprint, bool open_drawer);

// One recorded sale of an order, as the cashier picks a receipt to reprint.
struct OrderReceipt {
  std::string invoice_local_id{};
  std::string receipt_no{};  // the invoice's offline number
  std::string total{};       // the rounded total at the currency's decimals
  std::string posted_at{};   // "{posting date} {posting time}"

  bool operator==(const OrderReceipt&) const = default;
};

// {"invoiceLocalId","receiptNo","total","postedAt"} in this order.
pos::JsonValue order_receipt_json(const OrderReceipt& receipt);

// The order's sales invoices in the order they were kept, returns and
// invoices no longer on this till left out. Internal "database error: {}"
// answers no partial list.
Result<std::vector<OrderReceipt>> order_receipts(pos::Connection& connection, std::string_view order_local_id);

// order_receipts as one database job.
Result<std::vector<OrderReceipt>> order_receipts_task(const RestaurantService& service,
                                                      std::string_view order_local_id);

}  // namespace restaurant
