#pragma once

// The built-in printer presets the printer commands offer, and the commands
// of the kitchen print queue: listing it, retrying and reprinting its jobs,
// and printing an order's tickets on demand.

#include <any>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

// The 80 mm and then the 58 mm profile, each with the default code-page slots.
std::vector<restaurant::PrinterProfile> printer_preset_profiles();

// The "options" of save_print_options, read here beside the print options'
// own header, whose mode names the command table cannot see.
pos::JsonResult<std::any> read_print_options_argument(const pos::JsonValue& value);

Answer save_printer_settings(const CommandInput& input);

Answer kot_print_queue(const CommandInput& input);
Answer kitchen_queue(const CommandInput& input);
Answer reprint_all_kot_slips(const CommandInput& input);
Answer retry_kot_prints(const CommandInput& input);
Answer reprint_kot_slip(const CommandInput& input);
Answer print_order_kots(const CommandInput& input);

}  // namespace tovira::commands
