#pragma once

// Taking a problem off the sync problems list on a manager's word, with a
// reason: a charge problem is marked dismissed and audited in one
// transaction; a refused outbox event is finished by the core.

#include <optional>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/sync/sync_problems.hpp"

namespace restaurant {

// Marks the invoice's charge problem dismissed by `user` and writes its
// "charge_problem_dismissed" audit row, both or neither; the row as it was
// read, or none when the invoice has no charge problem in state 'gap'.
Result<std::optional<ChargeCheckRow>> dismiss_charge_problem_job(pos::Connection& db, std::string_view invoice_local_id,
                                                                 std::string_view user, std::string_view reason,
                                                                 pos::Instant now);

}  // namespace restaurant
