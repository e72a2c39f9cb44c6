#pragma once

// The branch master's stock for its terminals after a sale or return recorded
// on the branch master itself: the documents' items are relayed again, net of
// what the branch has not synced yet, in a transaction of their own that runs
// after the document is committed, within the job that recorded it.

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"

namespace pos {

// On a hub, the stock and batch entries of every item of the committed
// document relayed in one transaction; on any other role nothing. A failure
// leaves the relay log as it was.
Result<void> push_branch_stock(Connection& connection, const InvoiceView& document, Instant now);

// `push_branch_stock` after a committed document: a failure is logged and
// never reaches the document's answer.
void republish_branch_stock(Connection& connection, const InvoiceView& document, Instant now);

}  // namespace pos
