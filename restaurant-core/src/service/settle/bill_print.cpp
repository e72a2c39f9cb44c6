/*
 * Moves an order to billed and prints a slip for each part still to be paid. print_bill loads the
 * bill, checks that billing is allowed, submits the "bill" op and only then decides about paper.
 * print_bill_at_hub submits no op and goes straight from loading to printing. Both end in
 * print_bill_slips, which joins the bill, the order and the outlet's settings into the printer's
 * input.
 */
#include "restaurant-core/src/service/settle/bill_print.hpp"

#include <cstdint>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/receipt/print_company.hpp"
#include "restaurant-core/src/records/local_time.hpp"
#include "restaurant-core/src/service/orders/order_road.hpp"
#include "restaurant-core/src/service/settle/bill_printer.hpp"
#include "restaurant-core/src/service/settle/bill_via_hub.hpp"
#include "restaurant-core/src/service/settle/billing_gates.hpp"
#include "restaurant-core/src/service/settle/invoice_receipt_print.hpp"

namespace restaurant {

Result<PrintOptions> print_options_task(const RestaurantService& service) {
  return job_result(service.app().db_task([](pos::Connection& db) { return PrintOptions::load(db); }));
}

Result<OrderRecord> bill_order_once(const RestaurantService& service, OrderRecord order,
                                    const std::optional<std::string>& acting_user) {
  // An order already billed comes back unchanged, so printing its bill again submits no second
  // "bill" op.
  if (order.status == "billed") return order;
  // The event payload becomes {"local_id": ..., "ops": [{"op": "bill"}]}.
  pos::JsonValue payload = pos::JsonValue::object();
  payload.set("local_id", order.local_id);
  pos::JsonValue bill = pos::JsonValue::object();
  bill.set("op", "bill");
  pos::JsonValue ops = pos::JsonValue::array();
  ops.push_back(std::move(bill));
  payload.set("ops", std::move(ops));
  TRY_ASSIGN(auto changed,
             service.submit_order_event(
                 OrderEventCall{.operation = "update", .payload = std::move(payload), .proof = {}}, acting_user));
  return first_order_of_result(std::move(changed));
}

bool bill_goes_to_paper(const PrintOptions& options, std::optional<bool> print) {
  // The mode `never` wins even over an explicit true; otherwise a missing `print` counts as yes
  // and only false holds the paper back.
  return options.billMode != PrintMode::never && print.value_or(true);
}

std::vector<pos::PrintLayout> bill_slips(std::span<const BillPartView> parts, BillPrintInput input) {
  // Parts already in the input are discarded; `input` is this function's own copy, so the caller's
  // stays as it was.
  input.parts.clear();
  for (const BillPartView& part : parts) {
    if (!part.paid && !part.lines.empty()) input.parts.push_back(part);
  }
  // Counts only the parts kept: of three parts with one paid and two open with lines, the slips
  // are laid out for 2, starting at index 0.
  input.part_count = static_cast<std::uint32_t>(input.parts.size());
  input.first_index = 0;
  return build_bill_layout(input);
}

pos::JsonResult<pos::JsonValue> printed_bill_json(const PrintedBill& printed) {
  TRY_ASSIGN(pos::JsonValue order, printed.order.to_value());
  pos::JsonValue out = pos::JsonValue::object();
  out.set("order", std::move(order));
  // `print` is null when no printing was attempted, which a caller can tell apart from an outcome
  // that reports a failure.
  out.set("print", printed.print ? print_outcome_json(*printed.print) : pos::JsonValue());
  return out;
}

Result<PrintOutcome> print_bill_slips(const RestaurantService& service, const LoadedBill& bill,
                                      const OrderRecord& order) {
  TRY_ASSIGN(const BillPrintData context, bill_print_data_task(service, order.table, order.waiter.value_or("")));
  const OutletEnv& env = bill.context.env;
  BillPrintInput input;
  input.company = pos::PrintCompany::from_bootstrap(env.profile);
  input.currency = env.profile.profile.currency;
  input.precision = env.money_precision;
  input.table_name = context.settings.table_label;
  input.waiter = context.settings.cashier_name;
  // A time that cannot be formatted leaves the text empty instead of stopping the print.
  input.printed_at = format_local_time(service.clock().now(), &env.profile).value_or("");
  input.platforms = context.settings.providers;
  input.prices_include_tax = context.settings.prices_include_tax;
  input.show_taxes = context.settings.has_taxes;
  // The order is the caller's, so after print_bill it is the billed one, while the parts come from
  // the bill loaded earlier.
  input.order = order;
  const std::vector<pos::PrintLayout> slips = bill_slips(bill.view.parts, std::move(input));
  return print_on_bill_printer(service, slips, context.bill_printer, false);
}

Result<PrintedBill> print_bill(const RestaurantService& service, const BillRequest& request,
                               std::optional<bool> print) {
  TRY_ASSIGN(const std::optional<std::string> acting_user, service.acting_user());
  TRY_ASSIGN(const LoadedBill bill, load_bill_via_hub(service, request, true));
  // Must come before bill_order_once, which submits the change this check may refuse.
  TRY(check_bill_allowed_if_hub_down(service, request.order_local_id));
  TRY_ASSIGN(OrderRecord order, service.order_by_local_id(request.order_local_id));
  // From here on the order is billed. An error in reading the options or printing is returned
  // without undoing that, and a repeated call passes through the early return for billed orders
  // and tries the paper again.
  TRY_ASSIGN(order, bill_order_once(service, std::move(order), acting_user));

  TRY_ASSIGN(const PrintOptions options, print_options_task(service));
  if (!bill_goes_to_paper(options, print)) return PrintedBill{.order = std::move(order), .print = std::nullopt};

  TRY_ASSIGN(PrintOutcome outcome, print_bill_slips(service, bill, order));
  return PrintedBill{.order = std::move(order), .print = std::move(outcome)};
}

Result<PrintOutcome> print_bill_at_hub(const RestaurantService& service, const BillRequest& request) {
  TRY_ASSIGN(const LoadedBill bill, load_bill_via_hub(service, request, false));
  TRY_ASSIGN(const OrderRecord order, service.order_by_local_id(request.order_local_id));
  TRY_ASSIGN(const PrintOptions options, print_options_task(service));
  // There is no `print` choice on this road, so only the mode can hold the paper back. The caller
  // then gets a not-printed outcome with its reason, not an error.
  if (options.billMode == PrintMode::never) {
    return PrintOutcome::not_printed(std::nullopt, std::string(kBillsNotPrintedHere));
  }
  return print_bill_slips(service, bill, order);
}

}  // namespace restaurant
