#pragma once

// The branch master's stock for its terminals after a sale or return recorded
// on the branch master itself: the documents' items are relayed again, net of
// what the branch has not synced yet, in a transaction of their own that runs
// after the document is committed.

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"

namespace pos {

class PosApp;

// On a hub, one database job relaying the stock and batch entries of every
// item of the document; on any other role nothing. A failure leaves the relay
// log as it was.
Result<void> push_branch_stock(PosApp& app, const InvoiceView& document);

// `push_branch_stock` after a committed document: a failure is logged and
// never reaches the document's answer.
void republish_branch_stock(PosApp& app, const InvoiceView& document);

}  // namespace pos
