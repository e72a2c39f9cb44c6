#include "restaurant-core/src/engine/kot_seq.hpp"

#include <tuple>

#include "restaurant-core/src/storage.hpp"

namespace restaurant {

Result<std::int64_t> next_kot_seq(pos::Connection& db, std::string_view day) {
  return store_guarded([&] {
    db.execute("INSERT INTO rest_kot_seq (day, seq) VALUES (?1, 1) ON CONFLICT(day) DO UPDATE SET seq = seq + 1", day);
    return std::get<0>(*db.query_row<std::int64_t>("SELECT seq FROM rest_kot_seq WHERE day = ?1", day));
  });
}

}  // namespace restaurant
