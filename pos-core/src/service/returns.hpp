#pragma once

// Returns: goods of an earlier sale given back, recorded as a sales invoice of
// their own with negative quantities and amounts against the invoice they
// return (this till's, or one the back office or the hub answered), its money
// paid back or credited to the customer's House Account. create_return does it
// in one immediate transaction and builds its answer before the commit; the
// planning and the credit split also serve callers that only show what a
// return would do.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/pricing/tax_template.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/sales/invoice_view.hpp"
#include "pos-core/src/records/sales/server_invoice.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/service/sale_record.hpp"

namespace pos {

inline constexpr std::size_t kMaxReturnLines = 500;
inline constexpr std::size_t kMaxReturnReasonChars = 500;

// One line to give back: a line number of the original and a quantity text.
struct ReturnLineRequest {
  std::int32_t line_no = 0;
  std::string qty{};
};

struct ReturnRequest {
  bool from_server = false;  // the original is `server_invoice`, else a local invoice
  std::optional<std::string> local_id{};
  std::optional<std::string> server_name{};  // the original's back-office name as the caller looked it up
  std::optional<ServerInvoice> server_invoice{};
  std::vector<ReturnLineRequest> lines{};  // at most kMaxReturnLines
  std::string refund_mode{};
  std::optional<std::string> credit_to_account{};  // decimal text
  std::optional<std::string> reason{};
  std::optional<Approval> approval{};
  ShiftRule shift_rule = ShiftRule::own_shift;
  bool allow_account_refund = false;  // lifts the floor on the credit to account
  std::optional<std::string> acting_user{};
};

// A line of the original as a return sees it.
struct OriginalLine {
  std::int32_t line_no = 0;
  std::string item_code{};
  std::string item_name{};
  std::optional<std::string> item_name_ar{};
  std::string uom{};
  Decimal conversion_factor{};
  Decimal qty{};  // sold; in a plan, the quantity to return
  Decimal returned{};
  Decimal price_list_rate{};
  Decimal discount_percentage{};
  Decimal rate{};
  Decimal amount{};
  Decimal net_amount{};
  Decimal tax_amount{};
  Decimal tax_rate{};
  std::optional<std::string> item_tax_template{};  // the item's current one when the line has none
  std::optional<std::string> tax_code{};           // the item's when the line has none
  std::optional<std::string> batch_no{};
  std::optional<std::string> row_name{};  // the back office's row of the line
  bool is_free_item = false;
};

// A mode the original was paid with and its amount at the precision.
struct PaidMode {
  std::string mode_of_payment{};
  std::string amount{};

  bool operator==(const PaidMode&) const = default;
};

// The invoice a return is made against.
struct OriginalInvoice {
  std::optional<std::string> local_id{};
  std::optional<std::string> erp_name{};
  std::optional<std::string> offline_number{};
  // The local id another till of the branch gave an invoice the back office
  // knows only through the branch.
  std::optional<std::string> branch_id{};
  std::string customer_name{};
  std::optional<std::string> customer_erp_name{};
  std::optional<std::string> customer_local_id{};
  std::optional<std::string> customer_local_only_id{};  // the local id while the customer has no back-office name
  std::optional<std::string> customer_tax_id{};
  std::string posting_date{};
  std::string total{};  // money text at the precision
  std::optional<std::string> tax_template{};
  std::vector<OriginalLine> lines{};
  std::vector<PaidMode> paid_modes{};              // amounts that are not zero
  std::optional<std::int64_t> on_account_minor{};  // none when not known
  std::int64_t already_credited_minor = 0;
  bool server_confirmed = false;  // the back office confirmed what the customer owes on it
  bool from_server = false;
  std::optional<std::string> pending_event{};  // its own event the back office has not taken yet
};

struct ReturnPlan {
  OriginalInvoice original{};
  std::vector<OriginalLine> lines{};  // each with the quantity to return, in request order
  TaxTemplate tax_template{};
  InvoiceTaxes taxes{};  // of the return lines: negative amounts, one per planned line
};

struct ReturnCreditSplit {
  Decimal credited{};  // 0 or more
  Decimal over{};      // the part of the credit beyond what the account still owes on the invoice
  bool credited_by_default = false;

  bool operator==(const ReturnCreditSplit&) const = default;
};

// The return recorded with its view, read before the commit.
Result<InvoiceView> create_return(Connection& connection, const ReturnRequest& request, const Clock& clock);

// Reads only. `allow_no_lines` lets a plan whose lines are all 0 through.
Result<ReturnPlan> plan_return(Connection& connection, const Bootstrap& bootstrap, const ReturnRequest& request,
                               const std::optional<ServerInvoice>& server, bool allow_no_lines);

// `server` is the back office's copy when the caller looked the invoice up.
Result<OriginalInvoice> original_from_local(Connection& connection, std::string_view local_id,
                                            const std::optional<ServerInvoice>& server);

Result<OriginalInvoice> original_from_server(Connection& connection, const ServerInvoice& server,
                                             std::uint32_t precision);

// What of a return of `total` (positive) goes to the customer's account:
// `credit` as typed, or none for the default.
Result<ReturnCreditSplit> split_return_credit(const OriginalInvoice& original, const std::optional<std::string>& credit,
                                              const Decimal& total, std::uint32_t precision, bool allow_account_refund);

// What caps the House Account part of a return while the server is asked
// what the invoice still owes, amounts in minor units at `precision`.
struct PendingAccountReturns {
  bool on_account = false;        // the original was sold on account
  bool unknown = false;           // the original's on-account part is not known
  bool credit_extension = false;  // the outlet profile carries "credit"
  std::int64_t house = 0;         // H: put on the account at the sale
  std::int64_t returned = 0;      // R: taken back by earlier returns
  std::int64_t total = 0;         // T: this return, above zero
  std::int64_t pending = 0;       // P: this till's returns the server has not seen
  std::optional<std::string> erp_name{};
  std::uint32_t precision = 0;

  bool operator==(const PendingAccountReturns&) const = default;
};

// Reads only: the return planned as create_return plans it, with the kept
// server copy of the original.
Result<PendingAccountReturns> pending_account_returns(Connection& connection, const ReturnRequest& request,
                                                      const std::optional<ServerInvoice>& kept);

// The House Account part of the return: min(T, H - R, O - P), none of the
// last two below zero; O is the server's outstanding, 0 when negative.
std::int64_t capped_account_credit(const PendingAccountReturns& pending, std::int64_t outstanding);

// The item's tax code as the item table holds it; none for an unknown item
// or a NULL code.
Result<std::optional<std::string>> item_field_by_code(Connection& connection, std::string_view item_code);

}  // namespace pos
