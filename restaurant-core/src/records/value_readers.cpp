/*
 * Reads loosely typed JSON records without reporting errors: a member of the wrong kind becomes an
 * empty text, 0 or no mark at all. The floor listing builds on the disabled test and the member
 * lookups to join each enabled floor with its enabled sections. The other readers stand alone.
 */
#include "restaurant-core/src/records/value_readers.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/number_text.hpp"
#include "pos-core/src/json/write.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

std::string text_member(const JsonValue& record, std::string_view key) {
  const JsonValue* member = record.is_object() ? record.find(key) : nullptr;
  return member != nullptr && member->is_string() ? member->as_string() : std::string();
}

const JsonValue* member_of(const JsonValue& record, std::string_view key) {
  return record.is_object() ? record.find(key) : nullptr;
}

}  // namespace

bool is_disabled_record(const JsonValue& record) {
  const JsonValue* disabled = record.is_object() ? record.find("disabled") : nullptr;
  if (disabled == nullptr || !disabled->is_number()) return false;
  // A whole number too large for int64 can still fit uint64; it cannot be 0, so it counts as
  // disabled. A fraction such as 0.5 fits neither and leaves the record enabled.
  if (const auto whole = disabled->as_int64()) return *whole != 0;
  return disabled->as_uint64().has_value();
}

std::int64_t deserialize_lenient_i64(const JsonValue& value) {
  if (value.is_number()) return value.as_int64().value_or(0);
  if (value.is_string()) return pos::lenient_integer(value).value_or(0);
  return 0;
}

std::string deserialize_lenient_text(const JsonValue& value) {
  switch (value.kind()) {
    case pos::JsonKind::null: return {};
    case pos::JsonKind::string: return value.as_string();
    case pos::JsonKind::number: return pos::number_text(value);
    default: return pos::write_json(value);
  }
}

std::vector<std::string> first_mapped_values(std::span<const std::string> keys,
                                             const std::map<std::string, std::string>& map, std::size_t n) {
  std::vector<std::string> out;
  // The cap keeps first() within the span. It limits the keys looked at, not the values found:
  // with n = 2 and only the third key mapped, the answer is empty.
  for (const std::string& key : keys.first(std::min(n, keys.size()))) {
    if (const auto found = map.find(key); found != map.end()) out.push_back(found->second);
  }
  return out;
}

std::vector<FloorEntry> floors_with_sections(std::span<const JsonValue> floors, std::span<const JsonValue> sections) {
  std::vector<FloorEntry> out;
  for (const JsonValue& floor : floors) {
    if (is_disabled_record(floor)) continue;
    FloorEntry entry{
        .name = text_member(floor, "name"), .floor_name = text_member(floor, "floor_name"), .sections = {}};
    const JsonValue* floor_name = member_of(floor, "name");
    // Sections are scanned anew for each floor, so two floors of the same "name" both list them,
    // and a section that matches no listed floor appears nowhere.
    for (const JsonValue& section : sections) {
      if (is_disabled_record(section)) continue;
      const JsonValue* section_floor = member_of(section, "floor");
      // The raw members are compared, not the texts in `entry`, because text_member gives the same
      // empty text for a missing name and for one that is not a text.
      const bool matches =
          floor_name == nullptr ? section_floor == nullptr : section_floor != nullptr && *section_floor == *floor_name;
      if (!matches) continue;
      entry.sections.push_back(
          {.name = text_member(section, "name"), .section_name = text_member(section, "section_name")});
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace restaurant
