#pragma once

// Printing the slip of a payment on a House Account on this device's receipt
// printer, as often as asked. The bills it names carry the offline numbers
// printed on the customer's bills; nothing is written.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/service/receipts.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The bills a receipt names, in order: the back office's allocated, then
// skipped bills, then the rows of the till's plan.
std::vector<std::string> receipt_bill_keys(const pos::CreditReceiptView& receipt);

struct SlipBillNumbers {
  std::optional<PrinterConfig> printer;             // the receipt printer, none without one
  std::map<std::string, std::string> bill_numbers;  // only keys with a non-blank number
};

// The receipt printer and the offline number of each bill key: a "local:"
// key by its sale's local id, any other by the sale's ERPNext name, else by
// the customer's listed open bills.
Result<SlipBillNumbers> slip_bill_numbers(pos::Connection& connection, const std::vector<std::string>& keys);

// The till lock, the House Account guard, then the slip of the stored receipt
// on the receipt printer, without opening the drawer. validation "The receipt
// is missing" for a blank id, not_found "Receipt not found".
Result<PrintOutcome> print_credit_receipt(const RestaurantService& service, std::string_view local_id);

}  // namespace restaurant
