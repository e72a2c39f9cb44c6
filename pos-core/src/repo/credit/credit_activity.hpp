#pragma once

// What this till and its branch put on a customer's House Account that the
// back office's last balance may not hold yet. Reads only, inside the caller's
// job; opens no transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/credit/customer.hpp"

namespace pos {

// What a terminal's hub last said the branch's other tills put on the account.
struct BranchCreditRow {
  std::int64_t unsynced_minor = 0;
  std::string fetched_at;  // this terminal's clock

  bool operator==(const BranchCreditRow&) const = default;
};

Result<std::optional<BranchCreditRow>> branch_credit_row(Connection& connection, std::string_view customer_key);

// On a branch hub: the on-account sales less the credited returns of the other
// devices' `branch_invoice` rows of the customer (not refused; not synced, or
// first synced after `cut_off`), less their cash `branch_receipt` rows not handed
// on before `cut_off`; when `device_id` is not the hub's own device, less the
// hub's own cash receipts likewise. An unreadable payload is a serialization
// error; an amount in it that is no decimal counts 0.
Result<std::int64_t> branch_credit_usage(Connection& connection, std::string_view device_id,
                                         const CustomerKey& customer, std::uint32_t precision,
                                         const std::optional<std::string>& cut_off);

// This till's House Account documents of the customer that a balance fetched
// at `since` (this till's clock) may not count.
struct AccountActivityCounts {
  std::int64_t sales = 0;     // on account, not refused, not synced or synced after `since`
  std::int64_t receipts = 0;  // payments on account not handed on before `since`

  bool operator==(const AccountActivityCounts&) const = default;
};

Result<AccountActivityCounts> account_activity_since(Connection& connection, const CustomerKey& customer,
                                                     std::string_view since);

}  // namespace pos
