/*
 * Reads one item group leniently from JSON, leaving the checking of the tree to its callers.
 */
#include "pos-core/src/records/masters/item_group.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {

JsonResult<ItemGroupRecord> read_item_group_record(const JsonValue& value) {
  ItemGroupRecord r;
  TRY(read_record(value, {.expecting = "struct ItemGroupRecord"}, field("name", r.name, lenient_text_or_empty),
                  field("parent_item_group", r.parent_item_group, lenient_text),
                  defaulted("lft", r.lft, lenient_integer_or_zero), defaulted("rgt", r.rgt, lenient_integer_or_zero),
                  field("modified", r.modified, lenient_text),
                  field("item_group_name_ar", r.item_group_name_ar, lenient_text)));
  return r;
}

}  // namespace pos
