/*
 * Numbers new master records from a per-prefix counter kept in the database, and tests whether a
 * cached record names a given floor.
 */
#include "restaurant-core/src/admin/local_codes.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {

Result<std::string> next_local_code(pos::Connection& db, std::string_view prefix, std::string_view device_short) {
  const std::string key = fmt::format("next_{}_seq", prefix);
  TRY_ASSIGN(const auto stored, rest_meta_get(db, key));
  std::int64_t next = 1;
  if (stored) {
    const auto counter = pos::lenient_integer(pos::JsonValue(*stored));
    // A stored "41" gives 42; the bound keeps the addition from overflowing.
    if (counter && *counter < std::numeric_limits<std::int64_t>::max()) next = *counter + 1;
  }
  // The counter is written before the code is returned, so a failed write gives an error and no
  // code.
  TRY(rest_meta_set(db, key, fmt::format("{}", next)));
  return fmt::format("{}-{}-{}", prefix, device_short, next);
}

bool record_on_floor(const std::optional<pos::JsonValue>& record, std::string_view floor) {
  if (!record || !record->is_object()) return false;
  const pos::JsonValue* value = record->find("floor");
  return value != nullptr && value->is_string() && pos::trim(value->as_string()) == floor;
}

}  // namespace restaurant
