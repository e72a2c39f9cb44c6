/*
 * Adds up a shift's invoices, paid-outs and receipts, derives what each mode of payment should
 * hold, and turns the result into a summary; it also opens shifts and lists them. Totals flow from
 * shift_totals through expected_by_mode into shift_summary, which computes an open shift's
 * expected amounts live but takes a closed shift's from its stored counts and pushed document.
 * insert_shift fixes the currency, precision and cash mode on the shift row, and the later
 * calculations go by that row. The functions that take a Connection start no transaction of their
 * own, so writers among them depend on the caller's.
 */
#include "pos-core/src/service/shifts.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/app/seams/session_seam.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/records/bootstrap/taxes.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sales/invoice_reader.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/src/service/tax_rows.hpp"
#include "pos-core/src/session/approval_subjects.hpp"

namespace pos {

namespace {

// Has to equal the constant of the same name in shift_close.cpp: shift_summary uses it to find the
// outbox event that close_shift inserted.
constexpr std::string_view kShiftEntity = "Tovira POS Shift";
// In currency units.
constexpr std::int64_t kMaxOpeningFloat = 1'000'000;

// Turns a failed Decimal operation into one validation error. The sums and differences here go
// through it, so an overflow ends the call instead of giving a wrong figure.
Result<Decimal> in_range(std::expected<Decimal, DecimalError> value) {
  if (!value) return std::unexpected(CoreError::validation("amount out of range"));
  return *value;
}

// A stored amount text that is no decimal counts as zero.
Decimal decimal_or_zero(std::string_view text) { return Decimal::parse(text).value_or(Decimal::from_int(0)); }

Result<void> sum_into(Decimal& total, const Decimal& amount) {
  TRY_ASSIGN(total, in_range(total.add(amount)));
  return {};
}

// Merges one invoice's stored breakdown by label; a breakdown that does not
// read is skipped.
Result<void> merge_breakdown(std::map<std::string, TaxBreakdownSum>& merged, std::string_view stored) {
  // Stored text that cannot be read costs only this invoice's share of the breakdown; its
  // total_taxes are still added by shift_totals. An amount out of range, by contrast, is an error.
  const auto value = parse_json(stored);
  if (!value) return {};
  const auto rows = read_tax_breakdown(*value);
  if (!rows) return {};
  for (const TaxBreakdownRow& row : *rows) {
    auto [it, added] = merged.try_emplace(
        row.label, TaxBreakdownSum{.rate = row.rate, .taxable = Decimal::from_int(0), .tax = Decimal::from_int(0)});
    // When invoices carry different rates under one label, the amounts are summed together and the
    // rate of the last invoice read is the one shown.
    it->second.rate = row.rate;
    TRY(sum_into(it->second.taxable, decimal_or_zero(row.taxable)));
    TRY(sum_into(it->second.tax, decimal_or_zero(row.tax)));
  }
  return {};
}

// Tells whether the stored rows can be used as they are, so that the line query is skipped for
// invoices that do not need it.
bool tax_rows_read(const std::optional<std::string>& stored) {
  if (!stored) return false;
  const auto value = parse_json(*stored);
  return value && read_tax_row_totals(*value);
}

// The invoice's tax rows; its lines are read only when the stored rows are
// missing or do not read and have to be rebuilt.
Result<std::vector<TaxRowTotal>> invoice_tax_rows(Connection& connection, const ShiftInvoiceRow& invoice) {
  std::vector<StoredInvoiceLine> lines;
  if (!tax_rows_read(invoice.tax_rows_json)) {
    TRY_ASSIGN(lines, load_invoice_lines(connection, invoice.local_id, invoice.precision));
  }
  return tax_rows_for_invoice(connection, invoice.local_id, invoice.tax_rows_json, lines, invoice.precision);
}

// Rates are compared by value through their text without trailing zeros; a
// rate that is no decimal matches only the same text.
Result<void> merge_tax_rows(std::vector<ShiftTaxRow>& merged, const std::vector<TaxRowTotal>& rows) {
  // The key is account head and rate, not label: "18.00" and "18.0" on one account both become
  // "18" and share a row, while "5" on the same account gets its own. The label of the first row
  // seen is kept.
  for (const TaxRowTotal& row : rows) {
    const auto rate = Decimal::parse(row.rate);
    const std::string rate_text = rate ? rate->to_normalized_string() : row.rate;
    auto it = std::ranges::find_if(merged, [&](const ShiftTaxRow& entry) {
      return entry.account_head == row.account_head && entry.rate == rate_text;
    });
    if (it == merged.end()) {
      merged.push_back({.label = row.label,
                        .account_head = row.account_head,
                        .rate = rate_text,
                        .taxable = Decimal::from_int(0),
                        .tax = Decimal::from_int(0)});
      // Points at the row just added, since push_back may have moved the vector and left the old
      // iterator invalid.
      it = std::prev(merged.end());
    }
    TRY(sum_into(it->taxable, decimal_or_zero(row.taxable)));
    TRY(sum_into(it->tax, decimal_or_zero(row.tax)));
  }
  return {};
}

// Exactly `precision` decimals, rounded ties-to-even; never "-0.00".
std::string amount_text(const Decimal& amount, std::uint32_t precision) {
  // At two places 2.345 becomes "2.34", as the tie goes to the even digit, and -0.004 rounds to a
  // zero that is replaced so that no minus sign is printed.
  const Decimal rounded = amount.round_dp(precision);
  return (rounded.is_zero() ? Decimal::from_int(0) : rounded).to_fixed_string(precision);
}

// A negative count would wrap to a huge unsigned number, so it is floored at zero first.
std::uint32_t count_of(std::int64_t count) { return static_cast<std::uint32_t>(std::max<std::int64_t>(count, 0)); }

// Keeps the order of `amounts`. `keep` sees the unrounded amount, so one of 0.001 passes a
// non-zero test and is printed as "0.00".
std::vector<ShiftAmount> amount_list(const PerModeAmounts& amounts, std::uint32_t precision, const auto& keep) {
  std::vector<ShiftAmount> out;
  for (const auto& [mode, amount] : amounts.entries()) {
    if (keep(mode, amount)) out.push_back({.mode_of_payment = mode, .amount = amount_text(amount, precision)});
  }
  return out;
}

// From the shift document's "payments": each entry's `key` text that is a
// non-zero decimal.
std::vector<ShiftAmount> pushed_amounts(const JsonValue& payload, std::string_view key) {
  std::vector<ShiftAmount> out;
  const JsonValue* payments = payload.find("payments");
  if (payments == nullptr || !payments->is_array()) return out;
  for (const JsonValue& entry : payments->items()) {
    const JsonValue* mode = entry.find("mode_of_payment");
    const JsonValue* amount = entry.find(key);
    if (mode == nullptr || !mode->is_string() || amount == nullptr || !amount->is_string()) continue;
    const auto value = Decimal::parse(amount->as_string());
    // Cash types are pushed with "paid_out" even at zero; dropping it here gives closed shifts the
    // same list an open one shows.
    if (!value || value->is_zero()) continue;
    // The pushed text is passed on unchanged, so the summary shows exactly what the document
    // holds.
    out.push_back({.mode_of_payment = mode->as_string(), .amount = amount->as_string()});
  }
  return out;
}

std::uint32_t pushed_count(const JsonValue& on_account, std::string_view key) {
  const JsonValue* value = on_account.find(key);
  if (value == nullptr) return 0;
  // A value that does not read as an unsigned integer, or is above UINT32_MAX, counts as zero
  // instead of being cut down by the cast.
  const auto count = value->as_uint64();
  return count && *count <= UINT32_MAX ? static_cast<std::uint32_t>(*count) : 0;
}

std::string pushed_text(const JsonValue& on_account, std::string_view key) {
  const JsonValue* value = on_account.find(key);
  return value != nullptr && value->is_string() ? value->as_string() : "0";
}

}  // namespace

// A mode keeps the position of its first appearance, and later amounts are added to that entry.
// The order of expected amounts, and so of the count rows built from them, rests on this.
Result<void> PerModeAmounts::add(std::string_view mode, const Decimal& amount) {
  const auto it = std::ranges::find(entries_, mode, &std::pair<std::string, Decimal>::first);
  if (it == entries_.end()) {
    entries_.emplace_back(std::string(mode), amount);
    return {};
  }
  TRY_ASSIGN(it->second, in_range(it->second.add(amount)));
  return {};
}

// Null means the mode was never added, which is different from an entry that sums to zero. The
// pointer leads into entries_, so use it before adding further modes.
const Decimal* PerModeAmounts::find(std::string_view mode) const {
  const auto it = std::ranges::find(entries_, mode, &std::pair<std::string, Decimal>::first);
  return it == entries_.end() ? nullptr : &it->second;
}

// Covers invoice payments only. Receipts and paid-outs are kept apart in ShiftTotals, because
// expected_by_mode applies them to cash types alone.
Result<PerModeAmounts> shift_sales_totals(Connection& connection, std::string_view shift_local_id) {
  PerModeAmounts collected;
  TRY_ASSIGN(const std::vector<ShiftModeAmount> payments, shift_invoice_payments(connection, shift_local_id));
  for (const ShiftModeAmount& payment : payments) {
    TRY(collected.add(payment.mode_of_payment, payment.amount));
  }
  return collected;
}

// Reads everything afresh from the database on each call. To get figures that belong together
// while sales may still arrive, call it inside a transaction, as close_shift does.
Result<ShiftTotals> shift_totals(Connection& connection, std::string_view shift_local_id) {
  ShiftTotals totals;
  TRY_ASSIGN(const std::vector<ShiftInvoiceRow> invoices, shift_invoices(connection, shift_local_id));
  for (const ShiftInvoiceRow& invoice : invoices) {
    if (invoice.is_return) {
      ++totals.returns_count;
      TRY(sum_into(totals.returns_total, invoice.rounded_total));
      TRY(sum_into(totals.on_account_returned_amount, invoice.on_account));
    } else {
      ++totals.sales_count;
      TRY(sum_into(totals.sales_total, invoice.rounded_total));
      // A sale of 300 with 100 on account adds 300 to the sales total, and 1 and 100 to the
      // on-account count and amount. A fully paid sale adds nothing to the latter two.
      if (invoice.on_account > Decimal::from_int(0)) {
        ++totals.on_account_sales_count;
        TRY(sum_into(totals.on_account_sales_amount, invoice.on_account));
      }
    }
    // Sales and returns both pass through here, so tax amounts are added with the sign they are
    // stored with.
    TRY(sum_into(totals.tax_total, invoice.total_taxes));
    TRY(merge_breakdown(totals.tax_breakdown, invoice.tax_breakdown_json));
    TRY_ASSIGN(const std::vector<TaxRowTotal> tax_rows, invoice_tax_rows(connection, invoice));
    TRY(merge_tax_rows(totals.tax_rows, tax_rows));
    // First and last follow the order in which shift_invoices gives the rows; the numbers
    // themselves are not compared.
    if (!totals.first_number) totals.first_number = invoice.offline_number;
    totals.last_number = invoice.offline_number;
    totals.invoice_local_ids.push_back(invoice.local_id);
  }
  TRY_ASSIGN(totals.collected, shift_sales_totals(connection, shift_local_id));
  TRY_ASSIGN(const std::vector<ShiftModeAmount> paid_outs, shift_paid_outs(connection, shift_local_id));
  for (const ShiftModeAmount& paid_out : paid_outs) {
    ++totals.expense_count;
    // A cancelled paid-out still counts as an entry but moves no money: 50 paid out and 30
    // cancelled give a count of 2 and an amount of 50.
    if (!paid_out.cancelled) {
      TRY(totals.paid_out.add(paid_out.mode_of_payment, paid_out.amount));
    }
  }
  TRY_ASSIGN(const std::vector<ShiftModeAmount> receipts, shift_account_receipts(connection, shift_local_id));
  for (const ShiftModeAmount& receipt : receipts) {
    ++totals.receipts_count;
    TRY(totals.received.add(receipt.mode_of_payment, receipt.amount));
  }
  return totals;
}

Result<ShiftSummaryView> shift_summary(Connection& connection, const ShiftRow& shift, const Bootstrap* bootstrap) {
  TRY_ASSIGN(const ShiftTotals totals, shift_totals(connection, shift.local_id));
  return shift_summary(connection, shift, totals, bootstrap);
}

// Takes totals already computed, so close_shift does not add up the invoices twice. They must
// belong to this shift, which is not checked. The bootstrap may be null; then only the shift's own
// cash mode counts as cash.
Result<ShiftSummaryView> shift_summary(Connection& connection, const ShiftRow& shift, const ShiftTotals& totals,
                                       const Bootstrap* bootstrap) {
  const std::uint32_t precision = shift.precision;
  TRY_ASSIGN(const Decimal net_total, in_range(totals.sales_total.add(totals.returns_total)));
  ShiftSummaryView view{
      .local_id = shift.local_id,
      .shift_number = shift.shift_number,
      .cashier = shift.cashier,
      .closed = shift.closed,
      .opened_at = shift.opened_at,
      .closed_at = shift.closed_at,
      .opening_float = amount_text(shift.opening_float, precision),
      .sales_count = count_of(totals.sales_count),
      .returns_count = count_of(totals.returns_count),
      .sales_total = amount_text(totals.sales_total, precision),
      .returns_total = amount_text(totals.returns_total, precision),
      .net_total = amount_text(net_total, precision),
      .tax_total = amount_text(totals.tax_total, precision),
      .expense_count = count_of(totals.expense_count),
      .notes = shift.notes,
      .sync_state = shift.sync_state,
      .erp_name = shift.erp_name,
  };

  // An open shift has no counts yet, so counted and difference stay unset and the expected amounts
  // are worked out from the totals and the current profile.
  if (!shift.closed) {
    TRY_ASSIGN(const PerModeAmounts expected, expected_by_mode(shift, totals, bootstrap));
    // Zero amounts are kept, since closing demands a count for the cash mode even when nothing is
    // expected in it.
    view.expected = amount_list(expected, precision, [](const auto&, const auto&) { return true; });
    view.paid_out = amount_list(totals.paid_out, precision, [&](const std::string& mode, const Decimal& amount) {
      return !amount.is_zero() && is_cash_type(mode, shift.cash_mode, bootstrap);
    });
    view.received =
        amount_list(totals.received, precision, [](const auto&, const Decimal& amount) { return !amount.is_zero(); });
    if (totals.on_account_sales_count != 0 || totals.receipts_count != 0 ||
        !totals.on_account_returned_amount.is_zero()) {
      Decimal received_amount;
      for (const auto& entry : totals.received.entries()) {
        TRY(sum_into(received_amount, entry.second));
      }
      view.on_account = ShiftOnAccount{
          .sales_count = count_of(totals.on_account_sales_count),
          .sales_amount = amount_text(totals.on_account_sales_amount, precision),
          .returned_amount = amount_text(totals.on_account_returned_amount, precision),
          .received_count = count_of(totals.receipts_count),
          .received_amount = amount_text(received_amount, precision),
      };
    }
    return view;
  }

  // The expected amounts stored at closing are used, not recomputed, so a later change to the
  // profile's payment methods does not alter the difference that was recorded.
  TRY_ASSIGN(const std::vector<ShiftPaymentCount> counts, shift_payment_counts(connection, shift));
  std::vector<ShiftAmount> counted;
  std::vector<ShiftAmount> difference;
  for (const ShiftPaymentCount& count : counts) {
    TRY_ASSIGN(const Decimal diff, in_range(count.counted.sub(count.expected)));
    view.expected.push_back(
        {.mode_of_payment = count.mode_of_payment, .amount = amount_text(count.expected, precision)});
    counted.push_back({.mode_of_payment = count.mode_of_payment, .amount = amount_text(count.counted, precision)});
    difference.push_back({.mode_of_payment = count.mode_of_payment, .amount = amount_text(diff, precision)});
  }
  view.counted = std::move(counted);
  view.difference = std::move(difference);

  TRY_ASSIGN(const auto pushed, last_outbox_event_for(connection, kShiftEntity, shift.local_id));
  // Without a pushed document the summary is still given, only without paid-outs, receipts and
  // on-account figures. A document that is present but does not parse is an error.
  if (!pushed) return view;
  const auto payload = parse_json(pushed->second);
  if (!payload) {
    return std::unexpected(CoreError::database(fmt::format("serialization error: {}", payload.error().text())));
  }
  view.paid_out = pushed_amounts(*payload, "paid_out");
  view.received = pushed_amounts(*payload, "received");
  if (const JsonValue* on_account = payload->find("on_account"); on_account != nullptr && on_account->is_object()) {
    view.on_account = ShiftOnAccount{
        .sales_count = pushed_count(*on_account, "sales_count"),
        .sales_amount = pushed_text(*on_account, "sales_amount"),
        .returned_amount = pushed_text(*on_account, "returned_amount"),
        .received_count = pushed_count(*on_account, "received_count"),
        .received_amount = pushed_text(*on_account, "received_amount"),
    };
  }
  return view;
}

Result<std::vector<ShiftSummaryView>> list_shifts(Connection& connection, std::int64_t limit) {
  TRY_ASSIGN(const std::optional<Bootstrap> bootstrap, Bootstrap::load_cached(connection));
  // The limit is forced into range instead of refused: 0 or -5 lists one shift, and a value above
  // kMaxListedShifts lists that many.
  TRY_ASSIGN(const std::vector<ShiftRow> shifts,
             latest_shifts(connection, std::clamp<std::int64_t>(limit, 1, kMaxListedShifts)));
  std::vector<ShiftSummaryView> out;
  out.reserve(shifts.size());
  for (const ShiftRow& shift : shifts) {
    TRY_ASSIGN(ShiftSummaryView view, shift_summary(connection, shift, bootstrap ? &*bootstrap : nullptr));
    out.push_back(std::move(view));
  }
  return out;
}

// The session is checked before the database job is queued, and the user it yields becomes the
// cashier. The float is validated before the transaction begins, so wrong input takes no write
// lock.
Result<ShiftSummaryView> open_shift(PosApp& app, std::string_view opening_float_text) {
  TRY_ASSIGN(const std::optional<std::string> user,
             require_session_unlocked(app.config().session, app, "the session is not running"));
  return app.db_task([&](Connection& connection) -> Result<ShiftSummaryView> {
    TRY_ASSIGN(const DeviceProfile device, require_registered_device(connection));
    TRY_ASSIGN(const Bootstrap bootstrap, Bootstrap::load_required(connection));
    const std::uint32_t precision = held_currency_precision(bootstrap.profile.currency_precision);
    TRY_ASSIGN(const Decimal opening_float, parse_amount_text(opening_float_text, "Opening float", precision));
    // The zero test lets a negative zero through as an ordinary empty drawer.
    if (opening_float.is_negative() && !opening_float.is_zero()) {
      return std::unexpected(CoreError::validation("Opening float must not be negative"));
    }
    // The bound itself is allowed: 1,000,000 passes and 1,000,000.01 does not.
    if (opening_float > Decimal::from_int(kMaxOpeningFloat)) {
      return std::unexpected(CoreError::validation("Opening float is too large"));
    }
    const std::string cashier = document_owner(device, user);
    if (cashier.empty()) return std::unexpected(CoreError::validation("This till has no signed-in user"));
    const Instant now = app.clock().now();
    return sqlite_guarded([&]() -> Result<ShiftSummaryView> {
      // The write lock is taken before looking for an open shift. With a deferred transaction two
      // connections could both find none before either of them inserted.
      Transaction transaction(connection, TransactionKind::immediate);
      TRY_ASSIGN(const std::optional<ShiftRow> open, current_open_shift(connection));
      if (open)
        return std::unexpected(CoreError::validation(fmt::format("Shift {} is already open", open->shift_number)));
      TRY_ASSIGN(const ShiftRow shift, insert_shift(connection, device, bootstrap, cashier, opening_float, false, now));
      // Built before the commit, so if it fails the new shift is not kept and opening can simply
      // be tried again.
      TRY_ASSIGN(ShiftSummaryView summary, shift_summary(connection, shift, &bootstrap));
      transaction.commit();
      return summary;
    });
  });
}

Result<std::vector<ShiftRow>> day_close_task(PosApp& app, std::uint32_t limit) {
  // Zero gives an empty list without queuing a database job, unlike list_shifts, which raises it
  // to one.
  if (limit == 0) return std::vector<ShiftRow>{};
  return app.db_task([&](Connection& connection) { return latest_shifts(connection, limit); });
}

// No open shift is an empty result, not an error. A missing cached profile is accepted too; the
// summary then goes by the shift's own cash mode.
Result<std::optional<ShiftSummaryView>> day_close_lookup(PosApp& app) {
  return app.db_task([&](Connection& connection) -> Result<std::optional<ShiftSummaryView>> {
    TRY_ASSIGN(const std::optional<Bootstrap> bootstrap, Bootstrap::load_cached(connection));
    TRY_ASSIGN(const std::optional<ShiftRow> open, current_open_shift(connection));
    if (!open) return std::nullopt;
    TRY_ASSIGN(ShiftSummaryView summary, shift_summary(connection, *open, bootstrap ? &*bootstrap : nullptr));
    return summary;
  });
}

// Takes a counter value, writes the row and writes the audit event, so it has to run inside the
// caller's transaction; otherwise a failure halfway could leave a shift without its audit entry.
// It does not check for a shift already open, which open_shift does beforehand.
Result<ShiftRow> insert_shift(Connection& connection, const DeviceProfile& device, const Bootstrap& bootstrap,
                              std::string_view cashier, const Decimal& opening_float, bool auto_opened, Instant now) {
  TRY_ASSIGN(const std::int64_t seq, next_local_counter(connection, "shift_seq"));
  const std::uint32_t precision = held_currency_precision(bootstrap.profile.currency_precision);
  // The float is stored in minor units: 100.50 at two places becomes 10050. The audit text and the
  // returned row are both made from this number, so they match what is stored even if the argument
  // had more decimals.
  TRY_ASSIGN(const std::int64_t float_minor, to_minor_units(opening_float, precision));
  // For a device short of "A1" and counter 42 the number is "SH-A1-000042"; the zeros are padding,
  // so a seventh digit just makes it longer. Precision and cash mode are copied from the profile
  // here, and a later profile change does not affect how this shift is counted.
  const NewShift shift{
      .local_id = new_uuid_v7(now),
      .shift_number = fmt::format("SH-{}-{:06}", device.device_short.value_or(""), seq),
      .pos_profile = bootstrap.profile.name,
      .company = bootstrap.profile.company,
      .cashier = std::string(cashier),
      .currency = bootstrap.profile.currency,
      .precision = precision,
      .cash_mode = cash_mode_name(bootstrap.payment_methods),
      .opening_float_minor = float_minor,
  };
  TRY(insert_shift_row(connection, shift, now));

  JsonValue detail = JsonValue::object();
  detail.set("shift_number", shift.shift_number);
  // At most six places: always written.
  detail.set("opening_float", *minor_to_amount_text(float_minor, precision));
  // Present only on shifts opened automatically, so a missing key means the shift was opened by
  // hand.
  if (auto_opened) detail.set("auto", true);
  TRY(insert_audit_event(connection, "shift_opened", kShiftEntity, shift.local_id, detail, cashier, now));

  const std::string opened_at = format_utc_millis(now);
  // Put together from the inserted values instead of being read back, so a field added to the row
  // has to be filled in here as well as in NewShift.
  return ShiftRow{
      .local_id = shift.local_id,
      .shift_number = shift.shift_number,
      .pos_profile = shift.pos_profile,
      .company = shift.company,
      .cashier = shift.cashier,
      .closed = false,
      .opened_at = opened_at,
      .closed_at = std::nullopt,
      .currency = shift.currency,
      .precision = precision,
      .cash_mode = shift.cash_mode,
      .opening_float = *Decimal::from_minor_units(float_minor, precision),
      .notes = std::nullopt,
      .erp_name = std::nullopt,
      .sync_state = SyncState::local,
  };
}

// Only looks. Unless the caller is already inside a transaction that holds the write lock, the
// shift may be closed between this check and the sale that relies on it.
Result<ShiftRow> require_open_shift(Connection& connection) {
  TRY_ASSIGN(std::optional<ShiftRow> open, current_open_shift(connection));
  if (!open) return std::unexpected(CoreError::validation("Open a shift before selling"));
  return std::move(*open);
}

// The shift's own cash mode is compared first, so it stays cash when the bootstrap is null or the
// profile has since dropped that mode.
bool is_cash_type(std::string_view mode, std::string_view shift_cash_mode, const Bootstrap* bootstrap) {
  return mode == shift_cash_mode || (bootstrap != nullptr && is_cash_mode(bootstrap->payment_methods, mode));
}

// For Cash with 500 collected, a float of 100, 50 received on account and 30 paid out, the result
// is 500 + 100 + 50 - 30 = 620. For a mode not of cash type only the collected amount counts,
// though a mode with receipts still gets a row.
Result<PerModeAmounts> expected_by_mode(const ShiftRow& shift, const ShiftTotals& totals, const Bootstrap* bootstrap) {
  std::vector<std::string> modes;
  // Adds a mode once, at its first mention. The calls below therefore fix the order: the shift's
  // cash mode, then the profile's methods, then modes found only in payments or receipts, such as
  // one removed from the profile during the shift.
  const auto note = [&](std::string_view mode) {
    if (std::ranges::find(modes, mode) == modes.end()) modes.emplace_back(mode);
  };
  note(shift.cash_mode);
  if (bootstrap != nullptr) {
    for (const BootstrapPayment& method : bootstrap->payment_methods) note(method.mode_of_payment);
  }
  for (const auto& entry : totals.collected.entries()) note(entry.first);
  for (const auto& entry : totals.received.entries()) note(entry.first);

  PerModeAmounts expected;
  for (const std::string& mode : modes) {
    Decimal amount = Decimal::from_int(0);
    if (const Decimal* collected = totals.collected.find(mode)) amount = *collected;
    // The opening float goes to the shift's cash mode alone. A second cash-type mode gets its
    // receipts and paid-outs but no float, or the float would be expected twice.
    if (mode == shift.cash_mode) {
      TRY_ASSIGN(amount, in_range(amount.add(shift.opening_float)));
    }
    if (is_cash_type(mode, shift.cash_mode, bootstrap)) {
      if (const Decimal* received = totals.received.find(mode)) {
        TRY_ASSIGN(amount, in_range(amount.add(*received)));
      }
      if (const Decimal* paid = totals.paid_out.find(mode)) {
        TRY_ASSIGN(amount, in_range(amount.sub(*paid)));
      }
    }
    TRY(expected.add(mode, amount));
  }
  return expected;
}

}  // namespace pos
