#pragma once

// A back-office answer as a restaurant result: its failure converted the way
// the core words back-office errors.

#include <utility>

#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/erp/error.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

template <class T>
Result<T> from_erp(pos::ErpResult<T> result) {
  if (!result) return std::unexpected(RestaurantError::from_core(pos::core_error_from_erp(result.error())));
  return std::move(*result);
}

}  // namespace restaurant
