#pragma once

// The business day's header read on a connection the caller holds, for gates
// that read it in the same job as their other facts.

#include <optional>
#include <string>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/day_facts.hpp"

namespace restaurant {

// The header of `now`'s business day, with the date `stored` (a stored time)
// belongs to; what RestaurantService::day_header answers in a job of its own.
// Not configured without a cached profile.
Result<DayHeader> read_day_header(pos::Connection& db, pos::Instant now, const std::optional<std::string>& stored);

// The same without reading the device: its label and the cash mode are left
// empty, for a gate that needs the dates alone.
Result<DayHeader> read_day_dates(pos::Connection& db, pos::Instant now, const std::optional<std::string>& stored);
// The same from the cached profile the caller holds.
DayHeader day_dates(const pos::Bootstrap& profile, pos::Instant now, const std::optional<std::string>& stored);

}  // namespace restaurant
