#pragma once

// The hub's copies of its terminals' payments on account (`branch_receipt`),
// with whether each was cash. Runs on the caller's connection and opens no
// transaction.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// A terminal's payment as the hub keeps it while it goes on to the back office.
struct BranchReceipt {
  std::string_view local_id;
  std::string_view device_id;
  std::string_view event_id;
  std::optional<std::string> customer;
  std::optional<std::string> customer_local_id;
  std::int64_t amount_minor = 0;
  bool cash = false;
};

// Stores the payment 'at_hub'; a payment already stored under its local id is
// left as it is, so a terminal sending it again changes nothing.
Result<void> insert_branch_receipt(Connection& connection, const BranchReceipt& receipt, Instant now);

// Deletes the synced payments whose `synced_at` is more than `retention`
// before `now`.
Result<void> prune_synced_branch_receipts(Connection& connection, Instant now, std::chrono::seconds retention);

}  // namespace pos
