#pragma once

// A return through the facade: the till's lock, the original's name checked
// against this till's sale, the manager's approval of the return, the
// original fetched from the back office when it is reachable (else the copy
// fetched earlier), the return recorded with the drawer decided in the same
// job, the approval recorded as used, the sync woken, the branch master's
// stock relayed to its terminals and the cash drawer opened.

#include <optional>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/service/returns.hpp"

namespace pos {

class PosApp;
class Session;

inline constexpr std::string_view kReturnNameMismatch = "The invoice to return does not match its name in tovira erp";

// The recorded return's view. A refusal before the recording writes nothing
// and gives the redeemed approval back. What follows a recorded return (the
// approval's record, the outbox counts, the branch stock, the drawer) only
// logs: once the return is recorded, no error may invite a second refund.
Result<InvoiceView> create_return(PosApp& app, Session& session, ReturnRequest request,
                                  std::optional<Approval> approval, bool allow_account_refund);

// The return of an invoice sold on account once the server was asked about
// it: the House Account part capped by `outstanding`, what the server still
// has open on the invoice as the caller just read it, less this till's
// returns it has not seen, then create_return with the account floor lifted.
// A failed check, or no outstanding to go by, leaves the request's credit as
// it was; nothing is written before the return.
Result<InvoiceView> return_on_account(PosApp& app, Session& session, ReturnRequest request,
                                      std::optional<Approval> approval, const std::optional<Decimal>& outstanding);

}  // namespace pos
