#include "restaurant-core/src/engine/kot_seq.hpp"

#include <tuple>

#include "restaurant-core/src/storage.hpp"

namespace restaurant {

Result<std::int64_t> next_kot_seq(pos::Connection& db, std::string_view day) {
  return store_guarded([&] {
    const auto row = db.query_row<std::int64_t>(
        "INSERT INTO rest_kot_seq (day, seq) VALUES (?1, 1) "
        "ON CONFLICT(day) DO UPDATE SET seq = seq + 1 RETURNING seq",
        day);
    return std::get<0>(*row);
  });
}

}  // namespace restaurant
