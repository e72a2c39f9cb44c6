#pragma once

// The branch master's copy of the branch's sales (`branch_invoice`), read to
// return goods against one of them (found with `find_branch_sale`): what the
// branch's returns took back of it, and the sale in the form the back office
// answers an invoice lookup for returns in. Each function runs on the
// caller's connection; none opens a transaction.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/branch/branch_invoice_query.hpp"

namespace pos {

// Which of the branch's returns count: all of them against the branch's own
// copy, only those not synced yet on top of the back office's figures (which
// already hold the synced ones).
enum class ReturnsCounted : std::uint8_t { all, unsynced };

// What the branch's returns against a sale took back, as positive quantities
// by the sale's line number (numbers below 1 count as 0). The returns are
// those made against `local_id` or `erp_name`, each when given; refused ones
// do not count, nor, when given, those of `leave_out_device` that are not
// synced: that device counts its unsynced returns itself, while its synced
// ones are counted here or in the back office's figures.
Result<std::map<std::int64_t, Decimal>> branch_returned_quantities(Connection& connection,
                                                                   const std::optional<std::string>& local_id,
                                                                   const std::optional<std::string>& erp_name,
                                                                   std::optional<std::string_view> leave_out_device,
                                                                   ReturnsCounted counted);

// What the branch's returns against a sale (by its local id, or by its
// back-office name when given) credited back to the customer's account, as
// their `credit_offset` texts say; returns the back office refused count for
// nothing. A payload that does not read is "serialization error: {}".
Result<Decimal> returns_against_branch_invoice(Connection& connection, std::string_view local_id,
                                               const std::optional<std::string>& erp_name);

// The sale in the back office's form for returns: its lines with what the
// branch's returns took back and what is left, its payments and what those
// returns credited back. `leave_out_device`'s unsynced returns are not
// counted in the lines' quantities (they still count in what was credited).
Result<JsonValue> branch_invoice_for_return(Connection& connection, const BranchInvoiceRecord& sale,
                                            std::optional<std::string_view> leave_out_device);

}  // namespace pos
