#pragma once

// This till's kitchen ticket counter per day (`rest_kot_seq`), from which
// printed ticket numbers are made. Runs on the caller's connection.

#include <cstdint>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// The day's next number: 1 for the first call of a day, then one more each
// call; never reused within a day.
Result<std::int64_t> next_kot_seq(pos::Connection& db, std::string_view day);

}  // namespace restaurant
