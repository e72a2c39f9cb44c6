#include "restaurant-core/src/bills/bill_now_reason.hpp"

#include <optional>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"

namespace restaurant {

Result<std::string> require_bill_now_reason(std::string_view reason) {
  std::string cleaned;
  std::size_t characters = 0;
  bool blank_pending = false;
  for (std::size_t i = 0; i < reason.size() && characters < kMaxBillNowReasonChars;) {
    const std::size_t start = i;
    const std::optional<char32_t> code = pos::next_code_point(reason, i);
    // A byte that starts no UTF-8 sequence is kept as one character.
    if (!code) ++i;
    if (code && pos::is_white_space(*code)) {
      blank_pending = !cleaned.empty();
      continue;
    }
    if (blank_pending) {
      cleaned.push_back(' ');
      blank_pending = false;
      if (++characters == kMaxBillNowReasonChars) break;
    }
    cleaned.append(reason.substr(start, i - start));
    ++characters;
  }
  if (cleaned.empty()) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "Give the reason for billing this order now"));
  }
  return cleaned;
}

}  // namespace restaurant
