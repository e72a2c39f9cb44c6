#pragma once

// Payments a customer makes on a House Account at the till, and the list of
// their receipts. The core records each payment with its plan over the open
// bills and its event for the back office; this layer guards, converts and
// wakes the sync.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/service/receipts.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/inputs/command_inputs.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

inline constexpr std::int64_t kCreditReceiptRows = 200;

// The House Account guard and the till lock, then the core records the
// payment as the signed-in user; the sync is woken after it. Bills chosen
// that leave money over are refused with advance_unconfirmed until the same
// input comes again with "advanceConfirmed".
Result<pos::CreditReceiptView> receive_credit_payment(const RestaurantService& service, const ReceiptInput& input);

// The newest kCreditReceiptRows receipts, of the shift when one is given,
// newest first, as the cached profile shows them.
pos::Result<std::vector<pos::CreditReceiptView>> account_receipt_list(pos::Connection& connection,
                                                                      const std::optional<std::string>& shift);

// The guard and the till lock, then account_receipt_list; a shift id is
// cleaned first (validation "Invalid shift id").
Result<std::vector<pos::CreditReceiptView>> credit_receipts(const RestaurantService& service,
                                                            const std::optional<std::string>& shift_local_id);

}  // namespace restaurant
