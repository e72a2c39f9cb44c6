/*
 * Turns the printer and kitchen-queue commands into calls on the restaurant service and writes the
 * results as JSON text. TRY_ASSIGN leaves a handler at once with the service's error, so the
 * writing step is reached on success alone. Commands that change something answer with the state
 * the service hands back, in the same form as the matching read command, so a page can refresh
 * from that answer without a second call. The writers fix the member order, which is why the
 * results go through record_answer.
 */
#include "restaurant-pos/src/commands/kitchen/kitchen_commands.hpp"

#include <optional>
#include <string>

#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/printing/print_options.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_queue.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_retry.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_ticket_queue.hpp"
#include "restaurant-core/src/service/kitchen/printer_access.hpp"
#include "restaurant-core/src/service/kitchen/test_print.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/settle/bill_print.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

// Builds a fresh vector on each call, so a caller may change its copy without affecting the next
// answer.
std::vector<restaurant::PrinterProfile> printer_preset_profiles() {
  // The order is part of the answer: list_json keeps it, so index 0 is the 80 mm profile and index
  // 1 the 58 mm one.
  return {restaurant::printer_profile_80mm(), restaurant::printer_profile_58mm()};
}

// The input is unused but stays in the signature, because a handler must match the common shape.
// With no service call there is no error path either.
Answer printer_presets(const CommandInput& /*input*/) {
  return record_answer(pos::list_json(printer_preset_profiles(), restaurant::printer_profile_value));
}

Answer printer_settings(const CommandInput& input) {
  // The configurations are read inside a database task, on the connection the task is given.
  // job_result turns the task's outcome into a Result that TRY_ASSIGN can unwrap.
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
  // The names are plain texts, so texts_json needs no writer function. No installed printers gives
  // an empty array, not null.
  return record_answer(pos::texts_json(names));
}

Answer printers_status(const CommandInput& input) {
  TRY_ASSIGN(const std::vector<restaurant::StationPrinterStatus> statuses,
             restaurant::printers_status(input.service()));
  return record_answer(pos::list_json(statuses, restaurant::station_printer_status_value));
}

Answer save_printer_settings(const CommandInput& input) {
  // The "printers" argument carries a whole list of configurations, not a change to one of them.
  TRY_ASSIGN(const std::vector<restaurant::PrinterConfig> printers,
             restaurant::save_printer_settings(input.service(),
                                               input.record<std::vector<restaurant::PrinterConfig>>("printers")));
  // Writes the list the service returned and not the one from the call, so the page shows the
  // service's result.
  return record_answer(pos::list_json(printers, restaurant::printer_config_value));
}

// Takes no arguments: which printers are copied is decided in the service. The answer has the same
// form as after a save.
Answer copy_hub_printers(const CommandInput& input) {
  TRY_ASSIGN(const std::vector<restaurant::PrinterConfig> printers, restaurant::copy_hub_printers(input.service()));
  return record_answer(pos::list_json(printers, restaurant::printer_config_value));
}

Answer test_print(const CommandInput& input) {
  // The printer comes as a full PrinterConfig in the call, so this handler looks nothing up by
  // key.
  TRY_ASSIGN(const restaurant::PrintOutcome outcome,
             restaurant::test_print(input.service(), input.record<restaurant::PrinterConfig>("printer")));
  return record_answer(restaurant::print_outcome_json(outcome));
}

Answer save_print_options(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::PrintOptions options,
             restaurant::save_print_options(input.service(), input.record<restaurant::PrintOptions>("options")));
  // Answers with the options as the save returned them, in the form print_options uses.
  return record_answer(restaurant::print_options_value(options));
}

Answer printer_paper_status(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::PaperStatusView view,
             restaurant::printer_paper_status(input.service(), input.record<restaurant::PrinterConfig>("printer")));
  return record_answer(restaurant::paper_status_view_value(view));
}

Answer kot_print_queue(const CommandInput& input) {
  TRY_ASSIGN(const std::vector<restaurant::KotPrintJob> jobs, restaurant::kitchen_queue_jobs(input.service()));
  return record_answer(restaurant::kot_jobs_json(jobs));
}

Answer kitchen_queue(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::KitchenQueueView view, restaurant::kitchen_queue_view(input.service()));
  return record_answer(restaurant::kitchen_queue_view_json(view));
}

Answer reprint_all_kot_slips(const CommandInput& input) {
  // Answers with the queue view that the reprint itself returns, so kitchen_queue need not be
  // called afterwards.
  TRY_ASSIGN(const restaurant::KitchenQueueView view, restaurant::reprint_all_kot_slips(input.service()));
  return record_answer(restaurant::kitchen_queue_view_json(view));
}

Answer retry_kot_prints(const CommandInput& input) {
  // Runs one retry pass before answering, so the job list is the one the pass returned.
  TRY_ASSIGN(const std::vector<restaurant::KotPrintJob> jobs, restaurant::run_kitchen_retry_pass(input.service()));
  return record_answer(restaurant::kot_jobs_json(jobs));
}

// The row has read "to" as a text or none already.
Answer reprint_kot_slip(const CommandInput& input) {
  // find gives a null pointer when the member is absent, so the pointer is tested before
  // is_string.
  const pos::JsonValue* to = input.object().find("to");
  // A text becomes the target and anything else becomes none: "to": "bar" gives "bar", while "to":
  // null and a missing "to" both give nullopt. The is_string test must come before as_string.
  const std::optional<std::string> target =
      to != nullptr && to->is_string() ? std::optional<std::string>(to->as_string()) : std::nullopt;
  // "kot", "kind" and "printerKey" together pick the queued job, and the optional target goes
  // along with them.
  TRY_ASSIGN(const std::vector<restaurant::KotPrintJob> jobs,
             restaurant::reprint_queued_job(input.service(), input.text("kot"), input.text("kind"),
                                            input.text("printerKey"), target));
  return record_answer(restaurant::kot_jobs_json(jobs));
}

Answer print_order_kots(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::PrintedOrderKots printed,
             restaurant::print_order_kots(input.service(), input.text("localId")));
  // The object is put together by hand from two entry writers that append to the same string. Only
  // the braces are added here, so the member names and the comma between the entries are left to
  // those writers. The order entry comes first and the calls must keep that sequence.
  std::string out = "{";
  restaurant::serialize_order_entry(out, printed.order);
  restaurant::serialize_printed_entry(out, printed.printed);
  out += "}";
  return out;
}

}  // namespace tovira::commands
