#pragma once

// The built-in printer presets the printer commands offer.

#include <vector>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"

namespace tovira::commands {

// The 80 mm and then the 58 mm profile, each with the default code-page slots.
std::vector<restaurant::PrinterProfile> printer_preset_profiles();

}  // namespace tovira::commands
