/*
 * Turns a printer's connection details into the text its key is made from, and uses such keys to
 * match printers with stored dispatch rows. The key overloads, and the lookup that compares keys,
 * all go through the same endpoint text, so a change to that format changes the keys and stored
 * rows stop matching by key. The index keeps copies of the printers, so it does not depend on the
 * list it was built from.
 */
#include "restaurant-core/src/kot_queue/printer_keys.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"

namespace restaurant {
namespace {

void add_once(std::vector<std::string>& ids, const std::string& id) {
  if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
}

}  // namespace

std::string printer_endpoint(const KitchenPrinter& printer) {
  // A network printer whose host normalizes to nothing falls through to the name form. A host that
  // normalizes to "kitchen" with port 9100 gives "net:kitchen:9100".
  if (printer.connection == KitchenPrinterConnection::network && printer.host) {
    std::string host = normalize_host(*printer.host);
    if (!host.empty()) return fmt::format("net:{}:{}", host, printer.port);
  }
  return fmt::format("local:{}", printer.printer_name);
}

std::string kot_printer_key(const KitchenPrinter& printer) { return printer_key_for_name(printer_endpoint(printer)); }

std::string kot_printer_key(std::string_view printer_name) {
  return printer_key_for_name(fmt::format("local:{}", printer_name));
}

std::optional<KitchenPrinter> find_dispatch_printer(std::span<const KitchenPrinter> printers, std::string_view key,
                                                    std::string_view printer_name) {
  // The whole list is tried by key before any name is compared, so a later printer with the right
  // key beats an earlier one that only shares the name.
  for (const KitchenPrinter& printer : printers) {
    if (kot_printer_key(printer) == key) return printer;
  }
  for (const KitchenPrinter& printer : printers) {
    if (printer.printer_name == printer_name) return printer;
  }
  return std::nullopt;
}

PrinterIndex build_printer_index(std::span<const KitchenPrinter> printers) {
  PrinterIndex index;
  // This runs in the caller's order, not the sorted one, which decides the winner among equal ids.
  for (const KitchenPrinter& printer : printers) index.by_id.insert_or_assign(printer.id, printer);
  index.ordered.assign(printers.begin(), printers.end());
  std::ranges::stable_sort(index.ordered, [](const KitchenPrinter& a, const KitchenPrinter& b) {
    if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
    return a.printer_name < b.printer_name;
  });
  for (const KitchenPrinter& printer : index.ordered) {
    // Filled before the active check, so inactive printers can be found by name but not by item or
    // group.
    index.by_name.try_emplace(std::string(pos::trim(printer.printer_name)), printer);
    if (!printer.active) continue;
    for (const std::string& item : printer.items) {
      if (!item.empty()) add_once(index.by_item[item], printer.id);
    }
    for (const std::string& group : printer.item_groups) {
      if (!group.empty()) add_once(index.by_item_group[group], printer.id);
    }
  }
  return index;
}

std::vector<std::string> kot_line_ids(std::span<const Line> lines, std::string_view kot_local_id) {
  std::vector<std::string> ids;
  for (const Line& line : lines) {
    if (line.kot && *line.kot == kot_local_id) ids.push_back(line.line_id);
  }
  return ids;
}

bool dispatch_has_any_line(const std::map<std::string, std::vector<KotDispatchRow>>& dispatch_by_kot,
                           std::string_view kot_local_id, std::string_view printer_key,
                           std::span<const std::string> line_ids) {
  const auto found = dispatch_by_kot.find(std::string(kot_local_id));
  if (found == dispatch_by_kot.end()) return false;
  for (const KotDispatchRow& dispatch : found->second) {
    if (dispatch.printer_key != printer_key) continue;
    // With no line ids the answer is false even when the printer has a row.
    for (const std::string& id : line_ids) {
      if (std::ranges::find(dispatch.lines, id) != dispatch.lines.end()) return true;
    }
  }
  return false;
}

}  // namespace restaurant
