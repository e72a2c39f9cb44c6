#pragma once

// The outlet's tables saved on the till: the checks of the form, a new
// table's identity, the record written at once to the master cache and the
// outlet edit queued in the same transaction. The save opens its own
// transaction; the writer runs in its caller's.

#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/repo/sync/document_kind_registry.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/inputs/command_inputs.hpp"

namespace restaurant {

inline constexpr std::int64_t kMinTableSeats = 1;
inline constexpr std::int64_t kMaxTableSeats = 99;

// Writes a table payload over the cached record named by its "local_id"
// (a new record starts as a unit square without a QR token).
Result<void> upsert_outlet_table(pos::Connection& db, const pos::JsonValue& payload, pos::Instant time);

// Saves the table in one transaction with its outlet-edit event; the
// table's name.
Result<std::string> save_table_job(pos::Connection& db, const pos::DocumentKindRegistry& registry,
                                   const AdminTableInput& input, std::string_view approver, const pos::Clock& clock);

}  // namespace restaurant
