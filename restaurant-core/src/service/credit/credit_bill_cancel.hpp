#pragma once

// Cancelling a House Account bill: one return of the whole bill, what is
// still owed going back on the account and the rest refunded in one mode,
// answered once per Confirm tap, kept, logged and printed. One cancel at a
// time on a till (`credit_cancel_lock`).

#include <optional>
#include <string>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/credit/credit_cancel_view.hpp"
#include "restaurant-core/src/records/inputs/command_inputs.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The customer's House Account balance before the cancel, when the till's
// cached balance is current, and the local time it was fetched.
struct AccountBalance {
  std::int64_t balance_minor = 0;
  std::optional<std::string> as_of{};  // "%Y-%m-%d %H:%M" in the outlet's zone

  bool operator==(const AccountBalance&) const = default;
};

// The customer by local id, else by the key as an ERP name, then as a local
// id; none when neither finds one or the cached balance is not current.
Result<std::optional<AccountBalance>> current_account_balance(pos::Connection& connection,
                                                              const std::optional<std::string>& customer_local_id,
                                                              const std::optional<std::string>& customer_key,
                                                              const pos::Bootstrap& profile, pos::Instant now);

// The kept answer of an earlier call with the same reference (for the same
// trimmed bill key; another bill is refused), else the cancel made now with
// "print" telling how its slip printed.
Result<CancelView> cancel_credit_bill(const RestaurantService& service, const CancelInput& input);

}  // namespace restaurant
