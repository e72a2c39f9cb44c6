#include "restaurant-core/src/service/credit/credit_cancel_quote.hpp"

#include <algorithm>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/service/credit/credit_cancel.hpp"

namespace restaurant {

namespace {

const pos::Decimal kZero;

pos::Decimal min_of(const pos::Decimal& a, const pos::Decimal& b) { return b < a ? b : a; }

}  // namespace

Result<std::optional<CancelSettledPart>> settled_part(const pos::Decimal& outstanding, const pos::Decimal& total,
                                                      const pos::Decimal& open_on_account,
                                                      const pos::Decimal& paid_at_sale,
                                                      const pos::Decimal& cash_settled) {
  const pos::Decimal owed = outstanding.is_negative() ? kZero : outstanding;
  const pos::Decimal kept = min_of(min_of(owed, open_on_account), total);
  TRY_ASSIGN(const pos::Decimal settled, from_core(pos::amount_in_range(min_of(open_on_account, total).sub(kept))));
  if (settled.is_zero() || settled.is_negative()) return std::nullopt;
  TRY_ASSIGN(const pos::Decimal refund, from_core(pos::amount_in_range(total.sub(kept))));
  return CancelSettledPart{.settled = settled,
                           .refund = {.credit_to_account = kept,
                                      .refund = refund,
                                      .cash_allowed = cash_refund_allowed(refund, paid_at_sale, cash_settled)}};
}

Result<pos::JsonValue> quote_credit_cancel(const RestaurantService& service, std::string_view bill_key) {
  TRY(service.acting_user());
  TRY_ASSIGN(const LocatedBill located, locate_cancel_bill(service, bill_key));
  if (!located.bill) {
    return std::unexpected(RestaurantError(ErrorCode::needs_connection,
                                           "This bill is of another till: connect to the server to cancel it"));
  }
  TRY_ASSIGN(const RefundPlan plan, plan_cancel_refund(service, located, std::nullopt, std::nullopt));
  const std::uint32_t places = pos::held_currency_precision(located.profile.profile.currency_precision);
  const bool offline = !service.app().sync_status().is_server_online();

  pos::Decimal credit = plan.total;
  std::optional<CancelSettledPart> settled;
  if (!offline) {
    credit = min_of(plan.open_on_account, plan.total);
    if (located.bill->erp_name) {
      Result<std::optional<InvoiceOutstanding>> asked = fetch_invoice_outstanding(service, *located.bill->erp_name);
      if (!asked && asked.error().code != ErrorCode::offline) return std::unexpected(asked.error());
      // No outstanding in the answer is no information: nothing counts as settled.
      if (asked && *asked && (*asked)->outstanding) {
        TRY_ASSIGN(const pos::Decimal cash, cash_settled_at_tills((*asked)->settlements));
        TRY_ASSIGN(settled,
                   settled_part(*(*asked)->outstanding, plan.total, plan.open_on_account, plan.paid_at_sale, cash));
      }
    }
  }
  TRY_ASSIGN(const pos::Decimal refund, from_core(pos::amount_in_range(plan.total.sub(credit))));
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
    out.set("settled", pos::JsonValue());
    out.set("settledRefund", pos::JsonValue());
  }
  return out;
}

}  // namespace restaurant
