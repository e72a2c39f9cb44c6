/*
 * Finds the invoice that a return is made against and keeps successful finds in a cache guarded by
 * a mutex. A hub starts from the branch's own sales, asks the back office when it can and may fall
 * back to the branch's copy; other devices have only the back office to ask. Database and
 * back-office failures share one type during the branch lookup and become an ErpError at the end.
 * Requests to the back office also update the app's online flag.
 */
#include "pos-core/src/app/handlers/return_invoice.hpp"

#include <utility>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/device_methods.hpp"
#include "pos-core/src/repo/branch/branch_returns.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

void ReturnInvoiceCache::keep(const ServerInvoice& invoice) {
  const std::lock_guard lock(mutex_);
  // A later lookup must replace the earlier copy, since the quantities already returned may have
  // changed in between.
  invoices_.insert_or_assign(invoice.name, invoice);
}

std::optional<ServerInvoice> ReturnInvoiceCache::find(std::string_view name) const {
  const std::lock_guard lock(mutex_);
  const auto found = invoices_.find(name);
  if (found == invoices_.end()) return std::nullopt;
  // The caller gets its own copy, which stays valid after the lock is released and another thread
  // replaces or clears the entry.
  return found->second;
}

void ReturnInvoiceCache::clear() {
  const std::lock_guard lock(mutex_);
  invoices_.clear();
}

namespace {

bool unreachable(const ErpError& error) {
  return error.kind == ErpErrorKind::offline || error.kind == ErpErrorKind::timeout;
}

// Asks the back office and records whether it answered.
ErpResult<ServerInvoice> ask_back_office(PosApp& app, const ErpClient& link, std::string_view device_id,
                                         std::string_view invoice) {
  // An answer sets the flag online, and an offline or timeout error sets it offline. Other errors,
  // such as not_found, leave it as it was.
  auto answer = get_invoice_for_return(link, device_id, invoice);
  if (answer) {
    app.set_server_online(true);
  } else if (unreachable(answer.error())) {
    app.set_server_online(false);
  }
  return answer;
}

using BranchLookup = std::expected<std::optional<ServerInvoice>, BranchLookupFailure>;

BranchLookupFailure database_failure(CoreError error) { return {.database = std::move(error), .erp = std::nullopt}; }
BranchLookupFailure erp_failure(ErpError error) { return {.database = std::nullopt, .erp = std::move(error)}; }

// The back office's copy with what the other tills of the branch returned
// that it does not know yet.
BranchLookup with_branch_returns(PosApp& app, ServerInvoice invoice, const std::optional<std::string>& local_id,
                                 std::string_view device_id) {
  // The job changes this function's own copy of the invoice, which is handed back only if the job
  // succeeded. Only unsynced returns are added, because the back office's copy already reflects
  // the synced ones and they would count twice.
  const auto added = app.db_task([&](Connection& connection) -> Result<void> {
    TRY_ASSIGN(const auto returned,
               branch_returned_quantities(connection, local_id, invoice.name, device_id, ReturnsCounted::unsynced));
    return add_branch_returns(invoice, returned);
  });
  if (!added) return std::unexpected(database_failure(added.error()));
  return invoice;
}

ErpResult<ServerInvoice> ask_erp_road(PosApp& app, std::string_view name) {
  const auto link = app.erp_link();
  // A missing link, a failed profile read and an absent profile all answer as offline without
  // sending a request, so the online flag is not touched.
  if (!link) return std::unexpected(ErpError::offline("not connected"));
  const auto profile = app.db_task([](Connection& connection) { return load_device_profile(connection); });
  if (!profile || !*profile) return std::unexpected(ErpError::offline("not registered"));
  return ask_back_office(app, *link, (*profile)->device_id, name);
}

// The branch's own copy of a sale that the back office does not have or
// cannot be asked for now.
BranchLookup branch_copy(PosApp& app, const BranchInvoiceRecord& sale, std::string_view device_id) {
  const auto value = app.db_task(
      [&](Connection& connection) { return branch_invoice_for_return(connection, sale, std::string_view(device_id)); });
  if (!value) return std::unexpected(database_failure(value.error()));
  auto invoice = read_server_invoice(*value);
  // The value was read from the local database, so one that cannot be parsed counts as a database
  // failure, not a back-office one.
  if (!invoice) return std::unexpected(database_failure(CoreError::database(invoice.error().text())));
  return std::move(*invoice);
}

}  // namespace

std::expected<std::optional<ServerInvoice>, BranchLookupFailure> branch_invoice_lookup(PosApp& app,
                                                                                       std::string_view name,
                                                                                       std::string_view device_id) {
  const std::string trimmed(trim(name));
  const auto sale = app.db_task([&](Connection& connection) { return find_branch_sale(connection, trimmed); });
  if (!sale) return std::unexpected(database_failure(sale.error()));
  const auto link = app.erp_link();

  if (!*sale) {
    // A failure with neither part filled means there was no link; as_erp_error turns it into "not
    // connected".
    if (!link) return std::unexpected(BranchLookupFailure{});
    auto answer = ask_back_office(app, *link, device_id, trimmed);
    if (!answer) {
      // Not found is a valid result here, an empty optional, so the caller can tell it from a
      // lookup that failed.
      if (answer.error().kind == ErpErrorKind::not_found) return std::nullopt;
      return std::unexpected(erp_failure(std::move(answer.error())));
    }
    // Copied out first because the call below moves the answer, and C++ does not fix the order in
    // which arguments are initialised.
    const std::optional<std::string> local_id = answer->tovira_local_id;
    return with_branch_returns(app, std::move(*answer), local_id, device_id);
  }

  const BranchInvoiceRecord& found = **sale;
  // A sale without a back-office name cannot be asked for there, so it goes straight to the
  // branch's copy, as it does when there is no link.
  if (found.erp_name && link) {
    auto answer = ask_back_office(app, *link, device_id, *found.erp_name);
    if (answer) return with_branch_returns(app, std::move(*answer), found.local_id, device_id);
    // Only not_found and an unreachable back office lead on to the branch's copy. Any other error
    // is returned, so that a refusal is not hidden behind local data.
    if (answer.error().kind != ErpErrorKind::not_found && !unreachable(answer.error())) {
      return std::unexpected(erp_failure(std::move(answer.error())));
    }
  }
  return branch_copy(app, found, device_id);
}

namespace {

// On the branch master's own lookup a failed job answers as a bad answer
// would, and no link as an unreachable back office.
ErpError as_erp_error(BranchLookupFailure failure) {
  if (failure.erp) return std::move(*failure.erp);
  if (failure.database) return ErpError::decode(failure.database->message);
  return ErpError::offline("not connected");
}

}  // namespace

ErpResult<ServerInvoice> PosApp::invoice_for_return(std::string_view name) {
  const auto device = db_task([](Connection& connection) { return require_registered_device(connection); });
  ErpResult<ServerInvoice> invoice;
  // A failed device read is not returned here; it takes the other branch, where ask_erp_road
  // checks the link and the profile itself.
  if (device && device->role == DeviceRole::hub) {
    auto found = branch_invoice_lookup(*this, name, device->device_id);
    if (!found) return std::unexpected(as_erp_error(std::move(found.error())));
    if (!*found) return std::unexpected(ErpError::not_found(fmt::format("Invoice {} not found on server", name)));
    invoice = std::move(**found);
  } else {
    invoice = ask_erp_road(*this, name);
  }
  // Only a success is kept; a failed lookup leaves any earlier copy of the invoice in the cache.
  if (invoice) return_invoices_.keep(*invoice);
  return invoice;
}

}  // namespace pos
