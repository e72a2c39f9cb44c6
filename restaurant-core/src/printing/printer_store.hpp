#pragma once

// This device's stored printer list and the rows of the kitchen ticket
// dispatch log. Reads on the caller's connection; no transaction of their own.

#include <string>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/printer_config.hpp"

namespace restaurant {

// The list stored under the metadata key "printers"; empty when none is
// stored. Internal "database error: {}" or "serialization error: {}".
Result<std::vector<PrinterConfig>> load_printer_configs(pos::Connection& db);

// Where one kitchen ticket was sent.
struct DispatchRow {
  std::string printer_key{};
  std::string printer_name{};
  std::string lines_json{};

  bool operator==(const DispatchRow&) const = default;
};

// The rows of a prepared "printer_key, printer_name, lines_json" query, in
// order; the first failure ends the walk as "database error: {}".
Result<std::vector<DispatchRow>> read_dispatch_rows(pos::Statement& rows);

}  // namespace restaurant
