/*
 * Takes a bill key from the House Account screen to a checked and planned refund of the whole
 * bill. locate_cancel_bill looks the key up among local sales and cached open invoices, settles
 * whose bill it is, and loads the invoice when it can. plan_cancel_refund needs that loaded
 * invoice: it turns the remaining quantities into a return request, has the core plan it, and adds
 * the figures that cash_refund_allowed takes when judging a cash payout. Functions that take the
 * service start the database tasks; helpers that take a connection run inside them.
 */
#include "restaurant-core/src/service/credit/credit_cancel.hpp"

#include <tuple>
#include <utility>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/erp/open_invoice.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"

namespace restaurant {

namespace {

// Counted in code points, not bytes, so names in non-Latin letters get the same allowance.
constexpr std::size_t kMaxBillKeyChars = 140;
constexpr std::string_view kOtherOutlet = "This bill is not of this outlet: cancel it at its own outlet";

// One of ?1 and ?2 holds a value, as split_cancel_bill_key fills them. In SQL a comparison with
// NULL is not true, so the empty one matches nothing.
constexpr std::string_view kCancelSaleSql =
    "SELECT offline_number, pos_profile FROM sales_invoice\n"
    "             WHERE is_return = 0 AND (local_id = ?1 OR (?2 IS NOT NULL AND erp_name = ?2))\n"
    "             LIMIT 1";

constexpr std::string_view kCancelOpenSql =
    "SELECT name, offline_number, outlet, customer_key, posting_date\n"
    "             FROM customer_open_invoice WHERE key = ?1 OR name = ?1 LIMIT 1";

// Finds a refused return by either of its links to the sale. A return that holds just the local id
// is still found from an ERP name, because the inner SELECT turns the name into the sale's local
// id.
constexpr std::string_view kRefusedCancelSql =
    "SELECT 1 FROM sales_invoice r\n"
    "             WHERE r.is_return = 1 AND r.sync_state = 'refused'\n"
    "               AND ((?2 IS NOT NULL AND r.return_against_erp = ?2)\n"
    "                    OR r.return_against_local_id IN (\n"
    "                        SELECT s.local_id FROM sales_invoice s WHERE s.is_return = 0\n"
    "                          AND (s.local_id = ?1 OR (?2 IS NOT NULL AND s.erp_name = ?2))))\n"
    "             LIMIT 1";

// SQLite's NOCASE folds ASCII letters only, so other letters must match exactly. Returns are
// excluded: the number of a return finds nothing here.
constexpr std::string_view kStoredSaleSql =
    "SELECT local_id, erp_name FROM sales_invoice\n"
    "             WHERE is_return = 0 AND (offline_number = ?1 COLLATE NOCASE OR erp_name = ?1 COLLATE NOCASE)\n"
    "             LIMIT 1";

RestaurantError unreachable_invoice(std::string_view number) {
  return RestaurantError(ErrorCode::not_found,
                         "Invoice " + std::string(number) + " is not on this till and the server is not reachable");
}

// The invoice by its number, as a return loads it: the stored sale with the
// server's copy when the server can be asked, else the server's invoice.
Result<pos::OriginalInvoice> load_cancel_bill(const RestaurantService& service, std::string_view number_text,
                                              std::uint32_t precision) {
  pos::PosApp& app = service.app();
  TRY(service.acting_user());
  TRY_ASSIGN(const std::string number, from_core(pos::required_text(number_text, 140, "Invoice number")));
  TRY_ASSIGN(const std::optional<StoredSale> stored, job_result(app.db_task([&](pos::Connection& connection) {
               return find_return_invoice_local_id(connection, number);
             })));
  // Both are needed, a link and a reachable server. The flag decides below between fetching and
  // making do with the stored sale.
  const bool can_ask = app.erp_link().has_value() && app.server_reachable();
  if (stored) {
    TRY_ASSIGN(const pos::DeviceRole role,
               from_core(app.db_task([](pos::Connection& connection) { return pos::load_device_role(connection); })));
    std::optional<pos::ServerInvoice> server;
    std::optional<std::string> fetch_by;
    // A sale with an ERP name is asked for by that name. One without is asked for by its local id,
    // unless the till is standalone, in which case nothing is fetched.
    if (stored->erp_name) {
      fetch_by = stored->erp_name;
    } else if (role != pos::DeviceRole::standalone) {
      fetch_by = stored->local_id;
    }
    if (fetch_by && can_ask) {
      // A failed fetch is not an error here: `server` stays empty and the bill is built from the
      // stored sale alone.
      auto fetched = app.invoice_for_return(*fetch_by);
      if (fetched) server = std::move(*fetched);
    }
    return job_result(app.db_task(
        [&](pos::Connection& connection) { return cancel_bill_from_local(connection, stored->local_id, server); }));
  }
  // With no stored sale the server's invoice is the sole source, so being unable to ask ends the
  // call.
  if (!can_ask) return std::unexpected(unreachable_invoice(number));
  auto fetched = app.invoice_for_return(number);
  if (!fetched) {
    const pos::ErpError& error = fetched.error();
    if (error.kind == pos::ErpErrorKind::not_found) {
      return std::unexpected(RestaurantError(ErrorCode::not_found, "Invoice " + number + " was not found"));
    }
    // Offline, timeout and status 503 leave open whether the invoice exists, so they give the same
    // message as the check above. Other errors are converted and passed on.
    if (error.kind == pos::ErpErrorKind::offline || error.kind == pos::ErpErrorKind::timeout ||
        (error.kind == pos::ErpErrorKind::server && error.status == 503)) {
      return std::unexpected(unreachable_invoice(number));
    }
    return std::unexpected(RestaurantError::from_core(pos::core_error_from_erp(error)));
  }
  return job_result(app.db_task(
      [&](pos::Connection& connection) { return cancel_bill_from_server(connection, *fetched, precision); }));
}

bool positive(const pos::Decimal& value) { return !value.is_zero() && !value.is_negative(); }

// The planned return's worth, above zero, at the profile's precision.
Result<std::string> plan_return_job(pos::Connection& connection, const pos::Bootstrap& profile,
                                    const pos::ReturnRequest& request, const std::optional<pos::ServerInvoice>& kept) {
  const std::uint32_t precision = pos::held_currency_precision(profile.profile.currency_precision);
  TRY_ASSIGN(const pos::ReturnPlan plan, from_core(pos::plan_return(connection, profile, request, kept, false)));
  // Takes the worth without its sign, whichever way the plan signs the total of a return.
  const pos::Decimal total = plan.taxes.rounded_total.abs();
  // The split itself is thrown away. The call is made for its error, which ends planning when the
  // credit cannot be divided for this total.
  TRY(from_core(pos::split_return_credit(plan.original, request.credit_to_account, total, precision, false)));
  return total.to_fixed_string(precision);
}

}  // namespace

// Fills exactly one field and leaves the other empty, so that it binds as NULL in the sale
// queries. "local:a1" gives local_id "a1"; "INV-7" goes whole into erp_name.
CancelBillKey split_cancel_bill_key(std::string_view key) {
  if (const auto local_id = pos::bill_key_local_id(key)) return {.local_id = std::string(*local_id)};
  return {.erp_name = std::string(key)};
}

Result<std::string> cancel_bill_key(std::string_view key) {
  const std::string_view trimmed = pos::trim(key);
  if (trimmed.empty() || pos::code_point_count(trimmed) > kMaxBillKeyChars) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "The bill is missing"));
  }
  return std::string(trimmed);
}

// Expects a key already trimmed by cancel_bill_key. The sale and refused-return queries take the
// split halves, while the cached open invoices are matched on the whole key, prefix included.
Result<CancelBillRows> find_cancel_bill_rows(pos::Connection& connection, std::string_view key) {
  const CancelBillKey split = split_cancel_bill_key(key);
  return from_core(pos::sqlite_guarded([&] {
    CancelBillRows rows;
    const auto sales = connection.query<std::optional<std::string>, std::optional<std::string>>(
        kCancelSaleSql, split.local_id, split.erp_name);
    if (!sales.empty()) {
      const auto& [number, profile] = sales.front();
      rows.local_row = CancelSaleRow{number, profile.value_or("")};
    }
    const auto open =
        connection.query<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                         std::optional<std::string>, std::optional<std::string>>(kCancelOpenSql, key);
    if (!open.empty()) {
      const auto& [name, number, outlet, customer_key, posting_date] = open.front();
      rows.open_row = CancelOpenRow{name, number, outlet, customer_key, posting_date};
    }
    rows.refused_cancel = !connection.query<std::int64_t>(kRefusedCancelSql, split.local_id, split.erp_name).empty();
    return rows;
  }));
}

Result<std::optional<StoredSale>> find_return_invoice_local_id(pos::Connection& connection, std::string_view number) {
  const std::string_view trimmed = pos::trim(number);
  return from_core(pos::sqlite_guarded([&]() -> std::optional<StoredSale> {
    const auto rows = connection.query<std::string, std::optional<std::string>>(kStoredSaleSql, trimmed);
    if (rows.empty()) return std::nullopt;
    const auto& [local_id, erp_name] = rows.front();
    return StoredSale{local_id, erp_name};
  }));
}

Result<pos::OriginalInvoice> cancel_bill_from_local(pos::Connection& connection, std::string_view local_id,
                                                    const std::optional<pos::ServerInvoice>& server) {
  return from_core(pos::original_from_local(connection, local_id, server));
}

Result<pos::OriginalInvoice> cancel_bill_from_server(pos::Connection& connection, const pos::ServerInvoice& server,
                                                     std::uint32_t precision) {
  return from_core(pos::original_from_server(connection, server, precision));
}

bool open_invoice_of_outlet(const CancelOpenRow& row, std::string_view pos_profile) {
  // A stated outlet settles the question, with or without a name. When none is stated, a named row
  // is not taken as this outlet's, since nothing in it shows who made it.
  if (row.outlet) return *row.outlet == pos_profile;
  return !row.name.has_value();
}

// The local sale outranks the cached row, so its profile alone decides the outlet when both exist.
// For a cached row the number falls back from ERP name to offline number to the key: no name and
// offline number "T1-5" gives "T1-5".
Result<std::string> cancel_bill_number(const CancelBillRows& rows, std::string_view pos_profile, std::string_view key) {
  std::string number;
  if (rows.local_row) {
    if (rows.local_row->pos_profile != pos_profile) {
      return std::unexpected(RestaurantError(ErrorCode::not_this_outlet, kOtherOutlet));
    }
    number = rows.local_row->offline_number.value_or("");
  } else if (!rows.open_row) {
    return std::unexpected(
        RestaurantError(ErrorCode::not_found, "This bill is not on the customer's list: open the House Account again"));
  } else {
    if (!open_invoice_of_outlet(*rows.open_row, pos_profile)) {
      return std::unexpected(RestaurantError(ErrorCode::not_this_outlet, kOtherOutlet));
    }
    number = rows.open_row->name.value_or(rows.open_row->offline_number.value_or(std::string(key)));
  }
  if (rows.refused_cancel) {
    return std::unexpected(RestaurantError(ErrorCode::already_cancelled,
                                           "Cancel refused at sync: this bill was already cancelled on another till"));
  }
  return number;
}

// The outlet and refused-cancel checks work on the stored rows, so a bill this till may not cancel
// is turned away before the invoice is loaded.
Result<LocatedBill> locate_cancel_bill(const RestaurantService& service, pos::Bootstrap profile, std::string_view key) {
  LocatedBill located;
  located.profile = std::move(profile);
  TRY_ASSIGN(located.bill_key, cancel_bill_key(key));
  TRY_ASSIGN(const CancelBillRows rows, job_result(service.app().db_task([&](pos::Connection& connection) {
               return find_cancel_bill_rows(connection, located.bill_key);
             })));
  TRY_ASSIGN(const std::string number, cancel_bill_number(rows, located.profile.profile.name, located.bill_key));
  located.local_row = rows.local_row;
  located.open_row = rows.open_row;
  // A sale stored here can be loaded offline, so the early return concerns bills without a local
  // row. `bill` is then empty and the House Account and already-returned checks below have not
  // run, so callers must test it before use.
  const bool elsewhere_offline = !rows.local_row && !service.app().sync_status().is_server_online();
  if (elsewhere_offline) return located;

  auto bill =
      load_cancel_bill(service, number, pos::held_currency_precision(located.profile.profile.currency_precision));
  if (!bill) return std::unexpected(bill.error());
  // An absent amount counts as zero, so a bill with none recorded is refused like one paid in full
  // at the sale.
  if (bill->on_account_minor.value_or(0) <= 0) {
    return std::unexpected(
        RestaurantError(ErrorCode::not_house_account,
                        "This bill has nothing on House Account: only a House Account bill is cancelled here"));
  }
  if (bill_already_returned(bill->lines)) {
    return std::unexpected(RestaurantError(ErrorCode::already_cancelled, "This bill is already cancelled"));
  }
  located.bill = std::move(*bill);
  return located;
}

// Works with or without a loaded bill. Without one, the name and local id stay empty, on_account
// shows zero, and the posting date comes from the cached row or is left blank.
CreditBill cancelled_credit_bill(const LocatedBill& located, const pos::Decimal& amount) {
  const std::uint32_t places = pos::held_currency_precision(located.profile.profile.currency_precision);
  const std::optional<pos::OriginalInvoice>& bill = located.bill;
  // Gives the candidate list below a valid address to point at for each missing source.
  const std::optional<std::string> none;
  std::string number = located.bill_key;
  // The first number that is present and not empty wins, in the order listed. If there is none,
  // the bill key set above remains.
  for (const std::optional<std::string>* candidate :
       {located.local_row ? &located.local_row->offline_number : &none,
        located.open_row ? &located.open_row->offline_number : &none, bill ? &bill->offline_number : &none,
        bill ? &bill->erp_name : &none}) {
    if (*candidate && !candidate->value().empty()) {
      number = **candidate;
      break;
    }
  }
  std::string posting_date;
  if (bill) {
    posting_date = bill->posting_date;
  } else if (located.open_row && located.open_row->posting_date) {
    posting_date = *located.open_row->posting_date;
  }
  return CreditBill{.key = located.bill_key,
                    .local_id = bill ? bill->local_id : std::nullopt,
                    .name = bill ? bill->erp_name : std::nullopt,
                    .number = std::move(number),
                    .posting_date = std::move(posting_date),
                    .total = amount.to_fixed_string(places),
                    .on_account = pos::format_minor(bill ? bill->on_account_minor.value_or(0) : 0, places),
                    .outstanding = std::nullopt,
                    .cancellable = false,
                    .cancelled = true};
}

std::optional<std::string> cancel_server_name(const pos::OriginalInvoice& bill) {
  return bill.erp_name ? bill.erp_name : bill.branch_id;
}

// One partly returned line is enough for true, as a cancel takes back the whole bill: quantity 3
// with 1 returned answers true at once. A single line of quantity 2 with 0 returned leaves 2, so
// the answer is false. An empty list gives true because nothing in it is returnable, and a line
// whose subtraction fails counts as not returnable.
bool bill_already_returned(std::span<const pos::OriginalLine> lines) {
  bool returnable = false;
  for (const pos::OriginalLine& line : lines) {
    if (positive(line.returned)) return true;
    const auto left = line.qty.sub(line.returned);
    if (left && positive(*left)) returnable = true;
  }
  return !returnable;
}

std::optional<std::string> default_refund_mode(const pos::OriginalInvoice& bill,
                                               std::span<const pos::BootstrapPayment> methods) {
  // Modes with a zero amount are passed over, so a sale put wholly on account falls through to the
  // outlet's own methods.
  for (const pos::PaidMode& paid : bill.paid_modes) {
    if (positive(parse_decimal_or_zero(paid.amount))) return paid.mode_of_payment;
  }
  for (const pos::BootstrapPayment& method : methods) {
    if (method.type == "Cash") return method.mode_of_payment;
  }
  if (methods.empty()) return std::nullopt;
  return methods.front().mode_of_payment;
}

Result<std::string> cancel_refund_mode(const std::optional<std::string>& requested,
                                       const std::optional<std::string>& fallback) {
  // A blank request counts as no request, so whitespace from the caller does not hide the default.
  if (requested && !pos::is_blank(*requested)) return std::string(pos::trim(*requested));
  if (fallback) return *fallback;
  return std::unexpected(RestaurantError(ErrorCode::validation, "This outlet has no mode to refund in"));
}

// Uses the same remaining-quantity test as bill_already_returned, so a bill that passed that check
// yields at least one line. Lines with nothing left are omitted rather than sent with a zero
// quantity.
std::vector<pos::ReturnLineRequest> cancel_return_lines(const pos::OriginalInvoice& bill) {
  std::vector<pos::ReturnLineRequest> lines;
  for (const pos::OriginalLine& line : bill.lines) {
    const auto left = line.qty.sub(line.returned);
    if (left && positive(*left)) lines.push_back({.line_no = line.line_no, .qty = left->to_normalized_string()});
  }
  return lines;
}

Result<CancelFigures> cancel_figures(const pos::OriginalInvoice& bill, std::uint32_t precision) {
  const std::int64_t on_account = bill.on_account_minor.value_or(0);
  const pos::Decimal house = parse_decimal_or_zero(pos::format_minor(on_account, precision));
  const pos::Decimal returned = parse_decimal_or_zero(pos::format_minor(bill.already_credited_minor, precision));
  TRY_ASSIGN(pos::Decimal open, from_core(pos::amount_in_range(house.sub(returned))));
  TRY_ASSIGN(pos::Decimal paid, from_core(pos::amount_in_range(parse_decimal_or_zero(bill.total).sub(house))));
  const pos::Decimal zero;
  // Clamping covers credits above the account amount: 6000 on account with 7000 credited gives 0
  // open, not -10.00.
  return CancelFigures{.open_on_account = open < zero ? zero : open, .paid_at_sale = paid < zero ? zero : paid};
}

Result<RefundPlan> plan_cancel_refund(const RestaurantService& service, const LocatedBill& located,
                                      const std::optional<std::string>& requested_mode,
                                      const std::optional<std::string>& reason) {
  // locate_cancel_bill can succeed without a bill, so this must be tested before the dereference
  // below.
  if (!located.bill) return std::unexpected(RestaurantError(ErrorCode::internal, "The bill was not loaded"));
  const pos::OriginalInvoice& bill = *located.bill;
  TRY_ASSIGN(const std::string mode,
             cancel_refund_mode(requested_mode, default_refund_mode(bill, located.profile.payment_methods)));
  RefundPlan plan;
  plan.refund_mode = mode;
  const std::optional<std::string> server_name = cancel_server_name(bill);
  plan.request.from_server = bill.from_server;
  plan.request.local_id = bill.local_id;
  plan.request.server_name = server_name;
  plan.request.lines = cancel_return_lines(bill);
  plan.request.refund_mode = mode;
  plan.request.reason = reason;

  TRY(service.acting_user());
  if (bill.local_id) TRY(from_core(pos::clean_identifier(*bill.local_id, "invoice id")));
  // A kept server copy is looked up by server name, or by local id when the sale has no such name.
  // It may be absent, and the planner receives the optional either way.
  std::optional<pos::ServerInvoice> kept;
  if (server_name) {
    kept = service.app().return_invoices().find(*server_name);
  } else if (bill.local_id) {
    kept = service.app().return_invoices().find(*bill.local_id);
  }
  // A bill built from the server also carries the copy inside the request; for a local sale it
  // reaches the planner through `kept` alone.
  if (bill.from_server) plan.request.server_invoice = kept;

  TRY_ASSIGN(const std::string total, job_result(service.app().db_task([&](pos::Connection& connection) {
               return plan_return_job(connection, located.profile, plan.request, kept);
             })));
  TRY_ASSIGN(const CancelFigures figures,
             cancel_figures(bill, pos::held_currency_precision(located.profile.profile.currency_precision)));
  // The worth comes back as text fixed to the profile's precision, so the plan holds the amount
  // with those digits rather than the planner's raw total.
  plan.total = parse_decimal_or_zero(total);
  plan.open_on_account = figures.open_on_account;
  plan.paid_at_sale = figures.paid_at_sale;
  return plan;
}

// Settlements made outside tills, in another mode type or without an allocation are skipped. Till
// cash of 20 and 10 beside a till card payment of 50 gives 30; no settlements give zero. The sum
// is range-checked after each addition, so a failing one returns an error instead of a wrong
// figure.
Result<pos::Decimal> cash_settled_at_tills(std::span<const pos::InvoiceSettlement> settlements) {
  pos::Decimal sum;
  for (const pos::InvoiceSettlement& s : settlements) {
    if (!s.from_till || s.mode_type != "Cash" || !s.allocated) continue;
    TRY_ASSIGN(sum, from_core(pos::amount_in_range(sum.add(*s.allocated))));
  }
  return sum;
}

bool cash_refund_allowed(const pos::Decimal& amount, const pos::Decimal& paid_at_sale,
                         const pos::Decimal& cash_settled) {
  const auto covered = paid_at_sale.add(cash_settled);
  return covered && amount <= *covered;
}

}  // namespace restaurant
