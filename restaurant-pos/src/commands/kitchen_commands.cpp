#include "restaurant-pos/src/commands/kitchen_commands.hpp"

#include <cstdint>

#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/printing/printer_store.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

namespace {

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

std::vector<restaurant::PrinterProfile> printer_preset_profiles() { return {preset(80, 576, 48), preset(58, 384, 32)}; }

Answer printer_presets(const CommandInput& /*input*/) {
  return record_answer(pos::list_json(printer_preset_profiles(), restaurant::printer_profile_value));
}

Answer printer_settings(const CommandInput& input) {
  TRY_ASSIGN(const std::vector<restaurant::PrinterConfig> printers,
             restaurant::job_result(input.service().app().db_task(
                 [](pos::Connection& db) { return restaurant::load_printer_configs(db); })));
  return record_answer(pos::list_json(printers, restaurant::printer_config_value));
}

}  // namespace tovira::commands
