/*
 * Records a sale in one immediate database transaction and returns the invoice as it will be
 * shown. record_sale drives the other functions: it settles the shift and customer, prices the
 * cart, takes loyalty points and credit off the total, and allocates payments to the rest. It then
 * writes the invoice, claims terminal payments, queues the outbox event and adds audit entries.
 * One ApprovalContext passes through pricing and the credit check and gathers the approvals they
 * use. A failing step returns its error before the commit, which comes after the answer has been
 * built.
 */
#include "pos-core/src/service/sale_record.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app/handlers/sales_document_handler.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/records/staff/sale_helpers.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/repo/credit/facility.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sales/invoice_reader.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/src/service/batches.hpp"
#include "pos-core/src/service/invoice_payload.hpp"
#include "pos-core/src/service/invoice_taxes.hpp"
#include "pos-core/src/service/invoice_view_load.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "pos-core/src/service/tax_rows.hpp"
#include "pos-core/src/session/approval_subjects.hpp"
#include "pos-core/src/session/guarded_documents.hpp"

namespace pos {

namespace {

constexpr std::string_view kSaleEntity = "Sales Invoice";
// Upper bound on one redemption, checked before the points are multiplied by their value.
constexpr std::int64_t kMaxLoyaltyPoints = 100'000'000;
// A loyalty snapshot older than this may no longer hold the points.
constexpr std::chrono::seconds kLoyaltySnapshotAge{600};
// Bytes and characters are the same here, since valid_app_name accepts nothing but ASCII.
constexpr std::size_t kMaxAppNameBytes = 140;

CoreError invalid(std::string message) { return CoreError::validation(std::move(message)); }

// The POS profile's walk-in customer, trimmed; none when it names none.
std::optional<std::string> default_customer(const Bootstrap& bootstrap) {
  const auto& named = bootstrap.profile.customer;
  if (!named || is_blank(*named)) return std::nullopt;
  return std::string(trim(*named));
}

// The local id a customer text names; none for the walk-in customer.
std::optional<std::string_view> chosen_customer(const std::optional<std::string>& customer) {
  if (!customer || is_blank(*customer)) return std::nullopt;
  return trim(*customer);
}

// Tells an unknown customer (not found) from a disabled one (validation error). Both the customer
// of the sale and the on-account buyer go through it.
Result<CustomerRow> enabled_customer(Connection& connection, std::string_view local_id) {
  TRY_ASSIGN(std::optional<CustomerRow> row, customer_by_local_id(connection, local_id));
  if (!row) return std::unexpected(CoreError::not_found("Customer not found"));
  if (row->disabled) return std::unexpected(invalid("Customer is disabled"));
  return std::move(*row);
}

// The customer's unfinished outbox event a sale for it waits for: its own
// record's while the back office does not know it, else its House Account's.
Result<std::optional<std::string>> customer_wait_event(Connection& connection, const CustomerRow& customer) {
  std::optional<LatestOutboxEvent> event;
  // The two branches look under different aggregates: the customer document by local id, or the
  // facility prefix joined to the back-office name. The second needs erp_name, which is why the
  // test comes first.
  if (!customer.erp_name) {
    TRY_ASSIGN(event, latest_outbox_event_state(connection, kCustomerDocType, customer.local_id));
  } else {
    TRY_ASSIGN(event, latest_outbox_event_state(connection, kFacilityAggregateType,
                                                std::string(kFacilityAggregatePrefix) + *customer.erp_name));
  }
  // Any state other than done counts as unfinished, so a failed event is still returned as one to
  // wait for. With no event there is nothing to wait for.
  if (!event || event->state == OutboxState::done) return std::nullopt;
  return std::move(event->event_id);
}

// Accepts lowercase ASCII letters, digits and underscores: "gift_cards2" passes, while
// "Gift-Cards" and an empty name do not.
bool valid_app_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxAppNameBytes &&
         std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// The priced lines as the invoice rows are made from them; a line's parent is
// found by its number in the cart.
std::vector<SaleLine> sale_lines(const PricedCart& priced) {
  std::vector<SaleLine> out;
  out.reserve(priced.lines.size());
  for (const PricedLine& line : priced.lines) {
    SaleLine sale{.item_code = line.item.item_code,
                  .item_name = line.item.item_name,
                  .item_name_ar = line.item.item_name_ar,
                  .tax_code = line.item.tax_code,
                  .qty = line.qty,
                  .uom = line.uom,
                  .conversion_factor = line.conversion_factor,
                  .price_list_rate = line.price_list_rate,
                  .discount_percentage = line.discount_percentage,
                  .bill_discount = line.bill_discount_shown,
                  .item_tax_template = line.item.item_tax_template,
                  .pricing_rules = line.pricing_rules,
                  .is_free_item = line.is_free_item,
                  .notes = line.notes};
    if (line.parent_line_no) {
      const auto parent = std::ranges::find(priced.lines, *line.parent_line_no, &PricedLine::line_no);
      if (parent != priced.lines.end()) {
        sale.parent_position = static_cast<std::size_t>(parent - priced.lines.begin()) + 1;
      }
    }
    for (const BatchShare& share : line.batches) sale.batches.push_back(batch_allocation(share));
    out.push_back(std::move(sale));
  }
  return out;
}

// Reduces the used approvals to action and approver, lets credit_approvers choose the names, and
// returns them as a JSON array, empty when there are none.
JsonValue approvers_json(std::span<const Approval> used) {
  std::vector<UsedApproval> approvals;
  approvals.reserve(used.size());
  for (const Approval& approval : used) approvals.push_back({approval.action, approval.approver});
  JsonValue out = JsonValue::array();
  for (std::string& approver : credit_approvers(approvals)) out.push_back(std::move(approver));
  return out;
}

}  // namespace

// Finds the shift the sale is booked on, following the caller's rule. any_shift takes the open
// shift whoever opened it, own_shift also wants it to belong to the acting user, and
// open_shift_if_none starts one when none is open.
Result<ShiftRow> check_sale_shift(Connection& connection, std::string_view acting_user, ShiftRule rule,
                                  const DeviceProfile& device, const Bootstrap& bootstrap, Instant now) {
  switch (rule) {
    case ShiftRule::any_shift: return require_open_shift(connection);
    case ShiftRule::own_shift: {
      TRY_ASSIGN(ShiftRow shift, require_open_shift(connection));
      if (shift.cashier == acting_user) return shift;
      TRY_ASSIGN(const std::optional<Cashier> cashier, cashier_by_user(connection, shift.cashier));
      // The message shows the full name of the cashier when it is known and not blank, else the
      // user id stored on the shift.
      const std::string& name = cashier && !is_blank(cashier->full_name) ? cashier->full_name : shift.cashier;
      return std::unexpected(
          invalid(fmt::format("Shift {} is open for {} — close it or switch back", shift.shift_number, name)));
    }
    case ShiftRule::open_shift_if_none: {
      TRY_ASSIGN(std::optional<ShiftRow> open, current_open_shift(connection));
      // An open shift is used even when it belongs to another user; this rule does not compare
      // cashiers.
      if (open) return std::move(*open);
      if (acting_user.empty()) return std::unexpected(invalid("This till has no signed-in user"));
      // The new shift starts with a zero amount. In record_sale it is written in the sale's
      // transaction, so a sale that fails later leaves no shift behind.
      return insert_shift(connection, device, bootstrap, acting_user, Decimal{}, true, now);
    }
  }
  // Reached for a rule value outside the cases above, which is then treated like any_shift.
  return require_open_shift(connection);
}

// Gives the customer details the invoice, payload and outbox event are filled from. A chosen
// customer must exist and be enabled; without one, the profile's walk-in customer is used, and the
// sale is refused if the profile names none.
Result<SaleCustomer> resolve_sale_customer(Connection& connection, const Bootstrap& bootstrap,
                                           const std::optional<std::string>& customer) {
  if (const auto local_id = chosen_customer(customer)) {
    TRY_ASSIGN(CustomerRow row, enabled_customer(connection, *local_id));
    TRY_ASSIGN(std::optional<std::string> wait_for, customer_wait_event(connection, row));
    // erp_name and local_id are copied rather than moved because local_only_id is worked out from
    // both. local_only_id is filled just for a customer without a back-office name.
    SaleCustomer out{.customer_name = std::move(row.customer_name),
                     .erp_name = row.erp_name,
                     .local_id = row.local_id,
                     .local_only_id = row.erp_name ? std::nullopt : std::optional<std::string>(row.local_id),
                     .tax_id = std::move(row.tax_id),
                     .wait_for_event = std::move(wait_for),
                     .server_modified = std::move(row.modified_server)};
    return out;
  }
  const std::optional<std::string> walk_in = default_customer(bootstrap);
  if (!walk_in) return std::unexpected(invalid("POS Profile has no default customer; select a customer"));
  TRY_ASSIGN(std::optional<CustomerRow> row, customer_by_erp_name(connection, *walk_in));
  // A walk-in customer without a local record does not stop the sale: the name from the profile
  // serves as both display name and back-office name. Neither walk-in result carries a local_id,
  // and redeem_loyalty refuses a customer without one.
  if (!row) return SaleCustomer{.customer_name = *walk_in, .erp_name = *walk_in};
  return SaleCustomer{.customer_name = std::move(row->customer_name),
                      .erp_name = std::move(row->erp_name),
                      .tax_id = std::move(row->tax_id)};
}

// Gives the customer name and group that pricing rules are matched against. It does not test
// whether the customer is disabled; in record_sale, resolve_sale_customer has done so just before.
Result<std::optional<SaleParty>> pricing_customer(Connection& connection, const Bootstrap& bootstrap,
                                                  const std::optional<std::string>& customer) {
  if (const auto local_id = chosen_customer(customer)) {
    TRY_ASSIGN(const std::optional<CustomerRow> row, customer_by_local_id(connection, *local_id));
    if (!row) return std::unexpected(CoreError::not_found("Customer not found"));
    // Rules name customers by their back-office name: one not known there yet
    // matches no customer or group rule.
    if (!row->erp_name) return std::nullopt;
    TRY_ASSIGN(std::optional<std::string> group, customer_group_of(connection, row->local_id));
    return SaleParty{.customer = row->erp_name, .customer_group = std::move(group)};
  }
  std::optional<std::string> walk_in = default_customer(bootstrap);
  if (!walk_in) return std::nullopt;
  TRY_ASSIGN(const std::optional<CustomerRow> row, customer_by_erp_name(connection, *walk_in));
  std::optional<std::string> group;
  if (row) {
    TRY_ASSIGN(group, customer_group_of(connection, row->local_id));
  }
  // Without a local record the group stays empty, but rules that name the walk-in customer can
  // still match.
  return SaleParty{.customer = std::move(walk_in), .customer_group = std::move(group)};
}

// Copies the supplied approvals into a fresh context with the outlet's policy. Pass the same
// context to every step of a sale, since the list of used approvals is read from it at the end.
ApprovalContext build_approval_context(const Bootstrap& bootstrap, std::span<const Approval> approvals) {
  ApprovalContext context;
  context.policy = approval_policy_from(&bootstrap);
  context.supplied.assign(approvals.begin(), approvals.end());
  return context;
}

std::vector<Approval> approvals_used(const ApprovalContext& context) { return context.used; }

Result<RedeemedLoyalty> redeem_loyalty(const LoyaltyRedemption& redemption,
                                       const std::optional<LoyaltySnapshot>& snapshot, const SaleCustomer& customer,
                                       const Bootstrap& bootstrap, const Decimal& bill_total, Instant now) {
  if (redemption.points < 1 || redemption.points > kMaxLoyaltyPoints) {
    return std::unexpected(invalid("Loyalty points must be a whole number above zero"));
  }
  if (!customer.local_id || !customer.erp_name) {
    return std::unexpected(invalid("Loyalty points can only be redeemed for a customer known to the server"));
  }
  // Both names are compared as optionals. erp_name is known to be filled by now, so an outlet
  // without a default customer cannot match by two empty values.
  if (customer.erp_name == default_customer(bootstrap)) {
    return std::unexpected(invalid("Loyalty points cannot be used for the walk-in customer"));
  }
  // The snapshot must belong to this customer under both the local and the back-office name. Its
  // age is cut to whole seconds: 600 still passes, 601 does not.
  if (!snapshot || snapshot->local_id_key != *customer.local_id || snapshot->erp_name_key != *customer.erp_name ||
      std::chrono::duration_cast<std::chrono::seconds>(now - snapshot->fetched_at) > kLoyaltySnapshotAge) {
    return std::unexpected(invalid("Check the customer's loyalty points again before redeeming"));
  }
  if (!snapshot->loyalty_program || is_blank(*snapshot->loyalty_program)) {
    return std::unexpected(invalid("This customer has no loyalty program"));
  }
  if (snapshot->points_available < redemption.points) {
    return std::unexpected(invalid(fmt::format("Only {} points are available", snapshot->points_available)));
  }
  const CurrencyRules rules = currency_rules(bootstrap);
  const std::uint32_t precision = rules.precision;
  TRY_ASSIGN(const Decimal value, amount_in_range(Decimal::from_int(redemption.points).mul(snapshot->value_per_point)));
  // Rounded to the currency's precision before it is compared, because the typed amount is parsed
  // at that precision too.
  const Decimal worth = value.round_dp(precision);
  TRY_ASSIGN(const Decimal given, parse_amount_text(redemption.amount, "Loyalty amount", precision));
  if (given != worth) {
    return std::unexpected(invalid(fmt::format("{} points are worth {}, not {}", redemption.points,
                                               format_amount(worth, rules), format_amount(given, rules))));
  }
  // Small redemptions can round to nothing: 3 points at 0.001 make 0.003, which is 0.00 with two
  // decimals.
  if (worth.is_zero()) return std::unexpected(invalid("Too few points to redeem"));
  if (worth > snapshot->max_redeemable) {
    return std::unexpected(
        invalid(fmt::format("At most {} can be redeemed", format_amount(snapshot->max_redeemable, rules))));
  }
  if (worth > bill_total) return std::unexpected(invalid("Loyalty amount is more than the bill total"));
  return RedeemedLoyalty{.points = redemption.points, .amount = worth};
}

// Decides whether part of a sale may go on the customer's account and uses up the approvals this
// takes. The cheap checks on switch, customer and amount come before the credit position is read.
// The context is changed through its reference, so the approvals used here show up in the caller's
// list.
Result<OnAccountOutcome> check_on_account(Connection& connection, const Bootstrap& bootstrap,
                                          const std::optional<std::string>& customer, const Decimal& amount,
                                          const Decimal& amount_due, Instant now, ApprovalContext& context) {
  if (!house_account_enabled(bootstrap)) {
    return std::unexpected(invalid("Selling on account is not switched on for this outlet"));
  }
  const auto local_id = chosen_customer(customer);
  if (!local_id) return std::unexpected(invalid("Choose the customer who buys on account"));
  TRY_ASSIGN(const CustomerRow row, enabled_customer(connection, *local_id));
  // The first test matters: a customer without a back-office name and an outlet without a default
  // customer would otherwise compare as two empty optionals, which are equal, and be taken for the
  // walk-in customer.
  if (row.erp_name && row.erp_name == default_customer(bootstrap)) {
    return std::unexpected(invalid("A sale on account needs a named customer, not the walk-in customer"));
  }
  if (amount > amount_due) return std::unexpected(invalid("The amount on account is more than is due"));

  const std::uint32_t precision = held_currency_precision(bootstrap.profile.currency_precision);
  TRY_ASSIGN(const CreditPosition position,
             credit_position(connection, CustomerKey{.local_id = row.local_id, .erp_name = row.erp_name}, precision,
                             now, std::nullopt));
  // The approval check works in whole minor units: 12.50 with two decimals becomes 1250.
  TRY_ASSIGN(const std::int64_t amount_minor, to_minor_units(amount, precision));
  const std::string subject = credit_approval_subject(position.customer_key, amount);
  const ApprovalDecision needed{.verdict = ApprovalVerdict::needs_approval, .message = {}};
  // The position can call for several approvals at once. They share one subject, built from the
  // customer key and the amount, and the first that cannot be used ends the check with its error.
  for (const ApprovalAction action : on_account_approvals_needed(position, amount_minor, context)) {
    TRY(use_approval(context, needed, action, subject));
  }
  // record_sale calls this before it inserts the invoice, so available_before leaves the present
  // sale out.
  return OnAccountOutcome{.customer = position.customer_key,
                          .limit = position.limit,
                          .available_before = position.available,
                          .as_of = position.as_of,
                          .balance_unknown = position.balance_unknown};
}

// Joins the till's prefix and its counter, padded to six digits: prefix "A-" and counter 42 give
// "A-000042". Larger counters are not cut, so 1234567 keeps its seven digits. Without a prefix the
// number is digits alone.
Result<std::string> next_offline_number(Connection& connection, const DeviceProfile& device) {
  TRY_ASSIGN(const std::int64_t counter, next_local_counter(connection, "invoice_seq"));
  return fmt::format("{}{:06}", device.offline_prefix.value_or(""), counter);
}

// Collects extension data by app name, first from the request, then from the extenders. The
// invoice must already have its offline number, totals and items, since the draft shown to
// extenders is copied from them.
Result<std::map<std::string, JsonValue, std::less<>>> invoice_extensions(
    Connection& connection, std::span<const std::shared_ptr<const InvoiceExtender>> extenders,
    const std::map<std::string, JsonValue, std::less<>>& extension_data, const NewSalesInvoice& invoice) {
  std::map<std::string, JsonValue, std::less<>> out;
  for (const auto& [app, value] : extension_data) {
    if (!valid_app_name(app)) return std::unexpected(invalid(fmt::format("Invalid extension app name \"{}\"", app)));
    // Null entries are dropped, so an extender of the same name may still supply the data.
    if (!value.is_null()) out.emplace(app, value);
  }
  if (extenders.empty()) return out;

  // Extenders see this small copy and not the invoice itself, so they cannot alter it and get no
  // prices or payments.
  SalesInvoiceDraft draft{.local_id = invoice.local_id,
                          .offline_number = invoice.offline_number,
                          .is_return = invoice.is_return,
                          .rounded_total = invoice.rounded_total,
                          .rows = {}};
  draft.rows.reserve(invoice.items.size());
  for (const NewInvoiceItem& item : invoice.items) {
    draft.rows.push_back({.line_no = item.line_no,
                          .item_code = item.item_code,
                          .notes = item.notes,
                          .parent_line_no = item.parent_line_no});
  }
  for (const auto& extender : extenders) {
    TRY_ASSIGN(std::optional<JsonValue> value, extender->invoice_extension(connection, draft));
    if (!value || value->is_null()) continue;
    const std::string_view app = extender->name();
    // Catches a clash with the request's data as well as two extenders that share a name.
    if (out.contains(app)) return std::unexpected(invalid(fmt::format("Invoice data of {} is given twice", app)));
    out.emplace(std::string(app), std::move(*value));
  }
  return out;
}

// Builds a line such as number, "Sale" or "Return", and the rounded total, for people reading the
// outbox.
std::string sale_event_label(const NewSalesInvoice& invoice, const CurrencyRules& rules) {
  return fmt::format("{} · {} · {}", invoice.offline_number, invoice.is_return ? "Return" : "Sale",
                     format_amount(invoice.rounded_total, rules));
}

Result<std::string> queue_invoice_event(Connection& connection, const DeviceProfile& device, const Bootstrap& bootstrap,
                                        const NewSalesInvoice& invoice, std::string_view payload_json,
                                        const std::optional<std::string>& depends_on, Instant now) {
  // Uses the currency and precision held on the invoice, so the label matches the document and not
  // the profile's current setting.
  const CurrencyRules rules =
      currency_rules_for(bootstrap, invoice.currency, static_cast<std::uint32_t>(invoice.currency_precision));
  // The event's own payload stays empty because the finished JSON text is handed over separately.
  const NewOutboxEvent event{.label = sale_event_label(invoice, rules),
                             .depends_on_event_id = depends_on,
                             .aggregate_type = std::string(kSalesInvoiceDocType),
                             .operation = "submit",
                             .aggregate_local_id = invoice.local_id,
                             .payload = {}};
  TRY_ASSIGN(std::string event_id, insert_outbox_event_json(connection, event, payload_json, now));
  // Comes after the insert because the hub copy is tied to the new event's id. If it fails, the
  // error goes up and record_sale does not commit.
  TRY(sale_hub_copy(connection, device, event_id, invoice.customer_name, payload_json, now));
  return event_id;
}

// Carries out the whole sale. The amounts narrow step by step: with a rounded total of 100.00,
// loyalty worth 10.00 and 30.00 on account, payable is 90.00 and amount_due is 60.00, which the
// payment rows then have to cover.
Result<RecordedSale> record_sale(Connection& connection, const Clock& clock, const SaleRequest& request) {
  const SaleInput& input = request.input;
  return sqlite_guarded([&]() -> Result<RecordedSale> {
    // The till and its profile are read in the sale's own transaction.
    Transaction transaction(connection, TransactionKind::immediate);
    TRY_ASSIGN(const DeviceProfile device, require_registered_device(connection));
    // This one user is used for the shift check, the cashier on the invoice and the audit entries.
    const std::string acting_user = document_owner(device, request.acting_user);
    TRY_ASSIGN(const std::shared_ptr<const Bootstrap> profile, load_required_profile(connection));
    const Bootstrap& bootstrap = *profile;
    const std::uint32_t precision = held_currency_precision(bootstrap.profile.currency_precision);
    TRY_ASSIGN(std::optional<std::string> remarks,
               clean_text(input.remarks ? std::optional<std::string_view>(*input.remarks) : std::nullopt,
                          kMaxRemarksChars, "Remarks"));
    if (input.payments.size() > kMaxSalePayments) return std::unexpected(invalid("Too many payment rows"));
    // The clock is read once, so shift, posting date, loyalty age, credit position, outbox event
    // and audit entries agree on the time.
    const Instant now = clock.now();
    // The posting date follows the site's time zone: 22:30 UTC on 31 March is already 1 April at a
    // site three hours ahead.
    const std::chrono::local_seconds local = local_wall_time(bootstrap.site_timezone, now);
    const std::string posting_date = wall_date_text(local);

    TRY_ASSIGN(const ShiftRow shift,
               check_sale_shift(connection, acting_user, request.shift_rule, device, bootstrap, now));
    TRY_ASSIGN(SaleCustomer customer, resolve_sale_customer(connection, bootstrap, input.customer));
    TRY_ASSIGN(const std::optional<SaleParty> party, pricing_customer(connection, bootstrap, input.customer));
    ApprovalContext approvals = build_approval_context(bootstrap, request.approvals);

    // A customer that pricing_customer cannot name is priced as an empty party. Pricing receives
    // the approval context too, so approvals may be used here before the credit check.
    TRY_ASSIGN(PricedCart priced, kept_or_priced_cart(connection, bootstrap, input.cart, posting_date,
                                                      party.value_or(SaleParty{}), approvals));
    // Pricing can succeed as a call and still report a problem in the cart, so this is tested
    // apart from the call's own error.
    if (priced.first_error) return std::unexpected(invalid(std::move(*priced.first_error)));
    if (priced.lines.empty()) return std::unexpected(invalid("Cart is empty"));
    const InvoiceTaxes& taxes = priced.taxes;

    std::optional<RedeemedLoyalty> loyalty;
    if (input.loyalty) {
      TRY_ASSIGN(loyalty, redeem_loyalty(*input.loyalty, request.loyalty_snapshot, customer, bootstrap,
                                         taxes.rounded_total, now));
    }

    TRY_ASSIGN(const Decimal payable, amount_in_range(taxes.rounded_total.sub(loyalty ? loyalty->amount : Decimal{})));
    Decimal on_account;
    std::optional<OnAccountOutcome> credit;
    if (input.on_account && !is_blank(*input.on_account)) {
      TRY_ASSIGN(on_account, parse_amount_text(*input.on_account, "On account", precision));
      // A zero may carry a minus sign, so "-0" is let through and treated as zero.
      if (on_account.is_negative() && !on_account.is_zero()) {
        return std::unexpected(invalid("On account: the amount must not be negative"));
      }
      // A zero amount skips the credit check, so it needs no named customer. credit then stays
      // empty and no on-account audit entry is written.
      if (!on_account.is_zero()) {
        TRY_ASSIGN(credit,
                   check_on_account(connection, bootstrap, input.customer, on_account, payable, now, approvals));
      }
    }
    TRY_ASSIGN(const Decimal amount_due, amount_in_range(payable.sub(on_account)));

    // Shared by all rows of the sale: payment_row sees from it whether an earlier row already
    // named a terminal payment.
    SalePaymentNotes notes;
    std::vector<PaymentEntry> entries;
    entries.reserve(input.payments.size());
    for (const PaymentInput& payment : input.payments) {
      TRY_ASSIGN(PaymentRow row, payment_row(connection, payment, bootstrap, precision, notes));
      entries.push_back(
          {.mode_of_payment = std::move(row.mode_of_payment), .amount = row.amount, .is_cash = row.is_cash});
    }
    TRY_ASSIGN(const PaymentPlan plan, allocate_payments(amount_due, entries, currency_rules(bootstrap)));
    // Has to follow the allocation, as the applied amounts are not known before.
    TRY(check_terminal_amounts(plan, notes));

    // invoice_head supplies what is not set below, such as the currency and the totals.
    NewSalesInvoice invoice = invoice_head(bootstrap, precision, taxes, local, now);
    invoice.customer = customer.erp_name;
    invoice.customer_local_id = customer.local_id;
    invoice.customer_name = customer.customer_name;
    invoice.customer_tax_id = customer.tax_id;
    invoice.taxes_and_charges = priced.tax_template.name;
    // What is left after loyalty and credit, not the money handed over; the change is stored
    // beside it.
    invoice.paid_amount = amount_due;
    invoice.change_amount = plan.change;
    invoice.cashier = acting_user;
    invoice.remarks = std::move(remarks);
    invoice.shift_local_id = shift.local_id;
    invoice.bill_discount = priced.bill_discount.amount;
    invoice.loyalty = loyalty;
    invoice.promotion_discount = priced.promotion_discount;
    invoice.on_account = on_account;
    // The number is drawn after the cart, credit and payment checks, and before the extensions,
    // whose draft carries it.
    TRY_ASSIGN(invoice.offline_number, next_offline_number(connection, device));
    TRY_ASSIGN(invoice.items,
               build_invoice_items(sale_lines(priced), taxes.lines, priced.taxes.parts, bootstrap.profile.warehouse));
    TRY_ASSIGN(invoice.taxes, invoice_tax_rows(priced.tax_context.taxes, priced.taxes.row_totals));
    // Passes a copy of the notes, because the claim below still reads the terminal payments.
    invoice.payments = sale_payment_rows(plan, bootstrap, notes);
    TRY_ASSIGN(invoice.extensions, invoice_extensions(connection, request.extenders, request.extension_data, invoice));

    StoredSalesInvoice stored;
    // stored receives the invoice as written, which is compared further down with what the
    // database returns.
    TRY(insert_sales_invoice(connection, invoice, now, &stored));
    // Follows the insert, so the invoice the claim names already exists in this transaction.
    TRY(claim_terminal_payments(connection, notes, invoice.local_id, now));

    // The same JSON text goes into the outbox event and the hub copy. The credit customer detail
    // is added just when the server has that feature switched on.
    const std::string payload_json = invoice_payload_json(invoice, customer.local_only_id,
                                                          server_feature_enabled(bootstrap, "credit_customer_flag")
                                                              ? credit_customer_as_of(invoice, customer.server_modified)
                                                              : std::nullopt);
    // An event carries one dependency, and the customer's unfinished event takes precedence. The
    // request's callback is asked when there is none, and it sees the finished extensions.
    std::optional<std::string> depends_on = customer.wait_for_event;
    if (!depends_on && request.event_dependency) {
      TRY_ASSIGN(depends_on, request.event_dependency(connection, invoice.extensions));
    }
    TRY_ASSIGN(const std::string event_id,
               queue_invoice_event(connection, device, bootstrap, invoice, payload_json, depends_on, now));

    // Audit details are written with their keys in ascending order.
    JsonValue detail = JsonValue::object();
    // Amounts are stored as text with fixed decimals, so 12.5 is written as "12.50" at a precision
    // of two.
    detail.set("bill_discount", invoice.bill_discount.to_fixed_string(precision));
    detail.set("event_id", event_id);
    detail.set("loyalty_points", loyalty ? JsonValue(loyalty->points) : JsonValue());
    detail.set("offline_number", invoice.offline_number);
    detail.set("promotion_discount", invoice.promotion_discount.to_fixed_string(precision));
    detail.set("tax_template", json_or_null(invoice.taxes_and_charges));
    detail.set("total", invoice.rounded_total.to_fixed_string(precision));
    TRY(insert_audit_event(connection, "sale_submitted", kSaleEntity, invoice.local_id, detail, acting_user, now));
    // credit is filled when a non-zero amount went on account, so other sales get the first audit
    // entry alone.
    if (credit) {
      JsonValue on_account_detail = JsonValue::object();
      on_account_detail.set("amount", on_account.to_fixed_string(precision));
      // approvals.used covers the whole sale, pricing included; approvers_json picks the names to
      // list.
      on_account_detail.set("approved_by", approvers_json(approvals.used));
      on_account_detail.set("as_of", json_or_null(credit->as_of));
      on_account_detail.set("available_before", json_or_null(credit->available_before));
      on_account_detail.set("balance_unknown", credit->balance_unknown);
      on_account_detail.set("customer", credit->customer);
      on_account_detail.set("limit", json_or_null(credit->limit));
      TRY(insert_audit_event(connection, "sale_on_account", kSaleEntity, invoice.local_id, on_account_detail,
                             acting_user, now));
    }

    // The answer is made before the commit, so that an error always means
    // nothing was recorded. It is the stored invoice as it reads back, under
    // the profile the sale was priced with: made from the rows just written
    // while the head reads back as written, from the rows read back otherwise.
    // Only the head is compared: nothing after the insert in this transaction
    // (a trigger, an extension) may rewrite a line or payment column the
    // reader reads.
    TRY_ASSIGN(std::optional<StoredInvoice> head, load_sales_invoice(connection, invoice.local_id));
    if (!head) return std::unexpected(CoreError::not_found("Invoice not found"));
    std::optional<ShownTaxes> shown_taxes;
    std::optional<InvoiceLinesShown> shown_lines;
    // When the head differs, the prepared lines and taxes no longer apply: lines and payments are
    // loaded again, with the precision of the head just read, and shown_taxes and shown_lines stay
    // empty.
    if (*head != stored.invoice) {
      const std::uint32_t precision = head->currency_precision;
      stored = StoredSalesInvoice{.invoice = std::move(*head), .lines = {}, .payments = {}};
      TRY_ASSIGN(stored.lines, load_invoice_lines(connection, invoice.local_id, precision));
      TRY_ASSIGN(stored.payments, load_invoice_payments(connection, invoice.local_id, precision));
    } else {
      // Its tax columns read back as the rows and rate groups they were
      // written from, and its lines show as they were priced.
      const auto precision = static_cast<std::uint32_t>(invoice.currency_precision);
      shown_taxes = ShownTaxes{.tax_rows = tax_row_texts(invoice.tax_rows, precision),
                               .breakdown = breakdown_texts(invoice.breakdown, precision)};
      // Reads stored.lines, so it has to run before stored is moved into the view. priced.views is
      // given away here and must not be used afterwards.
      TRY_ASSIGN(shown_lines, priced_invoice_lines(priced.lines, std::move(priced.views), stored.lines, precision));
    }
    TRY_ASSIGN(InvoiceView view, stored_invoice_view(connection, std::move(stored), &bootstrap, std::move(shown_taxes),
                                                     std::move(shown_lines)));
    // No step after this returns an error, so a caller that gets one knows the commit was not
    // reached.
    transaction.commit();
    return RecordedSale{.invoice = std::move(view), .approvals_used = approvals_used(approvals)};
  });
}

}  // namespace pos
