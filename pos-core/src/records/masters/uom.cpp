/*
 * Reads one pulled unit of measure object into a UomRecord; a missing whole-number flag stays
 * false and a missing `modified` stays none.
 */
#include "pos-core/src/records/masters/uom.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {

JsonResult<UomRecord> read_uom_record(const JsonValue& value) {
  UomRecord r;
  TRY(read_record(value, {.expecting = "struct UomRecord"}, field("name", r.name, lenient_text_or_empty),
                  defaulted("must_be_whole_number", r.must_be_whole_number, lenient_flag),
                  field("modified", r.modified, lenient_text)));
  return r;
}

}  // namespace pos
