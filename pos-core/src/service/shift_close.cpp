/*
 * Closes the open shift: typed counts are checked against the expected amounts and stored, then
 * sent on as a JSON document in the outbox and noted in the audit log. close_shift drives the
 * helpers, and one set of totals and count rows feeds the stored counts, the document, the audit
 * detail and the returned summary, so they agree. The order matters: the outbox event comes before
 * the audit event, which carries its id, and before the summary, which reads paid-outs and
 * receipts back out of that event.
 */
#include "pos-core/src/service/shift_close.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sales/shift.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "pos-core/src/session/approval_subjects.hpp"

namespace pos {

namespace {

// Names both the outbox aggregate and the audit entity. shift_summary looks up a closed shift's
// document by an equal constant in shifts.cpp, so changing one alone would leave closed shifts
// without their paid-out, received and on-account figures.
constexpr std::string_view kShiftEntity = "Tovira POS Shift";
constexpr std::size_t kMaxCountedRows = 20;
constexpr std::size_t kNotesLimit = 500;

CoreError invalid(std::string message) { return CoreError::validation(std::move(message)); }

// Exactly the shift's decimals, rounded ties-to-even; never "-0.00".
Result<std::string> money(const Decimal& amount, std::uint32_t precision) {
  TRY_ASSIGN(const std::int64_t minor, to_minor_units(amount, precision));
  return format_minor(minor, precision);
}

// A sum that leaves the allowed range fails here and, passed up by TRY, ends the whole close, so
// no clipped total reaches the document.
Result<void> sum_into(Decimal& total, const Decimal& amount) {
  TRY_ASSIGN(total, amount_in_range(total.add(amount)));
  return {};
}

// A stored timestamp to whole seconds: "2025-01-31T08:00:00.123Z" is sent as
// "2025-01-31T08:00:00Z"; a text without a point goes unchanged.
std::string whole_seconds(std::string_view stored) {
  const std::size_t point = stored.find('.');
  if (point == std::string_view::npos) return std::string(stored);
  return fmt::format("{}Z", stored.substr(0, point));
}

// The counts as typed, checked against the expected modes, then one row per
// expected mode in its order.
Result<std::vector<ShiftPaymentCount>> payment_rows(const ShiftRow& shift, const PerModeAmounts& expected,
                                                    std::span<const CountedAmount> counted) {
  // Names are kept trimmed, so "Cash" and " Cash " are the same mode and the second one is refused
  // as a repeat. A linear search is enough because close_shift has already limited the list to 20
  // counts.
  std::vector<std::pair<std::string, Decimal>> entered;
  for (const CountedAmount& count : counted) {
    const std::string mode(trim(count.mode_of_payment));
    // The rows below are built from `expected` alone, so a count for a mode outside it would
    // vanish silently if it were not refused here.
    if (expected.find(mode) == nullptr) {
      return std::unexpected(invalid(fmt::format("Mode of payment \"{}\" is not used on this POS Profile", mode)));
    }
    TRY_ASSIGN(const Decimal amount, parse_amount_text(count.amount, mode, shift.precision));
    // The zero test lets a negative zero such as "-0" pass. Only the shift's own cash mode is held
    // to this rule; a count below zero in another mode gets past this check.
    if (mode == shift.cash_mode && amount.is_negative() && !amount.is_zero()) {
      return std::unexpected(invalid("Counted cash must not be negative"));
    }
    if (std::ranges::find(entered, mode, &std::pair<std::string, Decimal>::first) != entered.end()) {
      return std::unexpected(invalid(fmt::format("{} entered twice", mode)));
    }
    entered.emplace_back(mode, amount);
  }

  std::vector<ShiftPaymentCount> rows;
  for (const auto& [mode, amount] : expected.entries()) {
    const auto it = std::ranges::find(entered, mode, &std::pair<std::string, Decimal>::first);
    // With Cash expected at 0.00, Card at 250.00 and Voucher at 0.00, leaving out Cash or Card
    // fails, while a missing Voucher becomes a counted 0.00. Without this a forgotten Card would
    // be booked as a shortage of 250.00.
    if (it == entered.end() && (mode == shift.cash_mode || !amount.is_zero())) {
      return std::unexpected(invalid(fmt::format("Enter the counted amount for {}", mode)));
    }
    rows.push_back({.mode_of_payment = mode,
                    .expected = amount,
                    .counted = it == entered.end() ? Decimal::from_int(0) : it->second});
  }
  return rows;
}

// The shift's line voids, bill clears, no-sales and approvals used, from the
// audit log; an amount that is absent or no decimal counts as zero.
Result<JsonValue> store_controls(Connection& connection, const ShiftRow& shift) {
  TRY_ASSIGN(const std::vector<StoreControlEvent> events, shift_store_control_events(connection, shift.local_id));
  std::int64_t voids = 0;
  std::int64_t clears = 0;
  std::int64_t no_sales = 0;
  std::int64_t approvals = 0;
  Decimal voided;
  Decimal cleared;
  for (const StoreControlEvent& event : events) {
    // Only voids and clears add the amount up, so a no-sale or an approval that has none is still
    // counted.
    const Decimal amount =
        event.amount ? Decimal::parse(*event.amount).value_or(Decimal::from_int(0)) : Decimal::from_int(0);
    if (event.event_type == "line_voided") {
      ++voids;
      TRY(sum_into(voided, amount));
    } else if (event.event_type == "bill_cleared") {
      ++clears;
      TRY(sum_into(cleared, amount));
    } else if (event.event_type == "no_sale") {
      ++no_sales;
    } else if (event.event_type == "approval_used") {
      ++approvals;
    }
  }
  // Applied to the finished sums after the loop, so the amount is rounded once at the end and not
  // per event.
  const auto figure = [&](std::int64_t count, const Decimal& amount) -> Result<JsonValue> {
    JsonValue out = JsonValue::object();
    out.set("count", count);
    TRY_ASSIGN(std::string text, money(amount, shift.precision));
    out.set("amount", std::move(text));
    return out;
  };
  JsonValue out = JsonValue::object();
  TRY_ASSIGN(JsonValue line_voids, figure(voids, voided));
  TRY_ASSIGN(JsonValue bill_clears, figure(clears, cleared));
  out.set("line_voids", std::move(line_voids));
  out.set("bill_clears", std::move(bill_clears));
  out.set("no_sales", no_sales);
  out.set("approvals", approvals);
  return out;
}

// The closed shift as the back office receives it.
struct ShiftDocument {
  JsonValue payload;
  Decimal net_total;
};

// `shift` is the row as it was read while still open, which is why the closing time and the notes
// come in as arguments and not from its fields. The bootstrap is used only to tell which modes are
// of cash type.
Result<ShiftDocument> shift_document(const ShiftRow& shift, std::string_view closed_at,
                                     const std::optional<std::string>& notes, const ShiftTotals& totals,
                                     std::span<const ShiftPaymentCount> rows, const Bootstrap& bootstrap) {
  const std::uint32_t precision = shift.precision;
  const auto text = [&](const Decimal& amount) { return money(amount, precision); };
  // Added, not subtracted, so the returns total has to arrive with its minus sign: sales of 1000
  // and returns of -200 give a net of 800. shift_summary computes its net the same way.
  TRY_ASSIGN(const Decimal net_total, amount_in_range(totals.sales_total.add(totals.returns_total)));

  JsonValue payments = JsonValue::array();
  for (const ShiftPaymentCount& row : rows) {
    const bool cash_type = is_cash_type(row.mode_of_payment, shift.cash_mode, &bootstrap);
    const Decimal* paid_out = totals.paid_out.find(row.mode_of_payment);
    const Decimal* received = totals.received.find(row.mode_of_payment);
    // Paid-outs count only for cash types, the same modes in which expected_by_mode subtracts
    // them.
    const bool paid_out_shown = cash_type && paid_out != nullptr && !paid_out->is_zero();
    const bool received_shown = received != nullptr && !received->is_zero();
    // The shift's cash mode is sent even when every figure is zero. Another mode is dropped only
    // when nothing was expected, counted, paid out or received in it.
    if (row.mode_of_payment != shift.cash_mode && row.expected.is_zero() && row.counted.is_zero() && !paid_out_shown &&
        !received_shown) {
      continue;
    }
    // Negative means money is short: 480 counted against 500 expected gives -20.
    TRY_ASSIGN(const Decimal difference, amount_in_range(row.counted.sub(row.expected)));
    JsonValue payment = JsonValue::object();
    payment.set("mode_of_payment", row.mode_of_payment);
    TRY_ASSIGN(std::string expected_text, text(row.expected));
    TRY_ASSIGN(std::string counted_text, text(row.counted));
    TRY_ASSIGN(std::string difference_text, text(difference));
    payment.set("expected", std::move(expected_text));
    payment.set("counted", std::move(counted_text));
    payment.set("difference", std::move(difference_text));
    // A cash type carries "paid_out" even at zero, whereas "received" appears only when non-zero,
    // whatever the mode. pushed_amounts in shifts.cpp reads both keys back for a closed shift and
    // drops the zeros, so renaming a key here would empty those lists there.
    if (cash_type) {
      TRY_ASSIGN(std::string paid_out_text, text(paid_out != nullptr ? *paid_out : Decimal::from_int(0)));
      payment.set("paid_out", std::move(paid_out_text));
    }
    if (received_shown) {
      TRY_ASSIGN(std::string received_text, text(*received));
      payment.set("received", std::move(received_text));
    }
    payments.push_back(std::move(payment));
  }

  JsonValue invoice_ids = JsonValue::array();
  for (const std::string& id : totals.invoice_local_ids) invoice_ids.push_back(JsonValue(id));

  JsonValue document = JsonValue::object();
  document.set("local_id", shift.local_id);
  document.set("shift_number", shift.shift_number);
  document.set("pos_profile", shift.pos_profile);
  document.set("company", shift.company);
  document.set("cashier", shift.cashier);
  document.set("opened_at", whole_seconds(shift.opened_at));
  document.set("closed_at", whole_seconds(closed_at));
  TRY_ASSIGN(std::string opening_float, text(shift.opening_float));
  document.set("opening_float", std::move(opening_float));
  document.set("sales_count", totals.sales_count);
  document.set("returns_count", totals.returns_count);
  document.set("expense_count", totals.expense_count);
  TRY_ASSIGN(std::string sales_total, text(totals.sales_total));
  TRY_ASSIGN(std::string returns_total, text(totals.returns_total));
  TRY_ASSIGN(std::string tax_total, text(totals.tax_total));
  TRY_ASSIGN(std::string net_total_text, text(net_total));
  document.set("sales_total", std::move(sales_total));
  document.set("returns_total", std::move(returns_total));
  document.set("tax_total", std::move(tax_total));
  document.set("net_total", std::move(net_total_text));
  document.set("payments", std::move(payments));
  document.set("invoice_local_ids", std::move(invoice_ids));
  document.set("notes", notes ? JsonValue(*notes) : JsonValue(nullptr));

  // The same condition decides in shift_summary whether an open shift shows its on-account block,
  // so the block neither appears nor disappears through closing. That function also reads these
  // keys back once the shift is closed.
  if (totals.on_account_sales_count != 0 || totals.receipts_count != 0 ||
      !totals.on_account_returned_amount.is_zero()) {
    Decimal received_amount;
    // Sums the receipts of every mode, cash or not, so this can be more than what receipts add to
    // the expected cash.
    for (const auto& entry : totals.received.entries()) TRY(sum_into(received_amount, entry.second));
    JsonValue on_account = JsonValue::object();
    on_account.set("sales_count", totals.on_account_sales_count);
    TRY_ASSIGN(std::string sales_amount, text(totals.on_account_sales_amount));
    TRY_ASSIGN(std::string returned_amount, text(totals.on_account_returned_amount));
    TRY_ASSIGN(std::string received_text, text(received_amount));
    on_account.set("sales_amount", std::move(sales_amount));
    on_account.set("returned_amount", std::move(returned_amount));
    on_account.set("received_count", totals.receipts_count);
    on_account.set("received_amount", std::move(received_text));
    document.set("on_account", std::move(on_account));
  }
  return ShiftDocument{.payload = std::move(document), .net_total = net_total};
}

// The detail of the "shift_closed" audit event: every row's difference.
Result<JsonValue> closed_detail(const ShiftRow& shift, std::string_view event_id,
                                std::span<const ShiftPaymentCount> rows, std::string_view closing_user) {
  // Covers the modes that shift_document leaves out as well, with a zero difference, so the audit
  // log shows that they were part of the count.
  JsonValue difference = JsonValue::object();
  for (const ShiftPaymentCount& row : rows) {
    TRY_ASSIGN(const Decimal amount, amount_in_range(row.counted.sub(row.expected)));
    TRY_ASSIGN(std::string text, money(amount, shift.precision));
    difference.set(row.mode_of_payment, std::move(text));
  }
  JsonValue detail = JsonValue::object();
  detail.set("shift_number", shift.shift_number);
  detail.set("event_id", event_id);
  detail.set("difference", std::move(difference));
  detail.set("cashier", shift.cashier);
  detail.set("closed_by", closing_user);
  return with_sorted_keys(std::move(detail));
}

}  // namespace

// Device, profile and notes are checked before the transaction starts, which keeps the time the
// write lock is held short. The counts can only be checked inside it, because what they are
// compared with depends on the open shift and its totals.
Result<ShiftSummaryView> close_shift(PosApp& app, std::span<const CountedAmount> counted,
                                     std::optional<std::string_view> notes, const std::optional<std::string>& user) {
  // A list this long is refused before the database is touched.
  if (counted.size() > kMaxCountedRows) return std::unexpected(invalid("Too many counted rows"));
  return app.db_task([&](Connection& connection) -> Result<ShiftSummaryView> {
    TRY_ASSIGN(const DeviceProfile device, require_registered_device(connection));
    // May differ from the cashier who opened the shift; the audit detail therefore records both,
    // as "cashier" and "closed_by".
    const std::string closing_user = document_owner(device, user);
    TRY_ASSIGN(const Bootstrap bootstrap, Bootstrap::load_required(connection));
    TRY_ASSIGN(const std::optional<std::string> clean_notes, clean_text(notes, kNotesLimit, "Notes"));
    // Read once and used for the closing time, the outbox event and the audit event, so all three
    // carry the same moment.
    const Instant now = app.clock().now();
    const std::string closed_at = format_utc_millis(now);
    return sqlite_guarded([&]() -> Result<ShiftSummaryView> {
      // Immediate takes SQLite's write lock at once, before the first read. No other connection
      // can then add a sale or close the shift between the totals being read and the counts being
      // written.
      Transaction transaction(connection, TransactionKind::immediate);
      TRY_ASSIGN(const std::optional<ShiftRow> open, current_open_shift(connection));
      if (!open) return std::unexpected(invalid("No shift is open"));
      const ShiftRow& shift = *open;
      TRY_ASSIGN(const ShiftTotals totals, shift_totals(connection, shift.local_id));
      TRY_ASSIGN(const PerModeAmounts expected, expected_by_mode(shift, totals, &bootstrap));
      TRY_ASSIGN(const std::vector<ShiftPaymentCount> rows, payment_rows(shift, expected, counted));
      // The shift is marked closed before its document exists. The later steps can still fail, and
      // each of them then returns without reaching commit(), so the close does not stand without
      // its outbox and audit events.
      TRY(close_shift_with_counts(connection, shift, closed_at, clean_notes, rows, now));

      TRY_ASSIGN(ShiftDocument document, shift_document(shift, closed_at, clean_notes, totals, rows, bootstrap));
      TRY_ASSIGN(JsonValue controls, store_controls(connection, shift));
      // Added here and not in shift_document, which has no connection and works only from figures
      // it is given.
      document.payload.set("store_controls", std::move(controls));
      // Uses the net total kept as a Decimal beside the payload, so the label can follow the
      // currency's format without parsing the document's text again.
      const std::string label = fmt::format(
          "{} · Shift · {}", shift.shift_number,
          format_amount(document.net_total, currency_rules_for(bootstrap, shift.currency, shift.precision)));
      TRY_ASSIGN(const std::string event_id, insert_outbox_event(connection,
                                                                 NewOutboxEvent{
                                                                     .label = label,
                                                                     .depends_on_event_id = std::nullopt,
                                                                     .aggregate_type = std::string(kShiftEntity),
                                                                     .operation = "submit",
                                                                     .aggregate_local_id = shift.local_id,
                                                                     .payload = std::move(document.payload),
                                                                 },
                                                                 now));
      TRY_ASSIGN(const JsonValue detail, closed_detail(shift, event_id, rows, closing_user));
      TRY(insert_audit_event(connection, "shift_closed", kShiftEntity, shift.local_id, detail, closing_user, now));

      // `shift` still says it is open, and shift_summary would take its open branch for it.
      // Reading the row again gives the closed state, closing time and notes, and the closed
      // branch then finds the counts and the outbox event written above.
      TRY_ASSIGN(const std::optional<ShiftRow> closed, shift_by_local_id(connection, shift.local_id));
      if (!closed) return std::unexpected(CoreError::not_found("Shift not found"));
      // Closing writes the counts, never the documents the totals are made of.
      TRY_ASSIGN(ShiftSummaryView summary, shift_summary(connection, *closed, totals, &bootstrap));
      // Last on purpose: the summary can fail too, and a failure after the commit would report an
      // error for a shift that is already closed.
      transaction.commit();
      return summary;
    });
  });
}

}  // namespace pos
