#pragma once

// One of the branch master's invoice copies (`branch_invoice`) read whole,
// by its local id or as the sale a return is made against, with the back
// office's totals from its latest event that carried any.
// Reads only, on the caller's connection; failures are "database error: {}".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sales/invoice_filter.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

// One invoice of the branch as its till pushed it.
struct BranchInvoiceRecord {
  std::string local_id;
  std::string device_id;
  std::optional<std::string> device_short;
  std::string offline_number;
  std::optional<std::string> erp_name;
  bool is_return = false;
  // The returned invoice's offline number when the branch holds it, else its
  // back-office name.
  std::optional<std::string> return_against;
  std::optional<std::string> customer;
  std::optional<std::string> customer_local_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> cashier;
  std::optional<std::string> shift_local_id;
  std::string currency;
  std::string grand_total;
  std::string rounded_total;
  std::string posting_date;
  std::string posting_time;
  SyncState sync_state = SyncState::queued;  // an unknown text reads as queued
  std::optional<std::string> sync_error;
  std::optional<std::string> fawtara_status;
  std::string payload_json;
  std::string created_at;

  bool operator==(const BranchInvoiceRecord&) const = default;
};

// None when the branch holds no invoice of that local id.
Result<std::optional<BranchInvoiceRecord>> branch_invoice_by_local_id(Connection& connection,
                                                                      std::string_view local_id);

// The sale (never a return) whose offline number or back-office name equals
// the trimmed `text` in any letter case, or whose local id equals it exactly;
// none when the branch holds no such sale.
Result<std::optional<BranchInvoiceRecord>> find_branch_sale(Connection& connection, std::string_view text);

// The invoice as a row of the lists: its amount due (rounded total) as
// `grandTotal`, the customer's name else its back-office name.
InvoiceSummary branch_invoice_summary(const BranchInvoiceRecord& row);

// The branch's invoices, newest first (then the higher offline number): those
// whose offline number, back-office name or customer holds the trimmed search
// text in any letter case (taken literally), of the filter's kind and state;
// at most the limit held to 1..500. The scope is the caller's.
Result<std::vector<InvoiceSummary>> list_branch_invoices(Connection& connection, const InvoiceFilter& filter);

// The `totals_json` of the invoice's event with the highest sequence number
// among those that carry totals; none when no event does.
Result<std::optional<std::string>> latest_branch_totals_json(Connection& connection, std::string_view local_id);

}  // namespace pos
