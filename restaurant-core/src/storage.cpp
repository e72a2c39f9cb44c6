#include "restaurant-core/src/storage.hpp"

#include <fmt/format.h>

namespace restaurant {

RestaurantError serialization_error(std::string_view text) {
  return {ErrorCode::internal, fmt::format("serialization error: {}", text)};
}

}  // namespace restaurant
