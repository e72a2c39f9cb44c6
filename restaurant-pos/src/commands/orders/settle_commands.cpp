/*
 * Settles one part of a bill through the service and answers with the result's text. The text is
 * written after the settlement has succeeded, so an error from settle_answer does not mean that
 * nothing was settled.
 */
#include "restaurant-pos/src/commands/orders/settle_commands.hpp"

#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/service/settle/settle_bill.hpp"
#include "restaurant-core/src/storage.hpp"

namespace tovira::commands {

Answer settle_answer(const restaurant::SettleResult& result) { return restaurant::settle_result_text(result); }

Answer settle_bill(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SettleResult result,
             restaurant::settle_bill(input.service(), input.record<restaurant::SettleInput>("input")));
  return settle_answer(result);
}

}  // namespace tovira::commands
