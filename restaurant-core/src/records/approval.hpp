#pragma once

// A manager's consent to one guarded action, as the interface hands it back
// with the request it covers.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sale_helpers.hpp"

namespace restaurant {

struct Approval {
  pos::ApprovalAction action = pos::ApprovalAction::price_change;
  std::optional<std::string> subject;  // what it was given for, when the action concerns one thing
  std::string approver;                // user name of the manager
  std::string at;                      // UTC timestamp text

  bool operator==(const Approval&) const = default;
};

// Far beyond the approvals one request carries.
inline constexpr std::size_t kMaxApprovals = 1000;

// An object ("action", "approver" and "at" required, "subject" a string or
// null, other keys skipped) or the array [action, subject, approver, at],
// whose subject may run off the end only when nothing follows it.
pos::JsonResult<Approval> read_approval(const pos::JsonValue& value);
// A sequence of at most kMaxApprovals; the first approval refused refuses it.
pos::JsonResult<std::vector<Approval>> read_approvals(const pos::JsonValue& value);

}  // namespace restaurant
