#pragma once

// Finding customers for House Account work in the till's own customer table,
// offline: those a bill may be charged to, and the synced customers whose
// House Account may be switched on. Each command is one job that only reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

inline constexpr std::size_t kMaxCreditSearchChars = 140;
inline constexpr std::int64_t kCreditSearchRows = 50;

enum class CreditSearchMode : std::uint8_t {
  any = 0,         // every enabled customer
  credit_on = 1,   // only customers with the House Account on
  candidates = 2,  // only synced customers with the House Account off
};

// The customers of `mode` whose lower-case name, mobile number, tax id or
// ERPNext name holds `text` (taken literally: "%" and "_" are no wildcards),
// every one for an empty text; names that begin with it first, then by name;
// at most kCreditSearchRows. Disabled customers and the `excluded` (walk-in)
// customer never. Each view carries the customer's cached overdue amount at
// `precision` and oldest unpaid date when known.
Result<std::vector<pos::CreditCustomerView>> search_credit_customers(pos::Connection& connection, std::string_view text,
                                                                     const std::optional<std::string>& excluded,
                                                                     CreditSearchMode mode, std::uint32_t precision);

// The House Account guard, then the query (at most kMaxCreditSearchChars
// characters as given: validation "Search text is too long") trimmed and in
// lower case. Lists only customers with the House Account on when the outlet
// keeps that flag per customer ("customer_flag").
Result<std::vector<pos::CreditCustomerView>> credit_customers(const RestaurantService& service, std::string_view query);
// The same for the customers a House Account may be switched on for, behind
// the enabling guard.
Result<std::vector<pos::CreditCustomerView>> credit_candidates(const RestaurantService& service,
                                                               std::string_view query);

}  // namespace restaurant
