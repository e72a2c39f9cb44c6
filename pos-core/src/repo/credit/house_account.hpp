#pragma once

// What this till holds of a customer's House Account beside the server's
// cached answer: the cached bills, its own sales, returns and receipts on
// account, and the branch master's word on unsynced credit. Each function
// runs on the caller's connection and opens no transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/erp/open_invoice.hpp"
#include "pos-core/src/repo/credit/customer.hpp"

namespace pos {

// The cached bills under either id, in the order they were stored.
Result<std::vector<StoredOpenInvoice>> load_open_invoice_rows(Connection& connection, const CustomerKey& key);

// A return of this till that credited the account.
struct AccountReturn {
  std::optional<std::string> against_local_id;
  std::optional<std::string> against_branch_id;
  std::optional<std::string> against_erp;
  std::int64_t on_account_minor = 0;
  bool synced = false;

  bool operator==(const AccountReturn&) const = default;
};

// Every such return not refused, of any customer.
Result<std::vector<AccountReturn>> load_account_returns(Connection& connection);

// A sale of this till put on the account.
struct AccountSale {
  std::string local_id;
  std::optional<std::string> erp_name;
  std::string offline_number;
  std::string posting_date;
  std::string pos_profile;
  std::int64_t grand_total_minor = 0;
  std::int64_t on_account_minor = 0;

  bool operator==(const AccountSale&) const = default;
};

// The customer's sales on account, not refused, that a list fetched at
// `fetched_at` may not hold: not synced, without an ERPNext name, or synced
// after it. Oldest first.
Result<std::vector<AccountSale>> load_unlisted_account_sales(Connection& connection, const CustomerKey& key,
                                                             const std::optional<std::string>& fetched_at);

// On a branch hub: the open bills the branch's other tills put on the
// customer's account that a list fetched at `fetched_at` may not hold (not
// synced, without an ERPNext name, or first synced after it), less the returns
// credited against them; oldest first. A payload that is no JSON fails as a
// serialization error; an unreadable amount in it is logged and replaced.
Result<std::vector<StoredOpenInvoice>> branch_open_bills(Connection& connection, std::string_view device_id,
                                                         const CustomerKey& key, std::uint32_t precision,
                                                         const std::optional<std::string>& fetched_at);

// A payment on account taken here.
struct UnseenReceipt {
  std::int64_t amount_minor = 0;
  std::optional<std::vector<std::string>> invoices;  // none: no bill named, or unreadable

  bool operator==(const UnseenReceipt&) const = default;
};

// The customer's receipts a list fetched at `fetched_at` cannot hold yet:
// never handed on, or first handed on after it; cash ones only unless
// `any_mode`. Oldest first.
Result<std::vector<UnseenReceipt>> load_unseen_receipts(Connection& connection, const CustomerKey& key,
                                                        const std::optional<std::string>& fetched_at, bool any_mode);

// Keeps what the branch master said the customer owes it unsynced, under
// the customer's credit key, replacing the earlier word.
Result<void> store_branch_credit(Connection& connection, std::string_view customer_key, std::int64_t unsynced_minor,
                                 Instant now);

}  // namespace pos
