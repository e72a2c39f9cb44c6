#pragma once

// The outlet hub's one-time manager approvals for paired tills
// (`rest_hub_approval`). Each function takes the job's connection and opens no
// transaction; a use is one conditional statement, so it is atomic on its own.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// An approval can be used for this long after it was issued.
inline constexpr int kHubApprovalSecs = 43200;

// Deletes the expired approvals of every till, then issues a new one to the
// till for the approver; returns its token.
Result<std::string> issue_hub_approval(pos::Connection& db, std::string_view device_id, std::string_view approver,
                                       pos::Instant now);

// Uses the approval up: true only when it is this till's and approver's, not
// used yet and not expired at `now`.
Result<bool> consume_hub_approval(pos::Connection& db, std::string_view token, std::string_view device_id,
                                  std::string_view approver, std::string_view used_for, pos::Instant now);

// The token of the till's and approver's oldest usable approval, by issue time
// then token.
Result<std::optional<std::string>> oldest_open_hub_approval(pos::Connection& db, std::string_view device_id,
                                                            std::string_view approver, pos::Instant now);

}  // namespace restaurant
