/*
 * Produces a printable receipt for an invoice held on this till or, failing that, for one known to
 * the branch. The session and the id are checked first; then a local copy is printed if there is
 * one, and otherwise the branch copy is looked up by device role. A terminal asks its master, a
 * hub reads its own database, and a standalone till has nowhere else to look, which ends as not
 * found.
 */
#include "pos-core/src/service/invoice_receipt.hpp"

#include <utility>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/invoice_reader.hpp"
#include "pos-core/src/service/branch_master_call.hpp"
#include "pos-core/src/service/invoice_view_load.hpp"
#include "pos-core/src/session/session.hpp"

namespace pos {

namespace {

constexpr std::string_view kGetInvoiceMethod = "hub.get_invoice";
constexpr std::string_view kMasterOffline = "This invoice is not on this till and the branch master is offline";

CoreError invoice_not_found() { return CoreError::not_found("Invoice not found"); }

// Shared by the local and the branch path so that both print with the same settings.
constexpr SalesInvoicePrint receipt_print(bool reprint) {
  return {.is_reprint = reprint, .a4 = false, .record_in_log = true};
}

// The master's answer: its "invoice" read as a view (an answer that is no
// object reads as null), its "device_short" when that is a string.
Result<BranchInvoiceView> read_master_answer(const JsonValue& answer) {
  const JsonValue* invoice = answer.is_object() ? answer.find("invoice") : nullptr;
  auto view = read_invoice_view(invoice != nullptr ? *invoice : JsonValue());
  if (!view)
    return std::unexpected(CoreError::server(fmt::format("unexpected master response: {}", view.error().message)));
  const JsonValue* short_code = answer.is_object() ? answer.find("device_short") : nullptr;
  return BranchInvoiceView{.view = std::move(*view),
                           .device_short = short_code != nullptr && short_code->is_string()
                                               ? std::optional(short_code->as_string())
                                               : std::nullopt};
}

Result<std::optional<BranchInvoiceView>> ask_master(PosApp& app, std::string_view local_id) {
  JsonValue params = JsonValue::object();
  params.set("local_id", JsonValue(std::string(local_id)));
  const std::optional<ErpResult<JsonValue>> answer = call_branch_master(app, kGetInvoiceMethod, params);
  if (!answer) return std::unexpected(CoreError::offline(std::string(kMasterOffline)));
  // A master that does not know the invoice gives an empty result rather than an error, and
  // invoice_receipt turns that into its own not-found message. Other errors are passed on, and no
  // answer at all counts as offline.
  if (!*answer) {
    if (answer->error().kind == ErpErrorKind::not_found) return std::nullopt;
    return std::unexpected(core_error_from_erp(answer->error()));
  }
  TRY_ASSIGN(BranchInvoiceView found, read_master_answer(**answer));
  return std::optional<BranchInvoiceView>(std::move(found));
}

}  // namespace

Result<std::optional<BranchInvoiceView>> fetch_invoice_from_master(PosApp& app, std::string_view local_id) {
  TRY_ASSIGN(const DeviceRole role, app.db_task([](Connection& connection) { return load_device_role(connection); }));
  switch (role) {
    case DeviceRole::standalone: return std::nullopt;
    case DeviceRole::terminal: return ask_master(app, local_id);
    case DeviceRole::hub: break;
  }
  return app.db_task([&](Connection& connection) { return branch_invoice_for_hub(connection, local_id); });
}

Result<PrintableInvoice> invoice_receipt(PosApp& app, Session& session, std::string_view local_id, bool reprint) {
  // Comes before any lookup, so a refused session learns nothing about whether an invoice exists.
  TRY(session.require_unlocked(app, true));
  TRY_ASSIGN(const std::string id, clean_identifier(local_id, "invoice id"));

  TRY_ASSIGN(const bool local,
             app.db_task([&](Connection& connection) { return sales_invoice_exists(connection, id); }));
  if (local) {
    return app.db_task([&](Connection& connection) -> Result<PrintableInvoice> {
      // The short code printed here is this device's own, so a registered device is required. The
      // branch path below prints the code that came with the invoice instead. Either one falls
      // back to empty text.
      TRY_ASSIGN(const DeviceProfile device, require_registered_device(connection));
      TRY_ASSIGN(std::optional<InvoiceView> view, load_invoice_view(connection, id));
      // Removed since the existence check.
      if (!view) return std::unexpected(invoice_not_found());
      return print_sales_invoice(connection, app.clock(), std::move(*view), device.device_short.value_or(""),
                                 receipt_print(reprint));
    });
  }

  TRY_ASSIGN(std::optional<BranchInvoiceView> kept, fetch_invoice_from_master(app, id));
  if (!kept) return std::unexpected(invoice_not_found());
  return app.db_task([&](Connection& connection) {
    // The view is moved out of `kept`, which is captured by reference and must not be read for its
    // view again after this.
    return print_sales_invoice(connection, app.clock(), std::move(kept->view), kept->device_short.value_or(""),
                               receipt_print(reprint));
  });
}

}  // namespace pos
