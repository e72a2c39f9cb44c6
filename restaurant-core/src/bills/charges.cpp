/*
 * Counts the charge checks in state 'gap' with a single query, taking a result without a row as
 * zero and passing database errors on.
 */
#include "restaurant-core/src/bills/charges.hpp"

#include <optional>
#include <tuple>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

Result<std::int64_t> count_charge_gaps(pos::Connection& connection) {
  TRY_ASSIGN(const auto row, store_guarded([&] {
               return connection.query_row<std::int64_t>("SELECT COUNT(*) FROM rest_charge_check WHERE state = 'gap'");
             }));
  return row ? std::get<0>(*row) : 0;
}

}  // namespace restaurant
