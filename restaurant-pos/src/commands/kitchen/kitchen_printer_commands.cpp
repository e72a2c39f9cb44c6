/*
 * Answers two kitchen commands: one reads the outlet's printers in a database task, the other asks
 * the service for a pairing code. The first result is a record with a fixed member order, the
 * second a built value whose keys are sorted.
 */
#include <vector>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/kitchen/kitchen_printers.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

Answer kitchen_printers(const CommandInput& input) {
  const restaurant::RestaurantService& service = input.service();
  // The environment, the printer list and the view are all made in one task on one connection. The
  // lambda names its return type because TRY_ASSIGN returns errors from inside it. Those returns
  // leave the lambda, not the handler; job_result and the outer TRY_ASSIGN then pass the error on.
  TRY_ASSIGN(
      const restaurant::KitchenPrintersView view,
      restaurant::job_result(
          service.app().db_task([&](pos::Connection& db) -> restaurant::Result<restaurant::KitchenPrintersView> {
            TRY_ASSIGN(const restaurant::OutletEnv env, restaurant::load_outlet_env(db, std::nullopt, service.clock()));
            TRY_ASSIGN(const std::vector<restaurant::PrinterConfig> printers, restaurant::load_printer_configs(db));
            return restaurant::kitchen_printers_view(db, env, printers);
          })));
  return record_answer(restaurant::kitchen_printers_view_value(view));
}

Answer kds_pairing_code(const CommandInput& input) {
  // Kept in a local because the call below takes a string_view into it, and the text must outlive
  // that call.
  const std::optional<std::string> name = input.optional_text("name");
  // The code is not const, so that it can be moved into value_answer.
  TRY_ASSIGN(pos::JsonValue code,
             input.service().kds_pairing_code(input.text("station"),
                                              name ? std::optional<std::string_view>(*name) : std::nullopt));
  return value_answer(std::move(code));
}

}  // namespace tovira::commands
