#pragma once

// Cancelling a House Account bill: finding the bill by the key the House
// Account screen holds, deciding whether this till may cancel it, and the
// small money rules the quote and the cancel share.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/records/erp/erp_answer.hpp"
#include "pos-core/src/service/returns.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/credit/credit_bill.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// A bill key beginning with "local:" names a sale by its local id (the rest,
// possibly empty); any other key is an ERP invoice name or number.
struct CancelBillKey {
  std::optional<std::string> local_id{};
  std::optional<std::string> erp_name{};
};
CancelBillKey split_cancel_bill_key(std::string_view key);

// The key trimmed; validation "The bill is missing" when empty or longer than
// 140 characters.
Result<std::string> cancel_bill_key(std::string_view key);

struct CancelSaleRow {
  std::optional<std::string> offline_number{};
  std::string pos_profile{};
};

struct CancelOpenRow {
  std::optional<std::string> name{};
  std::optional<std::string> offline_number{};
  std::optional<std::string> outlet{};
  std::optional<std::string> customer_key{};
  std::optional<std::string> posting_date{};
};

struct CancelBillRows {
  std::optional<CancelSaleRow> local_row{};
  std::optional<CancelOpenRow> open_row{};
  bool refused_cancel = false;  // a return against the bill was refused at sync
};

// The local sale, the cached open invoice and the refused-cancel flag of a
// trimmed key; finding nothing is not an error.
Result<CancelBillRows> find_cancel_bill_rows(pos::Connection& connection, std::string_view key);

// A cached open invoice is this outlet's when its outlet is the POS profile;
// one without an outlet only when it has no name either.
bool open_invoice_of_outlet(const CancelOpenRow& row, std::string_view pos_profile);

// Whose bill it is and the number it is loaded by: not_this_outlet for
// another outlet's bill, not_found when neither row exists, already_cancelled
// when an earlier cancel was refused at sync (after the outlet checks).
Result<std::string> cancel_bill_number(const CancelBillRows& rows, std::string_view pos_profile, std::string_view key);

// The stored sale an invoice number names (its offline number or ERP name,
// letter case aside): its local id and ERP name; none when not on this till.
struct StoredSale {
  std::string local_id{};
  std::optional<std::string> erp_name{};

  bool operator==(const StoredSale&) const = default;
};
Result<std::optional<StoredSale>> find_return_invoice_local_id(pos::Connection& connection, std::string_view number);

// The invoice a cancel returns, as a return sees it: the stored sale with the
// back office's copy when there is one, or the back office's invoice alone at
// `precision`.
Result<pos::OriginalInvoice> cancel_bill_from_local(pos::Connection& connection, std::string_view local_id,
                                                    const std::optional<pos::ServerInvoice>& server);
Result<pos::OriginalInvoice> cancel_bill_from_server(pos::Connection& connection, const pos::ServerInvoice& server,
                                                     std::uint32_t precision);

// A bill found for cancelling; `bill` is none when it was made on another
// till and this till is offline.
struct LocatedBill {
  pos::Bootstrap profile{};
  std::string bill_key{};  // trimmed
  std::optional<CancelSaleRow> local_row{};
  std::optional<CancelOpenRow> open_row{};
  std::optional<pos::OriginalInvoice> bill{};
};

// Finds the bill a House Account cancel takes back and checks this till may
// cancel it: the key, the outlet, no cancel refused at sync, then the invoice
// loaded as a return sees it, with something on House Account and nothing
// returned yet. `profile` is the outlet profile the House Account guard
// (`credit_profile`) passed. Writes nothing.
Result<LocatedBill> locate_cancel_bill(const RestaurantService& service, pos::Bootstrap profile, std::string_view key);

// The bill as the House Account list shows it once cancelled for `amount`,
// amounts at the profile's precision.
CreditBill cancelled_credit_bill(const LocatedBill& located, const pos::Decimal& amount);

// The bill's name at the back office, or, for a sale another till made that
// only the branch knows yet, the local id that till gave it (the name the
// branch master's copy has); none for this till's own sale not synced yet.
std::optional<std::string> cancel_server_name(const pos::OriginalInvoice& bill);

// True when no line can still be returned, or any line was partly returned.
bool bill_already_returned(std::span<const pos::OriginalLine> lines);

// The mode a cancel refunds in by default: the first mode the sale was paid
// with (amount above zero), else the outlet's first "Cash" method, else its
// first method; none when the outlet has no methods.
std::optional<std::string> default_refund_mode(const pos::OriginalInvoice& bill,
                                               std::span<const pos::BootstrapPayment> methods);
// The requested mode trimmed when not blank, else the default; validation
// "This outlet has no mode to refund in" when there is neither.
Result<std::string> cancel_refund_mode(const std::optional<std::string>& requested,
                                       const std::optional<std::string>& fallback);

// Every line that can still be returned, with its whole returnable quantity,
// in the bill's order.
std::vector<pos::ReturnLineRequest> cancel_return_lines(const pos::OriginalInvoice& bill);

// The part of the bill still on the House Account (House Account amount less
// what earlier returns put back) and the part paid at the sale (total less
// the House Account amount), neither below zero.
struct CancelFigures {
  pos::Decimal open_on_account{};
  pos::Decimal paid_at_sale{};

  bool operator==(const CancelFigures&) const = default;
};
Result<CancelFigures> cancel_figures(const pos::OriginalInvoice& bill, std::uint32_t precision);

// The full return a cancel would make, planned as the returns flow plans it,
// and the figures the quote and the cancel start from.
struct RefundPlan {
  pos::ReturnRequest request{};
  std::optional<std::string> refund_mode{};
  pos::Decimal total{};  // what the full return is worth, above zero
  pos::Decimal open_on_account{};
  pos::Decimal paid_at_sale{};
};
// `located` must hold its bill. Reads only; the core's refusals of the
// return pass through.
Result<RefundPlan> plan_cancel_refund(const RestaurantService& service, const LocatedBill& located,
                                      const std::optional<std::string>& requested_mode,
                                      const std::optional<std::string>& reason);

// The allocations of the settlements made in cash (the type "Cash", exactly)
// at tills.
Result<pos::Decimal> cash_settled_at_tills(std::span<const pos::InvoiceSettlement> settlements);

// A refund of `amount` may go out in cash when it is covered by what was paid
// at the sale and settled in cash at tills.
bool cash_refund_allowed(const pos::Decimal& amount, const pos::Decimal& paid_at_sale,
                         const pos::Decimal& cash_settled);

}  // namespace restaurant
