/*
 * Normalises the reason text before checking it, so one made only of white space is refused like
 * an empty one.
 */
#include "restaurant-core/src/bills/bill_now_reason.hpp"

#include <utility>

#include "pos-core/src/base/text.hpp"

namespace restaurant {

Result<std::string> require_bill_now_reason(std::string_view reason) {
  pos::CollapsedText cleaned = pos::collapse_white_space(reason, kMaxBillNowReasonChars);
  if (cleaned.text.empty()) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "Give the reason for billing this order now"));
  }
  // Moved explicitly, since returning a member would otherwise copy it.
  return std::move(cleaned.text);
}

}  // namespace restaurant
