/*
 * Settles one part of a bill through the service, then writes the result as JSON for the answer.
 */
#include "restaurant-pos/src/commands/settle_commands.hpp"

#include "restaurant-core/src/records/bill_request.hpp"
#include "restaurant-core/src/service/settle/settle_bill.hpp"
#include "restaurant-core/src/storage.hpp"

namespace tovira::commands {

Answer settle_answer(const restaurant::SettleResult& result) {
  auto written = restaurant::settle_result_json(result);
  // On the way from settle_bill the settlement has already succeeded here, so this error speaks of
  // the answer and not of the bill. The writer's own error is wrapped because an Answer carries
  // the restaurant layer's error type.
  if (!written) return std::unexpected(restaurant::serialization_error(written.error().text()));
  return record_answer(*written);
}

Answer settle_bill(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::SettleResult result,
             restaurant::settle_bill(input.service(), input.record<restaurant::SettleInput>("input")));
  return settle_answer(result);
}

}  // namespace tovira::commands
