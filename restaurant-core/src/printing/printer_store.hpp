#pragma once

// This device's stored printer list. Reads on the caller's connection; no
// transaction of its own.

#include <string>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"

namespace restaurant {

// The list stored under the metadata key "printers"; empty when none is
// stored. Internal "database error: {}" or "serialization error: {}".
Result<std::vector<PrinterConfig>> load_printer_configs(pos::Connection& db);

}  // namespace restaurant
