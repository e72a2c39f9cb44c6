#include "pos-core/src/service/sale_save.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/outbox_counts.hpp"
#include "pos-core/src/app/services/cash_drawer.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/service/branch_stock.hpp"
#include "pos-core/src/service/house_account.hpp"
#include "pos-core/src/session/approvals.hpp"
#include "pos-core/src/session/session.hpp"

namespace pos {

namespace {

// A named customer and an amount on account that is not zero; an amount that
// does not read counts, the recording refuses it.
bool sold_on_account(const SaleInput& input) {
  if (!input.customer || is_blank(*input.customer)) return false;
  if (!input.on_account || is_blank(*input.on_account)) return false;
  const auto amount = Decimal::parse(trim(*input.on_account));
  return !amount || !amount->is_zero();
}

// What the recording job gives: the sale and the drawer to open after it.
struct RecordedWithDrawer {
  RecordedSale sale;
  std::optional<DrawerTarget> drawer;
};

// The drawer opens for cash handed over, even when all of it went back as
// change.
std::vector<DrawerPayment> drawer_payments(const InvoiceView& invoice) {
  std::vector<DrawerPayment> payments;
  payments.reserve(invoice.payments.size());
  for (const InvoicePayment& payment : invoice.payments) {
    payments.push_back({.mode_of_payment = payment.mode_of_payment, .amount = payment.tendered});
  }
  return payments;
}

}  // namespace

Result<SavedSale> save_sale(PosApp& app, Session& session, const SaleToSave& sale) {
  TRY_ASSIGN(std::optional<std::string> signed_in, session.require_unlocked(app, true));

  if (sold_on_account(sale.input)) {
    if (auto refreshed = fetch_unsynced_credit(app, *sale.input.customer); !refreshed) {
      log_info(fmt::format("branch credit not refreshed: {}", refreshed.error().message));
    }
  }

  TRY_ASSIGN(std::vector<Approval> redeemed, redeem_approvals(app, sale.approvals));

  SaleRequest request{
      .input = sale.input,
      .acting_user = std::move(signed_in),
      .loyalty_snapshot = sale.loyalty_snapshot,
      .approvals = redeemed,
      .shift_rule = sale.shift_rule,
      .extenders = app.registry().invoice_extenders,
      .extension_data = {},
      .event_dependency = sale.event_dependency,
  };
  Result<RecordedWithDrawer> recorded = app.db_task([&](Connection& connection) -> Result<RecordedWithDrawer> {
    TRY_ASSIGN(RecordedSale done, record_sale(connection, app.clock(), request));
    std::optional<DrawerTarget> drawer = drawer_target_after_cash(connection, drawer_payments(done.invoice));
    // The sale is committed: the counts, the branch's stock and the caller's
    // reading after it follow in the same job, and none can turn it into a
    // failure.
    recount_outbox(app, connection);
    republish_branch_stock(connection, done.invoice, app.clock().now());
    if (sale.after_recorded) {
      try {
        sale.after_recorded(connection);
      } catch (...) {
        log_warn(fmt::format("sale {}: reading after it failed", done.invoice.summary.local_id));
      }
      if (connection.in_transaction()) connection.execute("ROLLBACK");
    }
    return RecordedWithDrawer{.sale = std::move(done), .drawer = std::move(drawer)};
  });
  if (!recorded) {
    // Nothing was recorded: the approvals stay for the cashier's next try.
    return_granted_approvals(app, redeemed);
    return std::unexpected(std::move(recorded.error()));
  }
  const InvoiceView& invoice = recorded->sale.invoice;
  const std::string& local_id = invoice.summary.local_id;

  if (auto used =
          record_approvals_used(app, session, redeemed, std::span<const Approval>(recorded->sale.approvals_used));
      !used) {
    log_warn(fmt::format("sale {}: approvals used but not recorded: {}", local_id, used.error().message));
  }

  app.wake_sync();

  if (recorded->drawer) {
    const std::optional<std::string_view> actor =
        invoice.cashier.empty() ? std::nullopt : std::optional<std::string_view>(invoice.cashier);
    // Its failures are logged and audited by the facade; the sale stands.
    (void)app.open_cash_drawer(*recorded->drawer, actor, "sale", local_id);
  }

  return SavedSale{.local_id = local_id, .receipt_number = invoice.summary.offline_number};
}

}  // namespace pos
