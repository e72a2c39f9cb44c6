#pragma once

// Audit rows of the business day, each written by a job of its own.

#include <optional>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

Result<void> record_shift_audit(pos::Database& database, std::string_view event_type, std::string_view shift_id,
                                const pos::JsonValue& detail, std::optional<std::string_view> actor, pos::Instant at);

// The "day_closed" row of a shift.
Result<void> record_day_closed(pos::Database& database, std::string_view shift_id, const pos::JsonValue& detail,
                               std::optional<std::string_view> actor, pos::Instant at);

}  // namespace restaurant
