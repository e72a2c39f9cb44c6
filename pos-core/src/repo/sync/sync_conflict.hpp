#pragma once

// Differences between this till's documents and the back office's answer
// (`sync_conflict`), kept for a person to look at. Runs on the caller's
// connection and opens no transaction.

#include <cstdint>
#include <optional>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// An invoice the back office totals differently, all amounts in minor units.
struct InvoiceTotalDifference {
  std::string_view local_id;
  std::string_view erp_name;
  std::int64_t local_grand_total = 0;
  std::int64_t local_rounded_total = 0;
  std::int64_t server_grand_total = 0;
  std::optional<std::int64_t> server_rounded_total;  // none when the server gave none
};

// Records the difference as a new 'total_difference' conflict.
Result<void> record_total_difference(Connection& connection, const InvoiceTotalDifference& difference, Instant now);

}  // namespace pos
