/*
 * Bills an order, decides whether the bill is printed and lays out its slips. Billing goes through
 * the service's order event path, so the caller gets back the order as that event left it, while
 * layout works only from the parts it is handed. The functions do not call each other: the caller
 * joins them.
 */
#include "restaurant-core/src/service/bill_print.hpp"

#include <cstdint>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/service/order_road.hpp"

namespace restaurant {

Result<PrintOptions> print_options_task(const RestaurantService& service) {
  return job_result(service.app().db_task([](pos::Connection& db) { return PrintOptions::load(db); }));
}

Result<OrderRecord> bill_order_once(const RestaurantService& service, OrderRecord order,
                                    const std::optional<std::string>& acting_user) {
  // A repeated call for a billed order sends no second event and returns the order as given.
  if (order.status == "billed") return order;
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
  // PrintMode::never wins even over an explicit true; an absent choice counts as yes.
  return options.billMode != PrintMode::never && print.value_or(true);
}

std::vector<pos::PrintLayout> bill_slips(std::span<const BillPartView> parts, BillPrintInput input) {
  input.parts.clear();
  for (const BillPartView& part : parts) {
    if (!part.paid && !part.lines.empty()) input.parts.push_back(part);
  }
  // Counted after the filter: three parts with one paid give 2.
  input.part_count = static_cast<std::uint32_t>(input.parts.size());
  input.first_index = 0;
  return build_bill_layout(input);
}

}  // namespace restaurant
