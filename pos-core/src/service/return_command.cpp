#include "pos-core/src/service/return_command.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/outbox_counts.hpp"
#include "pos-core/src/app/services/cash_drawer.hpp"
#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/invoice_reader.hpp"
#include "pos-core/src/service/branch_stock.hpp"
#include "pos-core/src/session/approval_subjects.hpp"
#include "pos-core/src/session/approvals.hpp"
#include "pos-core/src/session/session.hpp"

namespace pos {

namespace {

// The text trimmed, none when nothing is left.
std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text || is_blank(*text)) return std::nullopt;
  return std::string(trim(*text));
}

// A local id given with a back-office name must be this till's sale of that
// name; an id this till does not hold must be the name itself.
Result<void> check_original_name(PosApp& app, const ReturnRequest& request) {
  const std::optional<std::string> erp_name = trimmed_text(request.server_name);
  if (!request.local_id || request.from_server || !erp_name) return {};
  TRY_ASSIGN(const std::string local_id, clean_identifier(*request.local_id, "invoice id"));
  TRY_ASSIGN(const std::optional<StoredInvoice> stored,
             app.db_task([&](Connection& connection) { return load_sales_invoice(connection, local_id); }));
  const bool matches = stored ? stored->erp_name == erp_name : trim(*request.local_id) == *erp_name;
  if (!matches) return std::unexpected(CoreError::validation(std::string(kReturnNameMismatch)));
  return {};
}

bool unreachable(const ErpError& error) {
  return error.kind == ErpErrorKind::offline || error.kind == ErpErrorKind::timeout;
}

// The back office's copy of the original: asked for when the link is up,
// else (or when it cannot be reached) the copy fetched earlier for a return
// against the server's invoice. A refusal of the back office only matters for
// such a return.
Result<std::optional<ServerInvoice>> server_copy(PosApp& app, const ReturnRequest& request) {
  TRY_ASSIGN(const DeviceRole role, app.db_task([](Connection& connection) { return load_device_role(connection); }));
  const bool branch_till = role == DeviceRole::hub || role == DeviceRole::terminal;
  std::optional<std::string> lookup;
  if (request.server_name && !is_blank(*request.server_name)) {
    lookup = request.server_name;
  } else if (branch_till && !request.from_server) {
    lookup = request.local_id;
  }
  if (!lookup) return std::nullopt;

  if (app.erp_link() && app.server_reachable()) {
    ErpResult<ServerInvoice> fetched = app.invoice_for_return(*lookup);
    if (fetched) return std::move(*fetched);
    if (request.from_server && !unreachable(fetched.error())) {
      return std::unexpected(core_error_from_erp(fetched.error()));
    }
  }
  if (request.from_server) return app.return_invoices().find(*lookup);
  return std::nullopt;
}

struct RecordedReturn {
  InvoiceView invoice;
  std::optional<DrawerTarget> drawer;
};

std::vector<DrawerPayment> drawer_payments(const InvoiceView& invoice) {
  std::vector<DrawerPayment> payments;
  payments.reserve(invoice.payments.size());
  for (const InvoicePayment& payment : invoice.payments) {
    payments.push_back({.mode_of_payment = payment.mode_of_payment, .amount = payment.amount});
  }
  return payments;
}

// Everything after the approval was redeemed and before the return is
// recorded; a failure here records nothing.
Result<RecordedReturn> record(PosApp& app, ReturnRequest& request, const std::vector<Approval>& redeemed) {
  if (request.local_id) TRY(clean_identifier(*request.local_id, "invoice id"));
  TRY_ASSIGN(request.server_invoice, server_copy(app, request));
  request.approval.reset();
  for (const Approval& approval : redeemed) {
    if (approval.action == ApprovalAction::return_) {
      request.approval = approval;
      break;
    }
  }
  return app.db_task([&](Connection& connection) -> Result<RecordedReturn> {
    TRY_ASSIGN(InvoiceView invoice, create_return(connection, request, app.clock()));
    std::optional<DrawerTarget> drawer = drawer_target_after_cash(connection, drawer_payments(invoice));
    // The return is committed: the counts and the branch's stock follow it
    // in the same job, and neither can turn it into a failure.
    recount_outbox(app, connection);
    republish_branch_stock(connection, invoice, app.clock().now());
    return RecordedReturn{.invoice = std::move(invoice), .drawer = std::move(drawer)};
  });
}

// The capped credit text, or none to leave the request as it is.
Result<std::optional<std::string>> account_credit_cap(PosApp& app, const ReturnRequest& request,
                                                      const std::optional<Decimal>& outstanding) {
  std::optional<ServerInvoice> kept;
  if (const std::optional<std::string> name = trimmed_text(request.server_name))
    kept = app.return_invoices().find(*name);
  Result<PendingAccountReturns> checked =
      app.db_task([&](Connection& connection) { return pending_account_returns(connection, request, kept); });
  if (!checked) return std::nullopt;
  const PendingAccountReturns& pending = *checked;
  if (!pending.on_account) {
    if (pending.unknown && pending.credit_extension) {
      return std::unexpected(CoreError::validation(
          "This invoice cannot be returned here: the server did not say whether it was sold on account. Update the "
          "server first"));
    }
    return std::nullopt;
  }
  // Without the server's word on what is owed nothing is capped.
  if (pending.house <= 0 || !pending.erp_name || !outstanding) return std::nullopt;
  const Decimal owed = outstanding->is_negative() ? Decimal() : *outstanding;
  TRY_ASSIGN(const std::int64_t outstanding_minor, to_minor_units(owed, pending.precision));
  return format_minor(capped_account_credit(pending, outstanding_minor), pending.precision);
}

}  // namespace

Result<InvoiceView> return_on_account(PosApp& app, Session& session, ReturnRequest request,
                                      std::optional<Approval> approval, const std::optional<Decimal>& outstanding) {
  TRY(session.require_unlocked(app, true));
  TRY_ASSIGN(const std::optional<std::string> credit, account_credit_cap(app, request, outstanding));
  if (!credit) return create_return(app, session, std::move(request), std::move(approval), false);
  request.credit_to_account = credit;
  return create_return(app, session, std::move(request), std::move(approval), true);
}

Result<InvoiceView> create_return(PosApp& app, Session& session, ReturnRequest request,
                                  std::optional<Approval> approval, bool allow_account_refund) {
  TRY_ASSIGN(request.acting_user, session.require_unlocked(app, true));
  TRY(check_original_name(app, request));

  const std::string subject =
      invoice_subject(!request.from_server, trimmed_text(request.local_id), trimmed_text(request.server_name));
  TRY_ASSIGN(const std::vector<Approval> redeemed,
             require_approval(app, ApprovalAction::return_, subject, {}, approval));

  request.allow_account_refund = allow_account_refund;
  Result<RecordedReturn> recorded = record(app, request, redeemed);
  if (!recorded) {
    // Nothing was recorded: the approval stays for the cashier's next try.
    return_granted_approvals(app, redeemed);
    return std::unexpected(std::move(recorded.error()));
  }
  const InvoiceView& invoice = recorded->invoice;
  const std::string& local_id = invoice.summary.local_id;

  if (!redeemed.empty()) {
    if (auto used = record_approvals_used(app, session, redeemed, std::nullopt); !used) {
      log_warn("approval use not recorded", {{"return", local_id}, {"error", used.error().message}});
    }
  }

  app.wake_sync();

  if (recorded->drawer) {
    const std::optional<std::string_view> actor =
        invoice.cashier.empty() ? std::nullopt : std::optional<std::string_view>(invoice.cashier);
    // Its failures are logged and audited by the facade; the return stands.
    (void)app.open_cash_drawer(*recorded->drawer, actor, "return", local_id);
  }
  return std::move(recorded->invoice);
}

}  // namespace pos
