#pragma once

// The print document of one stored sales invoice or return, wherever the
// branch keeps it: this till's own sales tables first, else the branch
// master's copy. The only write is the print's entry in the print log.

#include <optional>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/receipt/printable_invoice.hpp"
#include "pos-core/src/service/branch_invoice_view.hpp"

namespace pos {

class PosApp;
class Session;

// None on a standalone till, and wherever the branch does not know the
// invoice. The master itself answers from its branch copies; a terminal asks
// it, and fails with the offline error when it cannot be reached.
Result<std::optional<BranchInvoiceView>> fetch_invoice_from_master(PosApp& app, std::string_view local_id);

// Refused while the till is locked and for an id that is no invoice id; an
// invoice of this till prints with this till's short code, any other with the
// code of the till the master names. Always the receipt layout, recorded in
// the print log.
Result<PrintableInvoice> invoice_receipt(PosApp& app, Session& session, std::string_view local_id, bool reprint);

}  // namespace pos
