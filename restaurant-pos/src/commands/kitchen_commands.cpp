/*
 * Serves the commands that read printer setup and state: presets, saved configurations, print
 * options, installed names and status. A handler fetches through the service, returns early on an
 * error and otherwise writes the result in its record's own member order.
 */
#include "restaurant-pos/src/commands/kitchen_commands.hpp"

#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"
#include "restaurant-core/src/records/printer_checks.hpp"
#include "restaurant-core/src/service/bill_print.hpp"
#include "restaurant-core/src/service/printer_access.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

std::vector<restaurant::PrinterProfile> printer_preset_profiles() {
  // The 80 mm profile stays first, since the array in the answer follows this order.
  return {restaurant::printer_profile_80mm(), restaurant::printer_profile_58mm()};
}

Answer printer_presets(const CommandInput& /*input*/) {
  return record_answer(pos::list_json(printer_preset_profiles(), restaurant::printer_profile_value));
}

Answer printer_settings(const CommandInput& input) {
  // The lambda captures nothing and works on the connection handed to it. A failed task reaches
  // the caller as this handler's error.
  TRY_ASSIGN(const std::vector<restaurant::PrinterConfig> printers,
             restaurant::job_result(input.service().app().db_task(
                 [](pos::Connection& db) { return restaurant::load_printer_configs(db); })));
  return record_answer(pos::list_json(printers, restaurant::printer_config_value));
}

Answer print_options(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::PrintOptions options, restaurant::print_options_task(input.service()));
  return record_answer(restaurant::print_options_value(options));
}

Answer installed_printers(const CommandInput& input) {
  TRY_ASSIGN(const std::vector<std::string> names, restaurant::installed_printers(input.service()));
  return record_answer(pos::texts_json(names));
}

Answer printers_status(const CommandInput& input) {
  // The list holds one status record per element, written in the order the service gives.
  TRY_ASSIGN(const std::vector<restaurant::StationPrinterStatus> statuses,
             restaurant::printers_status(input.service()));
  return record_answer(pos::list_json(statuses, restaurant::station_printer_status_value));
}

Answer printer_paper_status(const CommandInput& input) {
  // The configuration to ask about comes in the call itself, so no saved printer is looked up
  // here.
  TRY_ASSIGN(const restaurant::PaperStatusView view,
             restaurant::printer_paper_status(input.service(), input.record<restaurant::PrinterConfig>("printer")));
  return record_answer(restaurant::paper_status_view_value(view));
}

}  // namespace tovira::commands
