/*
 * Passes the pages' requests to hold, release or override a bill part on to the restaurant
 * service. Each handler takes its arguments, already read, from the input, makes one service call
 * and answers with the reservation or with null.
 */
#include "restaurant-core/src/bills/bill_hold_steps.hpp"
#include "restaurant-core/src/records/bill_request.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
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
  TRY(input.service().release_bill_part(input.record<restaurant::BillRequest>("request"), input.text("partId")));
  return null_answer();
}

// The row lists pin as a secret, but text() fetches it, since both kinds are held as strings.
Answer override_bill_hold(const CommandInput& input) {
  TRY(input.service().override_bill_hold(input.text("orderLocalId"), input.text("partId"), input.text("approver"),
                                         input.text("pin")));
  return null_answer();
}

}  // namespace tovira::commands
