#pragma once

// The invoice a return is made against, as the back office knows it, with
// the quantities already returned and still returnable: asked of the back
// office, or on the branch master looked up in the branch's own copy first.
// Every answer is kept by its ERPNext name for the return and the House
// Account cancellation to read.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/records/sales/server_invoice.hpp"

namespace pos {

class PosApp;

// The invoices last fetched for returns, by their ERPNext name; safe to use
// from any task.
class ReturnInvoiceCache {
 public:
  // Inserts or replaces the entry under the invoice's name.
  void keep(const ServerInvoice& invoice);
  std::optional<ServerInvoice> find(std::string_view name) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ServerInvoice, std::less<>> invoices_;
};

// Why the branch road found no invoice: the branch's tables failed, the
// back office failed, or (neither) there is no link to ask it.
struct BranchLookupFailure {
  std::optional<CoreError> database;
  std::optional<ErpError> erp;
};

// On the branch master, for the device `device_id`: the branch's sale named
// by its offline number, back-office name or local id (trimmed) as the back
// office holds it, with the unsynced returns the branch's other devices made
// against it, or the branch's own copy while the back office cannot say;
// else the back office's invoice of that name likewise. None when neither
// knows it.
std::expected<std::optional<ServerInvoice>, BranchLookupFailure> branch_invoice_lookup(PosApp& app,
                                                                                       std::string_view name,
                                                                                       std::string_view device_id);

}  // namespace pos
