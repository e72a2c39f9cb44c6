/*
 * Reads approvals from parsed JSON: a single approval is filled field by field, and the list form
 * runs that same reader over a capped sequence.
 */
#include "restaurant-core/src/records/approval.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace restaurant {

pos::JsonResult<Approval> read_approval(const pos::JsonValue& value) {
  using pos::field;
  Approval out;
  TRY(pos::read_record(value, {.expecting = "struct Approval"}, field("action", out.action, pos::read_approval_action),
                       field("subject", out.subject), field("approver", out.approver), field("at", out.at)));
  return out;
}

pos::JsonResult<std::vector<Approval>> read_approvals(const pos::JsonValue& value) {
  // 1000 entries are read, 1001 are refused.
  return pos::read_bounded_list(value, kMaxApprovals, read_approval);
}

}  // namespace restaurant
