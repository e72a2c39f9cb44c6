#pragma once

// The item group record of a pulled page.

#include <cstdint>
#include <optional>
#include <string>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// One group of the back office's item group tree, in nested-set numbering.
struct ItemGroupRecord {
  std::string name;
  std::optional<std::string> parent_item_group;  // none for the root
  std::int64_t lft = 0;
  std::int64_t rgt = 0;
  std::optional<std::string> modified;
  std::optional<std::string> item_group_name_ar;

  bool operator==(const ItemGroupRecord&) const = default;
};

// Only `name` is required.
JsonResult<ItemGroupRecord> read_item_group_record(const JsonValue& value);

}  // namespace pos
