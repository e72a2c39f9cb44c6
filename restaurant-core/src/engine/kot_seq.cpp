/*
 * Takes a day's next ticket number from a row counter, with the storage call guarded so failures
 * return as errors.
 */
#include "restaurant-core/src/engine/kot_seq.hpp"

#include "pos-core/src/db/row_counter.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

Result<std::int64_t> next_kot_seq(pos::Connection& db, std::string_view day) {
  static const pos::RowCounter counter("rest_kot_seq", "day", "seq");
  return store_guarded([&] { return counter.next(db, day); });
}

}  // namespace restaurant
