#pragma once

// One-time manager approvals (`rest_hub_approval`), each bound to a device
// and a manager when granted: the outlet hub's for its paired tills, and a
// till's own after a manager's PIN was checked on it. Each function takes the
// job's connection and opens no transaction; a use is one conditional
// statement, so it is atomic on its own.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// An approval can be used for this long after it was issued.
inline constexpr int kHubApprovalSecs = 43200;
// A till's own approval lasts as long as any granted approval of the core.
inline constexpr std::chrono::seconds kTillApprovalLifetime{600};

// Deletes the expired approvals of every till, then issues a new one to the
// till for the approver; returns its token.
Result<std::string> issue_hub_approval(pos::Connection& db, std::string_view device_id, std::string_view approver,
                                       pos::Instant now,
                                       std::chrono::seconds lifetime = std::chrono::seconds(kHubApprovalSecs));

// Uses the approval up: true only when it is this till's and approver's, not
// used yet and not expired at `now`.
Result<bool> consume_hub_approval(pos::Connection& db, std::string_view token, std::string_view device_id,
                                  std::string_view approver, std::string_view used_for, pos::Instant now);

// Uses up the till's and approver's oldest usable approval in one statement:
// of two writers racing for one approval exactly one gets it.
Result<bool> spend_open_hub_approval(pos::Connection& db, std::string_view device_id, std::string_view approver,
                                     std::string_view used_for, pos::Instant now);

// The token of the till's and approver's oldest usable approval, by issue time
// then token.
Result<std::optional<std::string>> oldest_open_hub_approval(pos::Connection& db, std::string_view device_id,
                                                            std::string_view approver, pos::Instant now);

}  // namespace restaurant
