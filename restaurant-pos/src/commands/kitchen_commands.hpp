#pragma once

// The built-in printer presets the printer commands offer, and the commands
// of the kitchen print queue: listing it, retrying and reprinting its jobs,
// and printing an order's tickets on demand.

#include <vector>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

// The 80 mm and then the 58 mm profile, each with the default code-page slots.
std::vector<restaurant::PrinterProfile> printer_preset_profiles();

Answer save_printer_settings(const CommandInput& input);
Answer copy_hub_printers(const CommandInput& input);
Answer test_print(const CommandInput& input);

Answer kot_print_queue(const CommandInput& input);
Answer kitchen_queue(const CommandInput& input);
Answer reprint_all_kot_slips(const CommandInput& input);
Answer retry_kot_prints(const CommandInput& input);
Answer reprint_kot_slip(const CommandInput& input);
Answer print_order_kots(const CommandInput& input);

}  // namespace tovira::commands
