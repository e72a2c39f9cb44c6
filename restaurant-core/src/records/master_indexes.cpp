/*
 * Builds lookups keyed by record name, each in one pass over the records. The key comes from
 * record_name, and a record without one is skipped while the rest still count. The maps differ in
 * how they treat a repeated name: first_table_labels keeps the first record through emplace, the
 * others overwrite with insert_or_assign.
 */
#include "restaurant-core/src/records/master_indexes.hpp"

#include <optional>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/lenient.hpp"

namespace restaurant {
namespace {

// The pointer leads into the record itself, so it is good only while the record lives; the callers
// copy the string into their result.
const std::string* record_name(const pos::JsonValue& record) {
  const pos::JsonValue* name = record.find("name");
  return name != nullptr && name->is_string() ? &name->as_string() : nullptr;
}

std::optional<std::int64_t> seats_of(const pos::JsonValue& record) {
  const pos::JsonValue* seats = record.find("seats");
  if (seats == nullptr) return std::nullopt;
  if (seats->is_number()) return seats->as_int64();
  // A text of an optional sign and digits, trimmed; nothing else counts.
  if (seats->is_string()) return pos::lenient_integer(*seats);
  return std::nullopt;
}

}  // namespace

std::set<std::string> table_names(std::span<const pos::JsonValue> tables) {
  std::set<std::string> names;
  for (const pos::JsonValue& table : tables) {
    if (const std::string* name = record_name(table)) names.insert(*name);
  }
  return names;
}

std::map<std::string, std::int64_t> table_seats(std::span<const pos::JsonValue> tables) {
  std::map<std::string, std::int64_t> seats;
  for (const pos::JsonValue& table : tables) {
    const std::string* name = record_name(table);
    if (name == nullptr) continue;
    // A later record without a usable count does not erase an earlier one: seats 4 and then seats
    // null under the same name leave 4.
    if (const auto count = seats_of(table)) seats.insert_or_assign(*name, *count);
  }
  return seats;
}

std::map<std::string, std::string> table_labels(std::span<const pos::JsonValue> tables) {
  std::map<std::string, std::string> labels;
  for (const pos::JsonValue& table : tables) {
    const std::string* name = record_name(table);
    if (name == nullptr) continue;
    const pos::JsonValue* label = table.find("table_label");
    if (label == nullptr || !label->is_string()) continue;
    const std::string_view trimmed = pos::trim(label->as_string());
    // A blank label is skipped, not stored, so an earlier label of the same name stays.
    if (!trimmed.empty()) labels.insert_or_assign(*name, std::string(trimmed));
  }
  return labels;
}

std::map<std::string, std::optional<std::string>> first_table_labels(std::span<const pos::JsonValue> tables) {
  std::map<std::string, std::optional<std::string>> labels;
  for (const pos::JsonValue& table : tables) {
    const std::string* name = record_name(table);
    if (name == nullptr) continue;
    const pos::JsonValue* label = table.find("table_label");
    // The entry is made even without a text label, and emplace then ignores later records of that
    // name: a null label followed by "A1" gives none. Unlike in table_labels, blank texts are
    // kept.
    labels.emplace(*name, label != nullptr && label->is_string() ? std::optional(label->as_string()) : std::nullopt);
  }
  return labels;
}

std::map<std::string, pos::JsonValue> drivers_by_name(std::span<const pos::JsonValue> drivers) {
  std::map<std::string, pos::JsonValue> by_name;
  for (const pos::JsonValue& driver : drivers) {
    if (const std::string* name = record_name(driver)) by_name.insert_or_assign(*name, driver);
  }
  return by_name;
}

}  // namespace restaurant
