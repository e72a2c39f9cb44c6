#include "restaurant-core/src/printing/printer_store.hpp"

#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

Result<std::vector<PrinterConfig>> load_printer_configs(pos::Connection& db) {
  TRY_ASSIGN(const std::optional<std::string> stored, rest_meta_get(db, "printers"));
  if (!stored) return std::vector<PrinterConfig>{};
  auto printers = pos::read_json_text(*stored, read_printer_configs);
  if (!printers) return std::unexpected(serialization_error(printers.error().text()));
  return std::move(*printers);
}

}  // namespace restaurant
