/*
 * Reads the device's printer list from its metadata text and parses it only when that text differs
 * from the one last parsed on the same connection.
 */
#include "restaurant-core/src/printing/printer_store.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/connection_memo.hpp"
#include "pos-core/src/json/record.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

// The list as last read on the connection, with the text it was read from.
struct KeptPrinters {
  std::string text;
  std::vector<PrinterConfig> printers;
};

// Its address is the key of the kept list; the value is never read.
constexpr char kKeptPrinters = 0;

}  // namespace

Result<std::vector<PrinterConfig>> load_printer_configs(pos::Connection& db) {
  TRY_ASSIGN(std::optional<std::string> stored, rest_meta_get(db, "printers"));
  if (!stored) return std::vector<PrinterConfig>{};
  const auto kept = std::static_pointer_cast<const KeptPrinters>(pos::kept_for_connection(db, &kKeptPrinters));
  // Comparing the whole text makes a changed list parse again without anyone having to clear what
  // was kept.
  if (kept && kept->text == *stored) return kept->printers;
  auto printers = pos::read_json_text(*stored, read_printer_configs);
  if (!printers) return std::unexpected(serialization_error(printers.error().text()));
  // The list is copied in here, so it can still be moved out to the caller below.
  pos::keep_for_connection(db, &kKeptPrinters,
                           std::make_shared<const KeptPrinters>(KeptPrinters{std::move(*stored), *printers}));
  return std::move(*printers);
}

}  // namespace restaurant
