/*
 * Lists the receipts of an order and reprints one by its invoice's local id, once acting_user()
 * has succeeded.
 */
#include <optional>

#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/settle/bill_print.hpp"
#include "restaurant-core/src/service/settle/invoice_receipt_print.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

Answer order_receipts(const CommandInput& input) {
  // Called for its error alone: the user it yields is dropped, and a failure ends the command
  // before any receipt is read.
  TRY(input.service().acting_user());
  TRY_ASSIGN(const auto receipts, restaurant::order_receipts_task(input.service(), input.text("orderLocalId")));
  return record_answer(pos::list_json(receipts, restaurant::order_receipt_json));
}

// A reprint: marked as such, and the drawer stays shut.
Answer print_receipt(const CommandInput& input) {
  TRY(input.service().acting_user());
  TRY_ASSIGN(const restaurant::PrintOptions options, restaurant::print_options_task(input.service()));
  // Decided before the print call, so a device set to never print gets no job. This is an outcome
  // and not an error: the page receives the same JSON form as after a print, with the reason in
  // it.
  if (options.receiptMode == restaurant::PrintMode::never) {
    return record_answer(restaurant::print_outcome_json(restaurant::PrintOutcome::not_printed(
        std::nullopt, "Receipts are not printed on this device (Settings, Printers)")));
  }
  TRY_ASSIGN(const restaurant::PrintOutcome outcome,
             restaurant::print_invoice_receipt(input.service(), input.text("invoiceLocalId"), true, false));
  return record_answer(restaurant::print_outcome_json(outcome));
}

}  // namespace tovira::commands
