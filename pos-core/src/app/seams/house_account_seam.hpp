#pragma once

// What the House Account caches of the facade ask of the sales documents and
// the branch link: the merge with this till's own account records, the
// estimated credit position, and the branch master's unsynced figures. The
// lock check is the session's.

#include <cstdint>
#include <optional>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/erp/erp_answer.hpp"
#include "pos-core/src/records/erp/open_invoice.hpp"
#include "pos-core/src/repo/credit/customer.hpp"

namespace pos {

class PosApp;

// A bill of the merged list; `local` when it has no ERPNext name yet.
struct OpenBill {
  StoredOpenInvoice bill;
  bool local = false;

  bool operator==(const OpenBill&) const = default;
};

struct CustomerOpenBills {
  std::vector<OpenBill> bills;
  std::optional<OpenInvoiceHead> summary;  // the given rows' summary, else the cached one
  // The merged bills' outstanding less the server rows' outstanding.
  std::int64_t outstanding_change_minor = 0;
  // From this till's unseen receipts; the view adds it to the advance.
  std::int64_t advance_change_minor = 0;

  bool operator==(const CustomerOpenBills&) const = default;
};

class HouseAccountSeam {
 public:
  virtual ~HouseAccountSeam() = default;

  // `rows` none: the cached summary and rows. Database errors pass through.
  virtual Result<CustomerOpenBills> customer_open_bills(Connection& connection, const CustomerKey& customer,
                                                        std::uint32_t precision,
                                                        const std::optional<OpenBillRows>& rows,
                                                        bool non_cash_receipts) const = 0;

  // The customer's credit position estimated at `now` from `fresh`, else the
  // cached status, and this till's and the branch's sales since.
  virtual Result<JsonValue> credit_status_view(Connection& connection, const CustomerKey& customer,
                                               std::uint32_t precision, Instant now,
                                               const std::optional<CreditStatusRecord>& fresh) const = 0;

  // On a terminal, what its branch master holds of the customer's unsynced
  // House Account sales, kept for the estimate.
  virtual Result<void> fetch_unsynced_credit(PosApp& app, const CustomerRow& customer) = 0;
};

}  // namespace pos
