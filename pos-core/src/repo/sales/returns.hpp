#pragma once

// Returns against sales invoices.
// Each function runs on the caller's connection; none opens a transaction.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// How much of one line of an invoice its returns took back, as positive
// quantities.
struct ReturnedQty {
  Decimal returned{};
  Decimal returned_unsynced{};  // of it, what returns not yet synced took back

  bool operator==(const ReturnedQty&) const = default;
};

// The invoice returned against is named by its local id (this till's, or
// another till's held by the hub) and by its back-office name; either may be
// absent. Returns the back office refused count for nothing.

// By line number of the returned invoice; a line never returned is absent.
Result<std::map<std::int64_t, ReturnedQty>> returned_quantities(Connection& connection,
                                                                const std::optional<std::string>& local_id,
                                                                const std::optional<std::string>& erp_name);

// The minor units the returns of the invoice put on the customer's account.
Result<std::int64_t> returned_on_account_total(Connection& connection, const std::optional<std::string>& local_id,
                                               const std::optional<std::string>& erp_name);

}  // namespace pos
