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

#include "pos-core/src/records/sales/server_invoice.hpp"

namespace pos {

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

}  // namespace pos
