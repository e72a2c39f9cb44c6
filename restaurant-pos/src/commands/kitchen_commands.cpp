#include "restaurant-pos/src/commands/kitchen_commands.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"
#include "restaurant-pos/src/commands/json_lists.hpp"

namespace tovira::commands {

namespace {

constexpr std::array<std::string_view, 4> kHubQueueStates = {"none", "answered", "unreachable", "older"};

restaurant::PrinterProfile preset(std::uint16_t paper_mm, std::uint16_t dots, std::uint16_t chars) {
  return {.paper_mm = paper_mm,
          .dots = dots,
          .chars = chars,
          .codepages = restaurant::default_codepage_slots(),
          .raster_band_rows = 128,
          .native_qr = true,
          .cut_feed_lines = 4};
}

}  // namespace

pos::JsonValue kot_print_job_json(const restaurant::KotPrintJob& job) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("kotLocalId", job.kot_local_id);
  out.set("kind", job.kind);
  out.set("orderLocalId", job.order_local_id);
  out.set("orderNumber", pos::json_or_null(job.order_number));
  out.set("table", pos::json_or_null(job.table));
  out.set("station", pos::json_or_null(job.station));
  out.set("printer", pos::json_or_null(job.printer));
  out.set("printedNo", pos::json_or_null(job.printed_no));
  out.set("attempts", job.attempts);
  out.set("lastError", pos::json_or_null(job.last_error));
  out.set("createdAt", job.created_at);
  out.set("printerKey", job.printer_key);
  out.set("printerName", pos::json_or_null(job.printer_name));
  out.set("reason", pos::json_or_null(job.reason));
  out.set("lines", texts_json(job.lines));
  out.set("nextTrySeconds", pos::json_or_null(job.next_try_seconds));
  out.set("onHub", job.on_hub);
  return out;
}

pos::JsonValue kot_print_jobs_json(const std::vector<restaurant::KotPrintJob>& jobs) {
  return list_json(jobs, kot_print_job_json);
}

pos::JsonValue kitchen_queue_json(const KitchenQueueView& queue) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("jobs", kot_print_jobs_json(queue.jobs));
  out.set("hub", kHubQueueStates[static_cast<std::size_t>(queue.hub)]);
  return out;
}

std::vector<restaurant::PrinterProfile> printer_preset_profiles() { return {preset(80, 576, 48), preset(58, 384, 32)}; }

pos::JsonValue settings_access_json(const SettingsAccessView& access) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("granted", access.granted);
  out.set("manager", restaurant::manager_entry_value(access.manager));
  out.set("approverRoles", texts_json(access.approver_roles));
  return out;
}

pos::JsonValue admin_access_json(const AdminAccessView& access) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("granted", access.granted);
  out.set("manager", restaurant::manager_entry_value(access.manager));
  out.set("pinKept", access.pin_kept);
  out.set("online", access.online);
  out.set("available", access.available);
  out.set("staffPage", access.staff_page);
  return out;
}

Answer printer_presets(const CommandInput& /*input*/) {
  pos::JsonValue out = pos::JsonValue::array();
  for (const restaurant::PrinterProfile& profile : printer_preset_profiles()) {
    out.push_back(restaurant::printer_profile_value(profile));
  }
  return record_answer(out);
}

Answer printer_settings(const CommandInput& input) {
  TRY_ASSIGN(const std::vector<restaurant::PrinterConfig> printers,
             restaurant::job_result(input.service().app().db_task(
                 [](pos::Connection& db) { return restaurant::load_printer_configs(db); })));
  pos::JsonValue out = pos::JsonValue::array();
  for (const restaurant::PrinterConfig& printer : printers) out.push_back(restaurant::printer_config_value(printer));
  return record_answer(out);
}

}  // namespace tovira::commands
