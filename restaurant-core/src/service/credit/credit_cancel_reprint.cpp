/*
 * Reprints a bill's cancel slip from the best record to be had. print_credit_cancel first looks
 * for the cancel stored at this till and prints it as it stands. Failing that, it takes the return
 * found against the bill, loads it with load_return and has rebuilt_kept_cancel shape it like a
 * stored cancel, so both paths end in the same print_cancel_slip call.
 */
#include "restaurant-core/src/service/credit/credit_cancel_reprint.hpp"

#include <utility>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/service/invoice_receipt.hpp"
#include "pos-core/src/service/invoice_view_load.hpp"
#include "restaurant-core/src/records/local_time.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"
#include "restaurant-core/src/service/credit/credit_cancel.hpp"
#include "restaurant-core/src/service/credit/credit_cancel_slip.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"

namespace restaurant {

namespace {

// The return as this till holds it, else as the branch master does.
Result<pos::InvoiceView> load_return(const RestaurantService& service, std::string_view local_id) {
  // An error from the local read is returned at once; the branch master is asked only when the
  // read succeeds and finds no invoice.
  TRY_ASSIGN(std::optional<pos::InvoiceView> view, from_core(service.app().db_task([&](pos::Connection& connection) {
               return pos::load_invoice_view(connection, local_id);
             })));
  if (view) return std::move(*view);
  TRY_ASSIGN(std::optional<pos::BranchInvoiceView> branch,
             from_core(pos::fetch_invoice_from_master(service.app(), local_id)));
  if (branch) return std::move(branch->view);
  return std::unexpected(RestaurantError(ErrorCode::not_found, "Invoice not found"));
}

}  // namespace

// Uses what the return itself records. An on-account amount of -80 with one payment of -20 gives
// 80 credited, 20 refunded and a total of 100. Facts the return does not supply stay empty, and
// the slip then prints its wording for an unknown outstanding.
KeptCancel rebuilt_kept_cancel(const pos::InvoiceView& returned, std::string_view return_local_id, std::string_view key,
                               const std::optional<CancelBillRow>& bill, const std::optional<std::string>& approver,
                               const pos::Bootstrap& profile) {
  const std::uint32_t places = pos::held_currency_precision(profile.profile.currency_precision);
  // The absolute value makes the slip show a positive amount whichever sign the return carries.
  const pos::Decimal credited = parse_decimal_or_zero(returned.on_account).abs();
  pos::Decimal refunded;
  std::optional<std::string> mode;
  for (const pos::InvoicePayment& payment : returned.payments) {
    const pos::Decimal amount = parse_decimal_or_zero(payment.amount).abs();
    // If an addition fails, the sum so far is kept and that payment is left out, as this function
    // has no error to return.
    refunded = refunded.add(amount).value_or(refunded);
    // The first payment with an amount gives the mode; zero rows are passed over. Several modes
    // are still summed into one refund under that first mode.
    if (!mode && !amount.is_zero()) mode = payment.mode_of_payment;
  }
  KeptCancel kept;
  kept.view = CancelView{.return_local_id = std::string(return_local_id),
                         .credited_to_account = credited.to_fixed_string(places),
                         .refunded = refunded.to_fixed_string(places),
                         .refund_mode = mode,
                         .offline = false,
                         .approver = approver.value_or(""),
                         .reason = returned.remarks.value_or(""),
                         .new_outstanding = std::nullopt,
                         .as_of = std::nullopt,
                         .print = std::nullopt};
  const pos::Decimal total = credited.add(refunded).value_or(credited);
  // Without a bill row the key itself serves as the number, so the slip still names the bill. The
  // blank posting date is filled in by with_lookups at print time when the original is found.
  kept.slip = SlipInfo{.bill = {.key = std::string(key),
                                .local_id = bill ? std::optional(bill->local_id) : std::nullopt,
                                .name = bill ? bill->erp_name : std::nullopt,
                                .number = bill ? bill->offline_number : std::string(key),
                                .posting_date = "",
                                .total = total.to_fixed_string(places),
                                .on_account = "",
                                .outstanding = std::nullopt,
                                .cancellable = false,
                                .cancelled = true},
                       .customer = returned.summary.customer_name,
                       .date = format_time_text(returned.created_at, &profile)};
  return kept;
}

Result<PrintOutcome> print_credit_cancel(const RestaurantService& service, std::string_view bill_key) {
  TRY(service.acting_user());
  TRY_ASSIGN(const pos::Bootstrap profile, credit_profile(service));
  TRY_ASSIGN(const std::string key, cancel_bill_key(bill_key));
  TRY_ASSIGN(const CancelLookup found, job_result(service.app().db_task([&](pos::Connection& connection) {
               return find_cancel_view(connection, key);
             })));
  // A stored cancel needs neither the session nor the return, so it is printed before either is
  // asked for.
  if (found.kept) return print_cancel_slip(service, *found.kept, true);
  // Neither a stored cancel nor a return was found, so there is nothing to rebuild from.
  if (!found.return_local_id) {
    return std::unexpected(RestaurantError(ErrorCode::not_found, "This bill was not cancelled at this till"));
  }
  // Required on the rebuild path only, before the return is loaded.
  TRY(unlocked_session(service));
  TRY_ASSIGN(const std::string id, from_core(pos::clean_identifier(*found.return_local_id, "invoice id")));
  TRY_ASSIGN(const pos::InvoiceView returned, load_return(service, id));
  // Runs as a second database job after the return is loaded, because that load may have to go to
  // the branch master. The approver is looked up by the return's id, not the bill's, and none
  // leaves the slip's approver blank.
  TRY_ASSIGN(
      const std::optional<std::string> approver,
      job_result(service.app().db_task([&](pos::Connection& connection) { return outbox_approver(connection, id); })));
  return print_cancel_slip(service, rebuilt_kept_cancel(returned, id, key, found.bill, approver, profile), true);
}

}  // namespace restaurant
