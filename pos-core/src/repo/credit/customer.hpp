#pragma once

// Customers (`customer`) and the House Account credit last fetched for them.
// Every function below runs inside the caller's job and transaction and opens
// none of its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

// A `customer` row as sales and credit read it.
struct CustomerRow {
  std::string local_id;
  std::optional<std::string> erp_name;
  std::string customer_name;
  std::optional<std::string> mobile_no;
  std::optional<std::string> email_id;
  std::optional<std::string> tax_id;
  bool disabled = false;
  SyncState sync_state = SyncState::queued;
  std::optional<bool> credit_enabled;
  std::optional<std::string> modified_server;
  std::optional<std::string> location;

  bool operator==(const CustomerRow&) const = default;
};

// A customer as the House Account screens show it.
struct CreditCustomerView {
  std::string local_id;
  std::string customer_name;
  std::optional<std::string> erp_name;
  std::optional<std::string> mobile_no;
  std::optional<std::string> tax_id;
  std::optional<std::string> location;
  std::optional<bool> credit_enabled;
  SyncState sync_state = SyncState::queued;
  std::optional<std::string> overdue;        // filled by the caller
  std::optional<std::string> oldest_unpaid;  // filled by the caller

  bool operator==(const CreditCustomerView&) const = default;
};

CreditCustomerView customer_row_to_view(const CustomerRow& customer);

// A customer by both its ids. Tables keyed by customer hold the ERPNext name
// when it was known, else the local id, so lookups try both.
struct CustomerKey {
  std::string local_id;  // may be empty
  std::optional<std::string> erp_name;
};

// The credit status the server last reported for a customer.
struct CustomerCredit {
  std::int64_t outstanding_minor = 0;
  std::optional<std::int64_t> limit_minor;
  std::string fetched_at;        // the server's clock
  std::string local_fetched_at;  // this till's clock
  std::optional<std::int64_t> overdue_minor;
  std::optional<std::string> oldest_unpaid;
  std::optional<std::uint32_t> credit_days;

  bool operator==(const CustomerCredit&) const = default;
};

struct CreditLimit {
  std::optional<std::int64_t> limit_minor;
  std::string updated_at;  // empty when never set

  bool operator==(const CreditLimit&) const = default;
};

// A customer made at the till: no ERPNext name yet, queued for the back
// office, its name kept in lower case as well for searching.
struct NewCustomerRow {
  std::string local_id;
  std::string customer_name;
  std::optional<std::string> mobile_no;
  std::optional<std::string> email_id;
  std::optional<std::string> tax_id;
  std::optional<std::string> location;
  bool credit_enabled = false;  // stored as 1, else NULL (no flag known)
};

Result<void> insert_new_customer(Connection& connection, const NewCustomerRow& customer, Instant now);

// Keys are matched exactly, untrimmed.
Result<std::optional<CustomerRow>> customer_by_local_id(Connection& connection, std::string_view local_id);
Result<std::optional<CustomerRow>> customer_by_erp_name(Connection& connection, std::string_view erp_name);

// The customer a till's key names: the key trimmed, matched as an ERPNext
// name first, then as a local id; none when neither.
Result<std::optional<CustomerRow>> customer_by_key(Connection& connection, std::string_view key);
// The same; not found "Customer not found" when neither.
Result<CustomerRow> find_customer(Connection& connection, std::string_view key);

// The stored group, untrimmed; none when it is blank or the customer is missing.
Result<std::optional<std::string>> customer_group_of(Connection& connection, std::string_view local_id);

Result<CreditLimit> customer_credit_limit(Connection& connection, std::string_view local_id);

// Leaves `updated_at` alone. A missing customer is no error.
Result<void> set_credit_limit(Connection& connection, std::string_view local_id, std::int64_t limit_minor, Instant now);

// Switches buying on account on and stamps `updated_at`. A missing customer is no error.
Result<void> enable_customer_credit(Connection& connection, std::string_view local_id, Instant now);

// The row under the local id or under the ERPNext name, whichever this till
// fetched later; the local id's on a tie.
Result<std::optional<CustomerCredit>> load_customer_credit(Connection& connection, const CustomerKey& key);

// Replaces the row under `customer_key` with `credit`, every column.
Result<void> store_customer_credit(Connection& connection, std::string_view customer_key, const CustomerCredit& credit);

// What this till has put on the customer's account that a balance fetched at
// `since` (this till's clock) may not hold yet: unrefused sales less returns,
// counting synced ones only when synced after `since`, less the cash receipts
// not sent before it.
Result<std::int64_t> on_account_total(Connection& connection, const CustomerKey& key,
                                      const std::optional<std::string>& since);

// The back office named the customer `erp_name`: any other local customer
// holding that name loses it and is disabled, then this one takes it, synced.
Result<void> record_customer_synced(Connection& connection, std::string_view local_id, std::string_view erp_name,
                                    Instant now);

Result<void> set_customer_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                                     std::optional<std::string_view> error, Instant now);

// A pulled page: customers matched by ERPNext name, else by the local id the
// till created them under. Needs the cached POS profile for its currency
// precision. A tombstone disables the customer of that name.
Result<void> apply_customer_page(Connection& connection, std::span<const JsonValue> records,
                                 std::span<const std::string> tombstones, Instant now);

}  // namespace pos
