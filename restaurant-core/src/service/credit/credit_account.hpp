#pragma once

// What the till knows of one customer's House Account, for the screens that
// charge a bill to it or take a payment on it: the credit figures with the
// open bills, and the customer a bill would go on. Nothing here writes.

#include <cstdint>
#include <optional>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

inline constexpr std::uint32_t kDefaultAccountBills = 200;
inline constexpr std::uint32_t kMaxAccountBills = 1000;

// The bills to list: none gives kDefaultAccountBills, 0 gives 1, and no more
// than kMaxAccountBills.
std::uint32_t account_bill_limit(std::optional<std::uint32_t> limit);

// {"credit", "bills", "settleTicks"}: the core's credit figures and open
// bills, with the outstanding amount of a customer the back office does not
// know yet summed from this till's House Account sales.
Result<pos::JsonValue> credit_account(const RestaurantService& service, std::string_view customer_key,
                                      std::optional<std::uint32_t> limit);

// The customer stored on the order when it may carry a House Account bill;
// none when it has none, is not found or may not.
Result<std::optional<pos::CreditCustomerView>> order_credit_customer(pos::Connection& connection,
                                                                     std::string_view order_local_id,
                                                                     const pos::Bootstrap& profile);

// The till lock and the House Account guard, then order_credit_customer for
// the trimmed id (validation "The bill is missing" when blank).
Result<std::optional<pos::CreditCustomerView>> bill_credit_customer(const RestaurantService& service,
                                                                    std::string_view order_local_id);

}  // namespace restaurant
