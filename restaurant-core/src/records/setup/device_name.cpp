/*
 * Checks a proposed device name after trimming it, and returns a copy of the trimmed text or the
 * first rule it breaks.
 */
#include "restaurant-core/src/records/setup/device_name.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"

namespace restaurant {

Result<std::string> clean_device_name(std::string_view name) {
  const std::string_view trimmed = pos::trim(name);
  if (trimmed.empty()) return std::unexpected(RestaurantError(ErrorCode::validation, "Enter a name for the device"));
  if (pos::code_point_count(trimmed) > kDeviceNameMax) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, fmt::format("A device name is at most {} characters", kDeviceNameMax)));
  }
  // A text never has more code points than bytes, so this limit cannot refuse a name; only the
  // control character test can.
  if (!pos::is_plain_text_within(trimmed, trimmed.size())) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "A device name cannot contain control characters"));
  }
  return std::string(trimmed);
}

}  // namespace restaurant
