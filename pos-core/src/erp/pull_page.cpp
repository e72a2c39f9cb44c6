/*
 * Turns one JSON answer into a PullPage. The element count is checked first, then the members are
 * read by name, and a failed check leaves through TRY with no page returned.
 */
#include "pos-core/src/erp/pull_page.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"
#include "pos-core/src/records/erp/erp_answer.hpp"

namespace pos {

JsonResult<PullPage> read_pull_page(const JsonValue& value) {
  PullPage p;
  // The cap holds for each list separately, so a page may carry 10,000 records and 10,000
  // tombstones.
  const auto records = [](const JsonValue& v) { return read_bounded_list(v, kMaxPullPageEntries, read_as<JsonValue>); };
  const auto tombstones = [](const JsonValue& v) {
    return read_bounded_list(v, kMaxPullPageEntries, read_as<std::string>);
  };
  // The 7 matches the members read below, so the two change together.
  TRY(require_every_element(value, 7, "struct PullPage"));
  TRY(read_record(
      value, {.expecting = "struct PullPage"}, defaulted("entity", p.entity), defaulted("records", p.records, records),
      defaulted("tombstones", p.tombstones, tombstones), field("next_cursor", p.next_cursor),
      defaulted("has_more", p.has_more, lenient_flag), field("server_time", p.server_time),
      field("pin_seal_key", p.pin_seal_key, [](const JsonValue& v) { return read_optional(v, read_secret_string); })));
  return p;
}

}  // namespace pos
