/*
 * Turns a bill's refund plan and the server's outstanding into the figures of a cancel quote and
 * packs them as JSON. quote_credit_cancel gathers the inputs in order: the bill, its plan, then
 * the outstanding if the server is online. quote_figures derives the credited and refunded amounts
 * from them, and settled_part adds the split for what was settled since the sale. Those two work
 * on their arguments alone. The JSON is built last, so a step that fails returns its error and no
 * partial quote.
 */
#include "restaurant-core/src/service/credit/credit_cancel_quote.hpp"

#include <algorithm>
#include <utility>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/service/credit/credit_cancel.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"

namespace restaurant {

namespace {

const pos::Decimal kZero;

// Returns by value, so the nested call in settled_part holds no reference to a temporary.
pos::Decimal min_of(const pos::Decimal& a, const pos::Decimal& b) { return b < a ? b : a; }

}  // namespace

// With a total of 100, 80 open on the account and 30 outstanding at the server, 30 is kept as
// credit, 80 - 30 = 50 counts as settled and 100 - 30 = 70 would be refunded. With 80 outstanding
// nothing was settled and the answer is none.
Result<std::optional<CancelSettledPart>> settled_part(const pos::Decimal& outstanding, const pos::Decimal& total,
                                                      const pos::Decimal& open_on_account,
                                                      const pos::Decimal& paid_at_sale,
                                                      const pos::Decimal& cash_settled) {
  // A negative outstanding counts as nothing owed; otherwise the credit kept would go below zero
  // and the refund above the total.
  const pos::Decimal owed = outstanding.is_negative() ? kZero : outstanding;
  const pos::Decimal kept = min_of(min_of(owed, open_on_account), total);
  TRY_ASSIGN(const pos::Decimal settled, from_core(pos::amount_in_range(min_of(open_on_account, total).sub(kept))));
  // None is a normal answer here, not an error; a failed range check returns an error instead.
  if (settled.is_zero() || settled.is_negative()) return std::nullopt;
  TRY_ASSIGN(const pos::Decimal refund, from_core(pos::amount_in_range(total.sub(kept))));
  return CancelSettledPart{.settled = settled,
                           .refund = {.credit_to_account = kept,
                                      .refund = refund,
                                      .cash_allowed = cash_refund_allowed(refund, paid_at_sale, cash_settled)}};
}

Result<CancelQuoteFigures> quote_figures(const pos::Decimal& total, const CancelFigures& figures, bool offline,
                                         const std::optional<InvoiceOutstanding>& answer) {
  // Starts from the offline case: the whole total is credited, so the refund computed at the end
  // is zero.
  CancelQuoteFigures out{.credit_to_account = total};
  if (!offline) {
    // The cap at the total matters when more is open than is returned. For a total of 100 with 80
    // open, 80 is credited and 20 refunded.
    out.credit_to_account = min_of(figures.open_on_account, total);
    // No outstanding in the answer is no information: nothing counts as settled.
    if (answer && answer->outstanding) {
      TRY_ASSIGN(const pos::Decimal cash, cash_settled_at_tills(answer->settlements));
      // The settled split sits beside the main figures and does not change them: credit and refund
      // still come from what the till holds as open.
      TRY_ASSIGN(out.settled,
                 settled_part(*answer->outstanding, total, figures.open_on_account, figures.paid_at_sale, cash));
    }
  }
  TRY_ASSIGN(out.refund, from_core(pos::amount_in_range(total.sub(out.credit_to_account))));
  return out;
}

Result<pos::JsonValue> quote_credit_cancel(const RestaurantService& service, std::string_view bill_key) {
  TRY(service.acting_user());
  TRY_ASSIGN(pos::Bootstrap profile, credit_profile(service));
  TRY_ASSIGN(const LocatedBill located, locate_cancel_bill(service, std::move(profile), bill_key));
  // Must come before the outstanding request, which reads the bill's ERP name through this
  // optional.
  if (!located.bill) {
    return std::unexpected(RestaurantError(ErrorCode::needs_connection,
                                           "This bill is of another till: connect to the server to cancel it"));
  }
  TRY_ASSIGN(const RefundPlan plan, plan_cancel_refund(service, located, std::nullopt, std::nullopt));
  // The profile was moved into the located bill above, so it is read from there.
  const std::uint32_t places = pos::held_currency_precision(located.profile.profile.currency_precision);
  const bool offline = !service.app().sync_status().is_server_online();

  std::optional<InvoiceOutstanding> answer;
  // A bill without an ERP name cannot be asked for by name, so it is quoted online but with no
  // settled part.
  if (!offline && located.bill->erp_name) {
    Result<std::optional<InvoiceOutstanding>> asked = fetch_invoice_outstanding(service, *located.bill->erp_name);
    // Losing the connection during the request is tolerated: the quote goes on with no answer.
    // Other errors end it.
    if (!asked && asked.error().code != ErrorCode::offline) return std::unexpected(asked.error());
    if (asked) answer = std::move(*asked);
  }
  TRY_ASSIGN(const CancelQuoteFigures figures,
             quote_figures(plan.total, {.open_on_account = plan.open_on_account, .paid_at_sale = plan.paid_at_sale},
                           offline, answer));
  const pos::Decimal& credit = figures.credit_to_account;
  const pos::Decimal& refund = figures.refund;
  const std::optional<CancelSettledPart>& settled = figures.settled;
  // The refund mode is sent as null unless the refund is above zero, even when the plan names one.
  const bool refunds = !refund.is_zero() && !refund.is_negative();

  pos::JsonValue out = pos::JsonValue::object();
  out.set("billKey", located.bill_key);
  out.set("number", cancelled_credit_bill(located, plan.total).number);
  out.set("total", plan.total.to_fixed_string(places));
  out.set("offline", offline);
  out.set("creditToAccount", credit.to_fixed_string(places));
  out.set("refund", refund.to_fixed_string(places));
  out.set("refundMode", refunds && plan.refund_mode ? pos::JsonValue(*plan.refund_mode) : pos::JsonValue());
  out.set("paidAtSale", plan.paid_at_sale.to_fixed_string(places));
  if (settled) {
    out.set("settled", settled->settled.to_fixed_string(places));
    pos::JsonValue split = pos::JsonValue::object();
    split.set("creditToAccount", settled->refund.credit_to_account.to_fixed_string(places));
    split.set("refund", settled->refund.refund.to_fixed_string(places));
    split.set("cashAllowed", settled->refund.cash_allowed);
    out.set("settledRefund", std::move(split));
  } else {
    // Both members are set to null rather than left out, so the object has the same members in
    // either case.
    out.set("settled", pos::JsonValue());
    out.set("settledRefund", pos::JsonValue());
  }
  return out;
}

}  // namespace restaurant
