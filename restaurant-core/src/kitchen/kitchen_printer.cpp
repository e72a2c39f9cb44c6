/*
 * Reads loosely typed JSON into a KitchenPrinter without reporting errors: a field of the wrong
 * shape falls back to a default, and a record is rejected only when it is not an object or nothing
 * in it can serve as the id. The helpers in the unnamed namespace each accept one shape of value,
 * while json_int_field serves both the settings test and the numeric fields of a record.
 */
#include "restaurant-core/src/kitchen/kitchen_printer.hpp"

#include "pos-core/src/json/lenient.hpp"

namespace restaurant {
namespace {

std::optional<std::string> non_empty_text(const pos::JsonValue& record, std::string_view key) {
  const pos::JsonValue* value = record.find(key);
  if (value == nullptr || !value->is_string() || value->as_string().empty()) return std::nullopt;
  return value->as_string();
}

// The name a choice is given by: a text, or the one key of an object whose
// value is null. Any other shape names nothing.
std::optional<std::string_view> choice_name(const pos::JsonValue* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->as_string();
  if (value->is_object() && value->members().size() == 1 && value->members().front().second.is_null()) {
    return value->members().front().first;
  }
  return std::nullopt;
}

std::vector<std::string> text_elements(const pos::JsonValue& record, std::string_view key) {
  const pos::JsonValue* value = record.find(key);
  return value == nullptr ? std::vector<std::string>{} : pos::lenient_text_list(*value);
}

}  // namespace

std::int64_t json_int_field(const pos::JsonValue& object, std::string_view key) {
  const pos::JsonValue* value = object.find(key);
  if (value == nullptr) return 0;
  if (value->is_number()) return value->as_int64().value_or(0);
  return pos::lenient_integer_or_zero(*value);
}

bool settings_schema_current(const pos::JsonValue& settings) { return json_int_field(settings, "schema_version") > 13; }

std::optional<KitchenPrinter> parse_kitchen_printer(const pos::JsonValue& record) {
  if (!record.is_object()) return std::nullopt;
  const std::optional<std::string> printer_name = non_empty_text(record, "printer_name");
  std::optional<std::string> id = non_empty_text(record, "id");
  // "name" is consulted only for the id. A record with just a "name" of "Bar" gets "Bar" as both
  // id and printer_name, but with an "id" of "P1" beside it both become "P1".
  if (!id) id = non_empty_text(record, "name");
  if (!id) id = printer_name;
  if (!id) return std::nullopt;

  KitchenPrinter printer;
  printer.id = *id;
  printer.printer_name = printer_name.value_or(*id);
  printer.items = text_elements(record, "items");
  printer.item_groups = text_elements(record, "item_groups");
  printer.name_ar = non_empty_text(record, "printer_name_ar");
  printer.host = non_empty_text(record, "host");
  printer.sort_order = json_int_field(record, "sort_order");
  const std::int64_t port = json_int_field(record, "port");
  // The range is checked before the cast because the cast would wrap: 70000 would turn into port
  // 4464, whereas here it becomes 0.
  printer.port = port >= 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
  printer.active = json_int_field(record, "active") != 0;
  // A missing or oddly shaped value is an empty optional, which compares unequal to the text, so
  // the default member value stays.
  if (choice_name(record.find("connection")) == "network") printer.connection = KitchenPrinterConnection::network;
  if (choice_name(record.find("paper")) == "58mm") printer.paper = KitchenPaper::mm58;
  return printer;
}

}  // namespace restaurant
