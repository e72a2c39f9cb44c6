#pragma once

// The House Account records the facade answers from: a customer's open bills
// merged with this till's own unsent account documents, the estimated credit
// position as a view, and a terminal's refresh of what its branch master
// holds unsynced.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/app/seams/house_account_seam.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/repo/credit/account_receipt.hpp"

namespace pos {

// Spreads `amount_minor` over `bills` (key and outstanding, oldest first):
// over the named keys in their order when any are given and there are bills,
// else over every bill with something outstanding.
PlannedAllocation plan_allocation(std::int64_t amount_minor,
                                  const std::vector<std::pair<std::string, std::int64_t>>& bills,
                                  const std::optional<std::vector<std::string>>& named);

// On a terminal: asks the branch master what the customer (by local id) put
// on account at the branch that the back office may not count yet, and keeps
// it. True when that word is current (stored, or nothing to ask on this
// till); false when the master was not reached.
Result<bool> fetch_unsynced_credit(PosApp& app, std::string_view customer_local_id);

class HouseAccount final : public HouseAccountSeam {
 public:
  Result<CustomerOpenBills> customer_open_bills(Connection& connection, const CustomerKey& customer,
                                                std::uint32_t precision, const std::optional<OpenBillRows>& rows,
                                                bool non_cash_receipts) const override;

  // The position's fields under their own names, absent ones as null.
  Result<JsonValue> credit_status_view(Connection& connection, const CustomerKey& customer, std::uint32_t precision,
                                       Instant now, const std::optional<CreditStatusRecord>& fresh) const override;

  // A master that was not reached is no failure.
  Result<void> fetch_unsynced_credit(PosApp& app, const CustomerRow& customer) override;
};

}  // namespace pos
