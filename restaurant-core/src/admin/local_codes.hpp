#pragma once

// Identities of master records the till makes before the back office has
// them, and where a cached record sits. Each runs on the caller's connection
// and inside its transaction.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// "{prefix}-{short code}-{n}": n is one more than the counter kept under
// `rest_meta` "next_{prefix}_seq" (1 when absent or unreadable), and is kept.
Result<std::string> next_local_code(pos::Connection& db, std::string_view prefix, std::string_view device_short);

// The record is an object whose "floor" text, trimmed, is exactly the floor.
bool record_on_floor(const std::optional<pos::JsonValue>& record, std::string_view floor);

}  // namespace restaurant
