#pragma once

// The reason a manager gives for billing a held order now, cleaned the same
// way on the till that asks and on the outlet hub that grants it.

#include <cstddef>
#include <string>
#include <string_view>

#include "restaurant-core/src/error.hpp"

namespace restaurant {

// A longer reason keeps its first this many characters.
inline constexpr std::size_t kMaxBillNowReasonChars = 200;

// Runs of Unicode white space become one blank and the ends lose theirs; the
// result cut to its first 200 characters (not bytes). Nothing left is refused
// with validation "Give the reason for billing this order now".
Result<std::string> require_bill_now_reason(std::string_view reason);

}  // namespace restaurant
