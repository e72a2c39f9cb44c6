/*
 * Settles one part of an order's bill: it checks the request, reserves the part, splits shared
 * lines on the order, and then records either a share or an invoice. settle_bill holds the settle
 * lock throughout and hands the CheckedSettlement from check_settlement to the later steps. An
 * equal share that leaves others unpaid goes to record_share and gets no invoice; anything else
 * goes to record_invoice, which saves a sale together with its PendingSettlement. Failures before
 * that write are returned as errors, while those after it are logged or shown in the result,
 * because the payment already stands.
 */
#include "restaurant-core/src/service/settle/settle_bill.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/staff/sale_helpers.hpp"
#include "pos-core/src/service/sale_save.hpp"
#include "pos-core/src/session/session.hpp"
#include "restaurant-core/src/bills/bill_figures.hpp"
#include "restaurant-core/src/bills/bill_progress.hpp"
#include "restaurant-core/src/bills/bill_quote.hpp"
#include "restaurant-core/src/bills/pending_settlement.hpp"
#include "restaurant-core/src/bills/split_bill.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/qr/provider_payment_mode.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/orders/order_road.hpp"
#include "restaurant-core/src/service/settle/bill_print.hpp"
#include "restaurant-core/src/service/settle/bill_printer.hpp"
#include "restaurant-core/src/service/settle/bill_reservations.hpp"
#include "restaurant-core/src/service/settle/bill_via_hub.hpp"
#include "restaurant-core/src/service/settle/billing_gates.hpp"
#include "restaurant-core/src/service/settle/core_credit.hpp"
#include "restaurant-core/src/service/settle/house_account_tender.hpp"
#include "restaurant-core/src/service/settle/invoice_receipt_print.hpp"
#include "restaurant-core/src/service/settle/settle_hooks.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kReceiptsNotPrinted = "Receipts are not printed on this device (Settings, Printers)";

RestaurantError validation(std::string_view text) { return {ErrorCode::validation, text}; }

RestaurantError conflict(std::string_view text) { return {ErrorCode::conflict, fmt::format("Conflict: {}", text)}; }

RestaurantError part_not_found(std::string_view part_id) {
  return {ErrorCode::not_found, fmt::format("Bill part {} not found", part_id)};
}

// What the checks before any write established.
struct CheckedSettlement {
  // Goes along with the order event that splits shared lines.
  std::optional<std::string> acting_user;
  // Later steps take the order, the outlet's environment and the stored payments from here, so
  // they work on the same data the checks saw.
  SharedBill bill;
  // What the quote asks for this part; the payments are checked against it and a share is recorded
  // with it.
  pos::Decimal amount_due;
  std::optional<std::string> provider_mode;
  // The profile a House Account tender was checked against.
  std::optional<pos::Bootstrap> credit_profile;
  // What earlier shares of an equal split put on account; stays none while the order has no stored
  // bill.
  std::optional<HouseAccountShare> earlier_house_account;
  // Set only when the input carries a credit tender, together with credit_profile.
  std::optional<CheckedCreditTender> credit;
  CheckedPayments payments;
  // Kept as text for the result; record_invoice parses it back into a decimal to merge the
  // payments.
  std::string change;
  // What records an invoice, there before anything is written.
  const SettleHook* hook = nullptr;
  // Shared ownership keeps the session alive from the check until the sale is saved.
  std::shared_ptr<pos::Session> session;
};

const OrderState& order_of(const CheckedSettlement& checked) { return checked.bill.context().order.state; }

std::uint32_t money_places(const CheckedSettlement& checked) { return checked.bill.context().env.money_precision; }

// A view into the bill's context, so it must not outlive `checked`.
std::span<const pos::BootstrapPayment> payment_methods(const CheckedSettlement& checked) {
  return checked.bill.context().env.profile.payment_methods;
}

bool is_above_zero(const pos::Decimal& amount) { return !amount.is_zero() && !amount.is_negative(); }

// An order without a stored bill has no paid parts yet, so callers need no test of their own.
PaidParts paid_parts(const BillContext& context) {
  return context.stored_bill ? context.stored_bill->paid : PaidParts{};
}

// Takes the first registered extender that is a SettleHook, or null when there is none. The
// pointer stays owned by the app's registry.
const SettleHook* settle_hook(const pos::PosApp& app) {
  for (const auto& extender : app.registry().invoice_extenders) {
    if (const auto* hook = dynamic_cast<const SettleHook*>(extender.get())) return hook;
  }
  return nullptr;
}

// Steps that end before anything is written: the order, the part, the House
// Account gate, the provider rules, the tenders and what records the sale.
Result<CheckedSettlement> check_settlement(const RestaurantService& service, const SettleInput& input) {
  CheckedSettlement out;
  TRY_ASSIGN(out.acting_user, service.acting_user());
  // The business day's gate and the outlet's service provider mode are read
  // with the bill; the mode's own failure is answered where the checks come
  // to it.
  const pos::Instant now = service.clock().now();
  Result<std::optional<std::string>> provider_mode = std::nullopt;
  TRY_ASSIGN(out.bill, shared_bill_via_hub(service, input.request, true,
                                           [&](pos::Connection& db, const pos::Bootstrap* profile) -> Result<void> {
                                             TRY(billing_day_gate(db, now, profile));
                                             // With a profile at hand the mode is taken from it;
                                             // otherwise it is read on the connection the bill is
                                             // being read on.
                                             provider_mode = profile != nullptr
                                                                 ? service_provider_payment_mode(*profile)
                                                                 : service_provider_payment_mode(db);
                                             return {};
                                           }));
  TRY(check_bill_allowed_if_hub_down(service, input.request.order_local_id));

  const BillContext& context = out.bill.context();
  const OrderState& order = context.order.state;
  if (order.status != "open" && order.status != "billed" && order.status != "draft") {
    return std::unexpected(conflict(fmt::format("order {} is {}", order.local_id, order.status)));
  }
  if (!out.bill.figures().view.share_errors.empty())
    return std::unexpected(validation("A dish cannot be shared as asked"));
  // Tests the stored bill as it was read with this bill. settle_bill tests once more after the
  // reservation, because the part may have been paid in between.
  if (paid_parts(context).contains(input.part_id)) {
    return std::unexpected(conflict(fmt::format("{} is already paid", input.part_id)));
  }
  // None means the quote has no part of that id, which is a different answer from a part with
  // nothing due.
  const std::optional<pos::Decimal> due = part_due(out.bill.figures().quote, input.part_id);
  if (!due) return std::unexpected(part_not_found(input.part_id));
  out.amount_due = *due;

  if (input.credit) {
    TRY_ASSIGN(out.credit_profile, check_house_account_order(service.app(), order, input.complete_for_provider));
  }
  TRY_ASSIGN(out.provider_mode, provider_mode);
  if (input.complete_for_provider) {
    // An order without a platform and one whose platform is only spaces get the same refusal.
    if (pos::trim(order.source_platform.value_or("")).empty()) {
      return std::unexpected(validation("This order has no service provider"));
    }
    // A configured mode name is not enough: it must also be among the outlet's payment methods, or
    // the sale would carry a payment the outlet does not list.
    if (!out.provider_mode || pos::find_payment_method(payment_methods(out), *out.provider_mode) == nullptr) {
      return std::unexpected(
          validation("This outlet cannot complete service provider orders yet: ERPNext needs its Service Provider "
                     "mode of payment"));
    }
  }
  // Earlier shares live in the stored bill, so without one there is nothing this payment could
  // conflict with.
  if (context.stored_bill) {
    TRY(check_provider_or_paid(context.stored_bill->payments, out.provider_mode, input.complete_for_provider));
    TRY_ASSIGN(out.earlier_house_account, equal_split_house_account(context.stored_bill->payments));
  }
  if (input.credit) {
    // Has to wait until the stored bill has been looked at, as the check compares the customer
    // with the earlier shares. The profile was set under the same input.credit test, so it holds a
    // value here.
    TRY_ASSIGN(out.credit, check_credit_tender(service.app(), *out.credit_profile, *input.credit, money_places(out),
                                               out.earlier_house_account));
  }
  // A House Account tender in this same request was refused by check_house_account_order already;
  // this catches one that came with an earlier share.
  if (input.complete_for_provider && out.earlier_house_account) {
    return std::unexpected(
        validation("An order is completed for its provider or paid, not both: finish it the way its first part went"));
  }

  const std::optional<pos::Decimal> on_account =
      out.credit ? std::optional<pos::Decimal>(out.credit->amount) : std::nullopt;
  TRY_ASSIGN(out.payments,
             check_settle_payments(input.payments, payment_methods(out), out.provider_mode, input.complete_for_provider,
                                   out.amount_due, on_account, money_places(out)));
  // Tendered cash is dropped for an order completed for its provider, so no change is worked out
  // from it.
  TRY_ASSIGN(out.change, cash_change(input.complete_for_provider ? std::nullopt : input.tendered,
                                     out.payments.cash_total, money_places(out)));
  // Left until amount, customer and payments have passed, so a mistake in them is refused without
  // first waiting up to three seconds for the server.
  if (out.credit) {
    // The timer can live on the stack because only this waiting side uses it.
    SteadyRefreshTimer timer;
    // A shared pointer, because the asking thread keeps a reference of its own and may still be
    // running after this call has returned.
    const std::shared_ptr<CreditStatusSeam> status = std::make_shared<CoreCreditStatus>(service.shared_app());
    TRY(refresh_at_pay_time(status, timer, *out.credit_profile, out.credit->customer));
  }
  out.hook = settle_hook(service.app());
  if (out.hook == nullptr) return std::unexpected(RestaurantError(ErrorCode::internal, "The till has no settle hook"));
  out.session = std::dynamic_pointer_cast<pos::Session>(service.app().config().session);
  if (!out.session) return std::unexpected(RestaurantError(ErrorCode::internal, "The till has no cashier session"));
  return out;
}

// Shared lines of an item or seat split are split on the order first, so
// the invoice names shares the order has.
Result<void> split_shared_lines(const RestaurantService& service, const CheckedSettlement& checked) {
  const SplitRequest& split = checked.bill.context().request.split;
  const ShareMap* shares = nullptr;
  // The variant holds one kind of split at a time, so at most one of these two tests sets
  // `shares`.
  if (const auto* item = std::get_if<SplitItem>(&split)) shares = &item->shares;
  if (const auto* seat = std::get_if<SplitSeat>(&split)) shares = &seat->shares;
  // Any other kind of split has no shares per line, and the order is left as it is.
  if (shares == nullptr) return {};
  std::vector<pos::JsonValue> ops = split_line_ops(*shares, order_of(checked));
  // Without operations no event is submitted, so the order does not get an empty update.
  if (ops.empty()) return {};
  pos::JsonValue payload = pos::JsonValue::object();
  payload.set("local_id", order_of(checked).local_id);
  pos::JsonValue list = pos::JsonValue::array();
  for (pos::JsonValue& op : ops) list.push_back(std::move(op));
  payload.set("ops", std::move(list));
  // A failure here ends the settlement while neither a share nor an invoice has been recorded.
  TRY(service.submit_order_event(OrderEventCall{.operation = "update", .payload = std::move(payload), .proof = {}},
                                 checked.acting_user));
  return {};
}

// After the share or the sale is recorded: the order as it is now, else as
// the bill found it; either way the interface hears of it.
OrderRecord shown_order(const RestaurantService& service, const BillContext& context, Result<OrderRecord> reloaded) {
  const std::string& local_id = context.order.state.local_id;
  if (reloaded) {
    // Announced before the return, because the move on the next line empties the record.
    service.announce_orders_changed(std::span(&*reloaded, 1));
    return std::move(*reloaded);
  }
  pos::log_warn(fmt::format("settled order {} not reloaded: {}", local_id, reloaded.error().message));
  auto as_billed = order_record_from_state(context.order.state, context.order.erp_name, context.order.modified,
                                           context.env.money_precision);
  if (as_billed) return std::move(*as_billed);
  // The bill was priced from this state, so this cannot fail; the sale
  // stands all the same, and the interface reloads the order on its event.
  pos::log_warn(fmt::format("settled order {} not shown: {}", local_id, as_billed.error().message));
  OrderRecord bare;
  // An order that has no ERPNext name is shown under its local id.
  bare.name = context.order.erp_name.value_or(local_id);
  bare.local_id = local_id;
  bare.status = context.order.state.status;
  return bare;
}

OrderRecord reloaded_order(const RestaurantService& service, const BillContext& context) {
  const std::string& local_id = context.order.state.local_id;
  return shown_order(
      service, context,
      job_result(service.app().db_task([&](pos::Connection& db) { return load_order_state_record(db, local_id); })));
}

// What the steps after a recorded sale read, in the sale's job once it is
// committed: the order as it is now (as the settle hook saved it, else read
// back), the print options and, when the drawer opens without a receipt, the
// bill printer (the outlet's printers taken from the bill's environment).
struct AfterSale {
  Result<OrderRecord> order;
  Result<PrintOptions> options;
  // Three cases are kept apart: an empty outer optional means no lookup was needed, an error means
  // the lookup failed, and a result holding none means this device has no bill printer.
  std::optional<Result<std::optional<PrinterConfig>>> drawer_printer;
};

// A read's own failure stays that read's.
AfterSale read_after_sale(pos::Connection& db, const OutletEnv& env, const std::string& order_local_id,
                          std::optional<OrderRecord> settled, bool print_receipt, bool cash) {
  SharedRead reading(db);
  AfterSale out{
      .order = settled ? Result<OrderRecord>(std::move(*settled)) : load_order_state_record(db, order_local_id),
      .options = PrintOptions::load(db),
      .drawer_printer = std::nullopt};
  // Unread options count as the default receipt mode. record_invoice falls back to the same
  // defaults, so both places decide alike whether a receipt will be printed.
  const PrintMode receipt_mode = out.options ? out.options->receiptMode : PrintOptions{}.receiptMode;
  // The exact counterpart of the drawer branch in record_invoice, which dereferences
  // drawer_printer without a test. If one condition changes, the other has to change with it: cash
  // with no receipt must always find the printer filled in here.
  if (!(print_receipt && receipt_mode != PrintMode::never) && cash) {
    out.drawer_printer = find_receipt_printer(db, env.printers);
  }
  // Comes after the last read, since all of them run under the same SharedRead.
  reading.finish();
  return out;
}

// The drawer printer gets the error too instead of staying empty, so the drawer branch in
// record_invoice can still dereference it.
AfterSale unread_after_sale(const RestaurantError& failed) {
  return {
      .order = std::unexpected(failed), .options = std::unexpected(failed), .drawer_printer = std::unexpected(failed)};
}

// Keeps an equal share while other shares are open. No sale is saved, so the result has an empty
// invoice id and receipt number, no receipt, and settled as false.
Result<SettleResult> record_share(const RestaurantService& service, const SettleInput& input,
                                  const CheckedSettlement& checked, const pos::JsonValue& request) {
  std::optional<HouseAccountShare> house_account;
  if (checked.credit) house_account = HouseAccountShare{checked.credit->customer.local_id, checked.credit->amount};
  // The only failure this function returns. Once the share is in the till's database, trouble with
  // the hub or with reading the order back must not refuse a payment that was taken.
  TRY(record_equal_share(service.app().database(), order_of(checked).local_id, input.part_id, request,
                         checked.payments.payments, house_account, checked.amount_due, service.clock().now()));
  if (auto kept = service.reserve_bill_part(input.request, input.part_id, true); !kept) {
    pos::log_warn(fmt::format("equal split not kept on the outlet hub: {}", kept.error().message));
  }
  // A share prints no receipt that could open the drawer along the way, so cash opens it directly.
  if (is_above_zero(checked.payments.cash_total)) open_drawer_on_bill_printer(service);
  return SettleResult{.invoice_local_id = "",
                      .receipt_no = "",
                      .change = checked.change,
                      .settled = false,
                      .order = reloaded_order(service, checked.bill.context()),
                      .receipt = std::nullopt};
}

// The extension members of a bill taken from this till's own copy.
Result<void> mark_billed_offline(const RestaurantService& service, const std::string& order_local_id,
                                 pos::JsonValue& extension) {
  TRY_ASSIGN(const pos::CoreContext context, from_core(service.app().load_context()));
  extension.set("billed_offline", true);
  // Left out when there is no hub link or no contact was ever noted, so a missing copy_as_of means
  // that the age of the copy is not known.
  if (const auto& link = context.hub_status.link; link && link->last_contact_at) {
    extension.set("copy_as_of", *link->last_contact_at);
  }
  pos::log_info("bill taken from this till's copy of the order: the outlet hub is not reachable",
                {{"order", order_local_id}});
  return {};
}

Result<SettleResult> record_invoice(const RestaurantService& service, const SettleInput& input,
                                    const CheckedSettlement& checked, bool billed_offline, std::size_t unpaid_before,
                                    pos::JsonValue request) {
  const BillContext& context = checked.bill.context();
  const OrderState& order = context.order.state;
  const bool equal = std::holds_alternative<SplitEqual>(context.request.split);
  // The split and its parts' charges and carts as the amount due was priced.
  const PricedBill& priced = *checked.bill.priced;
  const std::vector<BillPart>& parts = priced.split.parts;
  auto part = parts.end();
  // An equal split is invoiced once, with its last share, so the first priced part is used
  // whatever id is being paid. Of three shares of 100.00, the first two go through record_share
  // and the third comes here with their payments added.
  if (equal) part = parts.begin();
  if (!equal) part = std::ranges::find(parts, input.part_id, &BillPart::id);
  // Also covers an equal split with no parts at all, where begin() is already end().
  if (part == parts.end()) return std::unexpected(part_not_found(input.part_id));
  // The split's parts and their pricing run in step, so the position in one list picks the entry
  // in the other.
  const PartPricing& pricing = priced.parts.at(static_cast<std::size_t>(part - parts.begin()));
  const PartCharges& charges = pricing.charges;

  std::vector<SettlePayment> payments;
  if (context.stored_bill) {
    TRY_ASSIGN(payments, earlier_share_payments(context.stored_bill->payments));
  }
  // Earlier shares got no invoice of their own, so their payments go on this one, ahead of those
  // just made.
  payments.insert(payments.end(), checked.payments.payments.begin(), checked.payments.payments.end());
  const pos::Decimal change = pos::Decimal::parse(checked.change).value_or(pos::Decimal{});
  TRY_ASSIGN(payments, merge_invoice_payments(payments, change, payment_methods(checked)));

  TRY_ASSIGN(const std::optional<HouseAccountShare> house_account,
             invoice_house_account(checked.credit, checked.earlier_house_account));
  std::optional<pos::JsonValue> credit;
  if (house_account) {
    // Used within this call alone, so the service's clock needs no owner here.
    CoreCreditActivity activity(std::shared_ptr<const pos::Clock>(std::shared_ptr<void>(), &service.clock()));
    if (auto print = credit_print_for_invoice(service.app(), activity, *house_account, checked.credit_profile)) {
      credit = credit_print_json(*print);
    }
  }

  TRY_ASSIGN(PendingSettlement pending, pending_settlement(SettledPart{.order = order,
                                                                       .part_id = input.part_id,
                                                                       .part = *part,
                                                                       .stored = context.stored_bill,
                                                                       .equal_split = equal,
                                                                       .from_own_copy = billed_offline,
                                                                       .service_row = charges.service_row(),
                                                                       .credit = std::move(credit),
                                                                       .request = std::move(request),
                                                                       .amount = checked.amount_due,
                                                                       .unpaid_parts_before = unpaid_before}));
  // An error is still a plain refusal here, as the sale has not been saved yet. The extension must
  // be complete before `pending` moves into the save.
  if (billed_offline) TRY(mark_billed_offline(service, order.local_id, pending.extension));
  if (const auto hold_override = service.hold_override_for_this_till(order.local_id)) {
    pending.extension.set("hold_override", hold_override_detail(*hold_override));
  }
  if (input.complete_for_provider) pending.extension.set("service_provider", order.source_platform.value_or(""));

  const std::uint32_t places = money_places(checked);
  pos::SaleToSave sale;
  sale.input.cart = pricing.cart.cart;
  for (const SettlePayment& payment : payments) {
    // Amounts go to the core as text at the currency's fixed places: 12.5 with two places is sent
    // as 12.50.
    sale.input.payments.push_back({.mode_of_payment = payment.mode_of_payment,
                                   .amount = payment.amount.to_fixed_string(places),
                                   .terminal_payment_id = std::nullopt,
                                   .reference = payment.reference});
  }
  // The invoice is made out to the account's customer, also when only earlier shares went on
  // account and this payment did not. Without a House Account the sale's customer is left unset.
  if (house_account) {
    sale.input.customer = house_account->customer_local_id;
    sale.input.on_account = house_account->amount.to_fixed_string(places);
  }
  sale.approvals = input.approvals;
  sale.event_dependency = outbox::invoice_chain_dependency;
  // Counts the cash of this payment only; cash of earlier shares opened the drawer when
  // record_share kept them.
  const bool cash = is_above_zero(checked.payments.cash_total);
  // Filled in the sale's job once it is committed; a sale that is not
  // recorded answers its error before this is read.
  AfterSale after = unread_after_sale(RestaurantError(ErrorCode::internal, "nothing was read after the sale"));
  // Nothing read there may turn the recorded sale into a failure.
  sale.after_recorded = [&](pos::Connection& db) {
    Result<AfterSale> read = from_core(pos::job_guarded([&] {
      return read_after_sale(db, context.env, order.local_id, checked.hook->take_settled_order(), input.print_receipt,
                             cash);
    }));
    after = read ? std::move(*read) : unread_after_sale(read.error());
  };

  // Gives the pending settlement to the hook and runs the save under it. Each return above this
  // line leaves without a saved invoice.
  const pos::Result<pos::SavedSale> saved = record_with_settlement(
      *checked.hook, std::move(pending), [&] { return pos::save_sale(service.app(), *checked.session, sale); });
  if (!saved) return std::unexpected(approval_or_core_error(saved.error()));

  // The sale stands from here on: nothing below answers an error.
  OrderRecord reloaded = shown_order(service, context, std::move(after.order));
  PrintOptions options;
  if (after.options) {
    options = *after.options;
  } else {
    pos::log_warn(
        fmt::format("print options not read after sale {}: {}", saved->local_id, after.options.error().message));
  }
  std::optional<PrintOutcome> receipt;
  if (input.print_receipt && options.receiptMode != PrintMode::never) {
    // The first print, so not marked as a reprint; with cash the drawer opens along with the
    // receipt.
    auto printed = print_invoice_receipt(service, saved->local_id, false, cash);
    // A receipt that could not be composed becomes a not-printed outcome with its reason, and the
    // result still reports the sale.
    receipt = printed ? *printed : PrintOutcome::not_printed(std::nullopt, printed.error().message);
  } else if (cash) {
    // The printer is moved into the lambda, so the pulse does not depend on `after`, which ends
    // with this call. The service is held by reference and has to outlive the pulse.
    service.send_drawer_pulse(
        [&service, printer = std::move(*after.drawer_printer)] { open_drawer_on_bill_printer(service, printer); });
  }
  // The unpaid count includes this part, so 1 means it was the last and the order is settled;
  // paying one of three open parts answers settled as false.
  return SettleResult{.invoice_local_id = saved->local_id,
                      .receipt_no = saved->receipt_number,
                      .change = checked.change,
                      .settled = unpaid_before <= 1,
                      .order = std::move(reloaded),
                      .receipt = std::move(receipt)};
}

}  // namespace

// No profile is at hand here, so the mode is read from the database in a job of its own.
Result<std::optional<std::string>> service_provider_mode_name(const RestaurantService& service) {
  return job_result(service.app().db_task([](pos::Connection& db) { return service_provider_payment_mode(db); }));
}

Result<SettleResult> settle_bill(const RestaurantService& service, const SettleInput& input) {
  // Held until the function returns, so a second settlement cannot pass the paid checks while this
  // one stands between its checks and its write.
  const SettlePermit permit = service.settle_lock().acquire();
  TRY_ASSIGN(const CheckedSettlement checked, check_settlement(service, input));

  // Reserved only after the checks, so a refused tender leaves no reservation behind, and before
  // the first write, so a part that cannot be reserved changes nothing.
  TRY_ASSIGN(const ReservedToSettle reserved,
             reserve_bill_part_to_settle(service, input.request, input.part_id, checked.bill.context().stored_bill));
  const BillPartReservation& reservation = reserved.reservation;
  // The reservation can bring a stored bill of its own, and a part already paid there is refused
  // even though the earlier test let it through.
  if (reserved.stored && reserved.stored->paid.contains(input.part_id)) {
    // Gives the part just reserved back. A failed release is only logged, since the answer is a
    // conflict either way.
    if (auto released = service.release_bill_part(input.request, input.part_id); !released) {
      pos::log_warn(fmt::format("bill part {} not released: {}", input.part_id, released.error().message));
    }
    return std::unexpected(conflict(fmt::format("{} is already paid", input.part_id)));
  }
  // True only on a terminal, either because its bill was not in step or because the hub could not
  // be reached for the reservation. Other device roles never mark a bill as taken offline.
  const bool billed_offline =
      service.device_role() == pos::DeviceRole::terminal && (!checked.bill.in_step || reservation.hub_unreachable);
  TRY(split_shared_lines(service, checked));

  // The parts left to pay besides this one: none, and this payment settles
  // the order. A part without lines counts as paid already.
  const BillContext& context = checked.bill.context();
  // With parts A, B and C unpaid and B being paid, the erase leaves two and the count becomes 3.
  // Adding one instead of counting this part in the list keeps the result at 1 or more even when
  // the part was not in it.
  std::vector<std::string> unpaid = unpaid_part_ids(checked.bill.figures().quote, paid_parts(context));
  std::erase(unpaid, input.part_id);
  const std::size_t unpaid_before = unpaid.size() + 1;
  pos::JsonValue request = bill_request_json(context.request);

  // Only an equal share with others still open is kept without an invoice. A part split by item or
  // seat is invoiced at once, however many others remain, and the last equal share falls through
  // to the invoice for the whole bill.
  if (checked.bill.figures().quote.equal_amounts && unpaid_before > 1) {
    return record_share(service, input, checked, request);
  }
  return record_invoice(service, input, checked, billed_offline, unpaid_before, std::move(request));
}

}  // namespace restaurant
