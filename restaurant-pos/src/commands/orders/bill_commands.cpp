/*
 * Connects the pages' bill commands to the service: holding and releasing a part, overriding a
 * hold, printing and quoting. Holding answers with a reservation record, while releasing and
 * overriding have nothing to report and answer null.
 */
#include <optional>

#include "restaurant-core/src/bills/bill_hold_steps.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/settle/bill_print.hpp"
#include "restaurant-core/src/service/settle/bill_via_hub.hpp"
#include "restaurant-core/src/storage.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

// The pages reserve a part before any payment, so it is not yet started.
Answer reserve_bill_part(const CommandInput& input) {
  TRY_ASSIGN(
      const restaurant::BillPartReservation reservation,
      input.service().reserve_bill_part(input.record<restaurant::BillRequest>("request"), input.text("partId"), false));
  return record_answer(reservation.to_value());
}

Answer release_bill_part(const CommandInput& input) {
  // TRY passes on an error and drops the success value, so null is answered only after the release
  // succeeded.
  TRY(input.service().release_bill_part(input.record<restaurant::BillRequest>("request"), input.text("partId")));
  return null_answer();
}

Answer override_bill_hold(const CommandInput& input) {
  TRY(input.service().override_bill_hold(input.text("orderLocalId"), input.text("partId"), input.text("approver"),
                                         input.text("pin")));
  return null_answer();
}

// An absent or null "print" counts as yes.
Answer print_bill(const CommandInput& input) {
  const pos::JsonValue* print = input.object().find("print");
  // Keeps "not said" apart from a plain no: a missing or null "print" gives nullopt, false gives
  // false. record<bool> is reached only for a present, non-null member.
  const std::optional<bool> asked =
      print == nullptr || print->is_null() ? std::nullopt : std::optional<bool>(input.record<bool>("print"));
  TRY_ASSIGN(const restaurant::PrintedBill printed,
             restaurant::print_bill(input.service(), input.record<restaurant::BillRequest>("request"), asked));
  // Writing the bill can fail as well. print_bill has returned by then, so this error concerns the
  // answer's text and not the print step.
  auto written = restaurant::printed_bill_json(printed);
  if (!written) return std::unexpected(restaurant::serialization_error(written.error().text()));
  return record_answer(*written);
}

// Only the idle lock's refusal matters here, not who acts.
Answer quote_bill(const CommandInput& input) {
  TRY(input.service().acting_user_after_idle_check());
  // The service returns finished text or an error, so no answer helper is applied.
  return restaurant::quote_bill_text(input.service(), input.record<restaurant::BillRequest>("request"));
}

}  // namespace tovira::commands
