#pragma once

// A customer's recent House Account bills: the back office's open bills
// merged with the credit invoices of this till's last 30 days, each with
// whether this till may cancel it and whether it was cancelled already.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/services/customer_credit.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/credit/credit_bill.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

inline constexpr std::uint32_t kCreditBillRows = 200;

// Reads this till's credit invoices of the customer (`customer_key` trimmed:
// ERPNext name first, then local id; not_found "Customer not found") posted
// on or after `cut_off` ("%Y-%m-%d"; empty lets every date through), and
// merges them into `open`: the server's bills in its order, then the local
// ones it does not list. Amounts of local rows at `precision` (held to 0..6).
Result<std::vector<CreditBill>> list_credit_bills(pos::Connection& connection, std::string_view pos_profile,
                                                  std::string_view customer_key, const pos::OpenBillsView& open,
                                                  std::string_view cut_off, std::uint32_t precision);

// The day 30 days before `today` ("%Y-%m-%d"); empty when `today` is no date.
std::string credit_bills_cut_off(std::string_view today);

// The till lock, the House Account guard, the open bills (at most
// kCreditBillRows), then list_credit_bills from 30 days before the outlet's
// date.
Result<std::vector<CreditBill>> credit_bills(const RestaurantService& service, std::string_view customer_key);

}  // namespace restaurant
