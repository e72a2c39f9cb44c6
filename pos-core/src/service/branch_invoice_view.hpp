#pragma once

// The invoice view of an invoice the branch master keeps for the branch: its
// own sale from its sales tables, a terminal's from the payload the terminal
// pushed, with the taxes recomputed under the master's cached profile. Reads
// only, inside the caller's database job.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"

namespace pos {

// An invoice the branch master holds, with the short code of the till that
// recorded it when the master knows one.
struct BranchInvoiceView {
  InvoiceView view;
  std::optional<std::string> device_short;

  bool operator==(const BranchInvoiceView&) const = default;
};

// None when the branch holds no invoice of that local id. Fails without a
// cached outlet profile, for a payload that is no JSON ("serialization error:
// {}"), and with the errors of the promotions and settings reads; values the
// payload lacks or gives malformed show as their defaults.
Result<std::optional<BranchInvoiceView>> branch_invoice_for_hub(Connection& connection, std::string_view local_id);

}  // namespace pos
