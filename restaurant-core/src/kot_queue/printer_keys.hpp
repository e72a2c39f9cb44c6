#pragma once

// The outlet's kitchen printers as kitchen printing looks them up: each
// printer's endpoint and the opaque key of it that the print queue stores,
// the index of the outlet's printers, and the lines and dispatch records of a
// ticket. Pure functions over records already loaded.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/kitchen/kitchen_printer.hpp"
#include "restaurant-core/src/kot_queue/kot_queue.hpp"

namespace restaurant {

// "net:{host}:{port}" for a network printer with a host that is not blank
// (an IPv6 literal in its canonical text), else "local:{printer name}".
std::string printer_endpoint(const KitchenPrinter& printer);

// The key of the printer's endpoint; of "local:{name}" when only a name is
// known. Two printers at one network address share a key.
std::string kot_printer_key(const KitchenPrinter& printer);
std::string kot_printer_key(std::string_view printer_name);

// A copy of the first printer whose key is `key`, else of the first named
// exactly `printer_name`, else none.
std::optional<KitchenPrinter> find_dispatch_printer(std::span<const KitchenPrinter> printers, std::string_view key,
                                                    std::string_view printer_name);

struct PrinterIndex {
  std::map<std::string, KitchenPrinter> by_id;  // a later printer of one id wins
  std::vector<KitchenPrinter> ordered;          // by sort order, then printer name; stable
  // Each trimmed printer name to the first printer of `ordered` with it.
  std::map<std::string, KitchenPrinter> by_name;
  // Each non-empty item (item group) to the ids of the active printers of
  // `ordered` that name it, in that order, without repeats.
  std::map<std::string, std::vector<std::string>> by_item;
  std::map<std::string, std::vector<std::string>> by_item_group;
};

PrinterIndex build_printer_index(std::span<const KitchenPrinter> printers);

// The local ids of the lines of that ticket, in line order.
std::vector<std::string> kot_line_ids(std::span<const Line> lines, std::string_view kot_local_id);

// Whether the printer's dispatch record for the ticket holds any of the lines.
bool dispatch_has_any_line(const std::map<std::string, std::vector<KotDispatchRow>>& dispatch_by_kot,
                           std::string_view kot_local_id, std::string_view printer_key,
                           std::span<const std::string> line_ids);

}  // namespace restaurant
