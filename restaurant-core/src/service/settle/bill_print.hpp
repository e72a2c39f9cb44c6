#pragma once

// Printing the guest's bill before payment: the order moved to "billed"
// once, then, unless the till or the cashier says no, one slip per bill still
// to pay on the bill printer.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/escpos/layout.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/printing/bill_layout.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/records/bills/bill_view.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/settle/bill_via_hub.hpp"

namespace restaurant {

inline constexpr std::string_view kBillsNotPrintedHere = "Bills are not printed on this device (Settings, Printers)";

// PrintOptions::load as one database job.
Result<PrintOptions> print_options_task(const RestaurantService& service);

// The order as "billed": an order already billed is answered as it is (no
// event); any other goes down the order road with the op "bill" as the
// acting user, and the changed order is answered. The road's refusal is
// returned.
Result<OrderRecord> bill_order_once(const RestaurantService& service, OrderRecord order,
                                    const std::optional<std::string>& acting_user);

// Whether the bill goes to paper: not when the till's bill mode is "never"
// or the cashier said no; saying nothing counts as yes.
bool bill_goes_to_paper(const PrintOptions& options, std::optional<bool> print);

// One slip per bill not paid that holds a line, in the bill's order; the
// headings count the printed bills only ("Bill 1 of 2"), seats keep "Seat {}"
// and a lone bill has no heading. The parts and their count in `input` are
// replaced.
std::vector<pos::PrintLayout> bill_slips(std::span<const BillPartView> parts, BillPrintInput input);

struct PrintedBill {
  OrderRecord order;                  // as billed
  std::optional<PrintOutcome> print;  // none when it was not to go to paper
};

// {"order": the order record, "print": the outcome or null}; fails only when
// the order record cannot be written.
pos::JsonResult<pos::JsonValue> printed_bill_json(const PrintedBill& printed);

// The bill of `request` as the cashier sees it, the order billed once, then
// its slips printed unless `print` is false or the bill mode "never". What
// goes wrong at the printer is the outcome; the print options and the print
// context failing are errors, the order staying billed.
Result<PrintedBill> print_bill(const RestaurantService& service, const BillRequest& request, std::optional<bool> print);

// The loaded bill's slips for the order, laid out and sent to the bill
// printer; no bill printer, nothing to print and a failing printer are the
// outcome. The print context failing is an error.
Result<PrintOutcome> print_bill_slips(const RestaurantService& service, const LoadedBill& bill,
                                      const OrderRecord& order);

// The outlet hub prints a paired device's bill ("print_bill"): the bill
// figured here as for this till's own, the order left as it stands; a hub
// whose bill mode is "never" prints nothing and says so in the outcome.
Result<PrintOutcome> print_bill_at_hub(const RestaurantService& service, const BillRequest& request);

}  // namespace restaurant
