/*
 * Gathers the sync problems list in two database jobs and merges the results in a fixed order:
 * outbox events, charge gaps, refused cancellations, refused facility changes. The first job reads
 * the three extra kinds as finished entries, along with the rules by which the outbox rows of the
 * second job are judged. The charge row reader is shared with the dismissal, which also calls the
 * count kept here to refresh the shared number of charge problems. The session seam passes PIN
 * checks on to the till's session.
 */
#include "restaurant-core/src/service/sync/sync_problems.hpp"

#include <chrono>
#include <cstdint>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/src/bills/charges.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

// 7 days of 86400 seconds. It bounds the refused cancellations and facility changes only; outbox
// events and charge gaps are listed whatever their age.
constexpr std::chrono::seconds kLookBack{604800};
constexpr std::string_view kCancelRefused = "Cancel refused at sync: this bill was already cancelled on another till";

// What the first job reads besides the outbox rows.
struct ProblemSources {
  SyncProblemSources rules;
  std::vector<SyncProblemView> charges;
  std::vector<SyncProblemView> cancels;
  std::vector<SyncProblemView> facilities;
};

// Three cases give none: a null column, text that is not JSON, and JSON that read_charge_gap does
// not accept. Bad stored text therefore never fails the whole list.
std::optional<ChargeGap> gap_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = pos::parse_json(*text);
  if (!value) return std::nullopt;
  auto gap = read_charge_gap(*value);
  if (!gap) return std::nullopt;
  return std::move(*gap);
}

// Takes the gap by value because it is altered before it is stored in the view. The entry's time
// is that of the last check, or the row's creation when it was never checked.
SyncProblemView charge_problem_entry(pos::Connection& db, const ChargeCheckRow& row, ChargeGap gap) {
  const std::string number = order_number_for_event(db, row.order_local_id, JsonValue());
  const std::string suffix = row.receipt_no ? fmt::format(" · bill {}", *row.receipt_no) : std::string();
  SyncProblemView view{
      .event_id = "charge:" + row.invoice_local_id,
      .kind = "charge",
      .local_id = row.order_local_id,
      .label = fmt::format("Order {}{}", number, suffix),
      .error = charge_problem_message(gap, row.receipt_no),
      .dismissible = true,
      .created_at = row.checked_at.value_or(row.created_at),
  };
  // The row's receipt number replaces the one inside the gap, so the label, the message and the
  // charge data name the same bill. It has to be set before the text is made.
  gap.receipt_no = row.receipt_no;
  // The stored member order, not the sorted one of an object built here.
  view.charge = *pos::parse_json(gap.stored_text());
  return view;
}

// Null or blank text gives the fixed sentence alone; " Not allowed " gives the sentence followed
// by ". Not allowed".
std::string refused_cancel_error(const std::optional<std::string>& error_text) {
  if (!error_text) return std::string(kCancelRefused);
  const std::string_view trimmed = pos::trim(*error_text);
  return trimmed.empty() ? std::string(kCancelRefused) : fmt::format("{}. {}", kCancelRefused, trimmed);
}

// Reads by position, so it depends on the column order of the sales_invoice query in
// load_sync_problem_sources.
SyncProblemView refused_cancel_entry(const pos::Row& row) {
  return SyncProblemView{
      .event_id = row.get<std::string>(0),
      .kind = "sale",
      .local_id = row.get<std::string>(1),
      .label = row.get<std::string>(2),
      .error = refused_cancel_error(row.get<std::optional<std::string>>(3)),
      .created_at = row.get<std::string>(4),
      .cancel_refused = true,
  };
}

// Bound by position to the Customer Credit Facility query below. The error stays empty when the
// outbox row holds no text.
SyncProblemView refused_facility_entry(const pos::Row& row) {
  return SyncProblemView{
      .event_id = row.get<std::string>(0),
      .kind = "customer",
      .local_id = row.get<std::string>(1),
      .label = row.get<std::string>(2),
      .error = row.get<std::optional<std::string>>(3),
      .created_at = row.get<std::string>(4),
      .facility_refused = true,
  };
}

// Steps through every row of the query and hands each to `read`. A cutoff is bound as the first
// parameter, so it must be given exactly when the SQL contains ?1.
template <class Read>
void walk(pos::Connection& db, std::string_view sql, std::optional<std::string_view> cutoff, Read&& read) {
  auto statement = db.prepare(sql);
  if (cutoff) statement.bind(*cutoff);
  while (statement.step()) read(statement.row());
}

// One job fills all four sources; refusals_from_hub is not known here and is set by the caller
// afterwards.
Result<ProblemSources> load_sync_problem_sources(pos::Connection& db, std::string_view cutoff) {
  return store_guarded([&] {
    ProblemSources out;
    // Only events still in the queue count, so a put-off record left behind by a finished event is
    // ignored. The event id maps to its last error, which may be null.
    walk(db,
         fmt::format("SELECT p.event_id, p.answers, p.last_error FROM rest_outbox_put_off p JOIN sync_outbox o"
                     " ON o.event_id = p.event_id WHERE o.state IN ('pending', 'retry', 'leased') AND {}"
                     " ORDER BY o.sequence_no",
                     outbox::put_off_for_good("o")),
         std::nullopt, [&](const pos::Row& row) {
           out.rules.put_off.insert_or_assign(row.get<std::string>(0), row.get<std::optional<std::string>>(2));
         });
    walk(db,
         fmt::format("SELECT c.event_id FROM rest_chain c WHERE c.is_change = 0 AND c.event_id IN {}"
                     " ORDER BY c.sequence_no",
                     outbox::stuck_closure("via = 1")),
         std::nullopt, [&](const pos::Row& row) { out.rules.waiting_for_order.insert(row.get<std::string>(0)); });
    // The rows are collected first and turned into entries after the walk, since
    // charge_problem_entry does its own lookup on the same connection.
    std::vector<ChargeCheckRow> charges;
    walk(db,
         fmt::format("SELECT {} FROM rest_charge_check WHERE state = 'gap' ORDER BY created_at, invoice_local_id",
                     kChargeCheckColumns),
         std::nullopt, [&](const pos::Row& row) { charges.push_back(read_charge_check_row(row)); });
    for (ChargeCheckRow& row : charges) {
      // A row whose gap cannot be read gets no entry. Moving the gap out is harmless, as the
      // callee uses only the row's other fields.
      if (row.gap) out.charges.push_back(charge_problem_entry(db, row, std::move(*row.gap)));
    }
    // The outbox event is 'done' here although the return was refused, so the outbox list, which
    // leaves out done events, would not show it.
    walk(db,
         "SELECT o.event_id, si.local_id, COALESCE(o.label, si.offline_number), o.last_error_text, si.created_at"
         " FROM sales_invoice si JOIN sync_outbox o ON o.aggregate_type = 'Sales Invoice'"
         " AND o.aggregate_local_id = si.local_id WHERE si.is_return = 1 AND si.sync_state = 'refused'"
         " AND si.created_at >= ?1 AND o.state = 'done' ORDER BY si.created_at DESC",
         cutoff, [&](const pos::Row& row) { out.cancels.push_back(refused_cancel_entry(row)); });
    // For a finished event, a stored error code is what marks the refusal. Its age counts from
    // done_at, or from updated_at when that is null.
    walk(db,
         "SELECT event_id, aggregate_local_id, COALESCE(label, aggregate_local_id), last_error_text,"
         " COALESCE(done_at, updated_at) FROM sync_outbox WHERE aggregate_type = 'Customer Credit Facility'"
         " AND state = 'done' AND last_error_code IS NOT NULL AND COALESCE(done_at, updated_at) >= ?1"
         " ORDER BY COALESCE(done_at, updated_at) DESC",
         cutoff, [&](const pos::Row& row) { out.facilities.push_back(refused_facility_entry(row)); });
    return out;
  });
}

// Newest first and capped at 1000 rows, so with more unfinished events the oldest ones fall off
// the list.
Result<std::vector<pos::OutboxProblemRow>> list_outbox_problem_rows(pos::Connection& db) {
  return store_guarded([&] {
    std::vector<pos::OutboxProblemRow> rows;
    walk(db,
         "SELECT event_id, aggregate_type, aggregate_local_id, label, state, attempt_count, next_attempt_at,"
         " last_error_code, last_error_text, created_at FROM sync_outbox WHERE state != 'done'"
         " ORDER BY sequence_no DESC LIMIT 1000",
         std::nullopt, [&](const pos::Row& row) { rows.push_back(pos::read_outbox_problem_row(row)); });
    return rows;
  });
}

// Moves the entries out, so `more` keeps its size but its elements must not be read again.
void append(std::vector<SyncProblemView>& list, std::vector<SyncProblemView>& more) {
  list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

// The session does the check; of the entry it returns, only the user name goes back to the core.
pos::Result<std::string> SessionSyncEventSeam::verify_approver_pin(pos::PosApp&, std::string_view approver,
                                                                   std::string_view pin,
                                                                   std::span<const std::string> approver_roles) {
  TRY_ASSIGN(ManagerEntry approved, session_.verify_approver_pin(approver, pin, approver_roles));
  return std::move(approved.user);
}

// The positions follow kChargeCheckColumns, so a column added or moved there needs the same change
// here.
ChargeCheckRow read_charge_check_row(const pos::Row& row) {
  return ChargeCheckRow{
      .invoice_local_id = row.get<std::string>(0),
      .order_local_id = row.get<std::string>(1),
      .receipt_no = row.get<std::optional<std::string>>(2),
      .state = row.get<std::string>(3),
      .gap = gap_of(row.get<std::optional<std::string>>(4)),
      .created_at = row.get<std::string>(5),
      .checked_at = row.get<std::optional<std::string>>(6),
  };
}

// A merged order gets its own text and its lines are not listed. Otherwise each line reads as name
// and quantity, such as "Tea x2", with the item code in place of a missing name. A null or empty
// receipt number becomes "a bill".
std::string charge_problem_message(const ChargeGap& gap, const std::optional<std::string>& receipt_no) {
  const std::string bill = receipt_no && !receipt_no->empty() ? fmt::format("bill {}", *receipt_no) : "a bill";
  if (gap.merged_into) {
    return fmt::format(
        "The outlet hub merged this order into order {} before {} of it reached the hub: its items may be charged "
        "again on that order's bill. Check both bills and refund a double charge",
        *gap.merged_into, bill);
  }
  std::vector<std::string> items;
  items.reserve(gap.lines.size());
  for (const GapLine& line : gap.lines)
    items.push_back(fmt::format("{} x{}", line.item_name.value_or(line.item_code), line.qty));
  return fmt::format(
      "The outlet hub's copy of this order has items {} did not charge ({}; {}): the bill was taken while this till "
      "could not reach the hub. Charge them on a new order, then dismiss this",
      bill, fmt::join(items, ", "), gap.amount);
}

// Ids "a" and "b" give {"retried":["a","b"]}; with no ids the array is still present, but empty.
JsonValue retry_result_json(const RetryResult& result) {
  JsonValue ids = JsonValue::array();
  for (const std::string& id : result.retried) ids.push_back(JsonValue(id));
  JsonValue out = JsonValue::object();
  out.set("retried", std::move(ids));
  return out;
}

Result<std::vector<SyncProblemView>> RestaurantService::sync_problems() const {
  TRY(acting_user_after_idle_check());
  // Made in the UTC text form with milliseconds, because the queries compare it with stored times
  // as text.
  const std::string cutoff = pos::format_utc_millis(clock_->now() - kLookBack);
  TRY_ASSIGN(ProblemSources sources,
             job_result(app_->db_task([&](pos::Connection& db) { return load_sync_problem_sources(db, cutoff); })));
  // Must be set before the loop below, which judges each row by these rules.
  sources.rules.refusals_from_hub = device_role() == pos::DeviceRole::terminal;
  TRY_ASSIGN(const std::vector<pos::OutboxProblemRow> rows,
             job_result(app_->db_task([](pos::Connection& db) { return list_outbox_problem_rows(db); })));

  std::vector<SyncProblemView> list;
  for (const pos::OutboxProblemRow& row : rows) {
    // No entry comes back for a row that the rules do not count as a problem, so the list can be
    // shorter than the rows read.
    if (auto entry = sync_problem_view(row, sources.rules)) list.push_back(std::move(*entry));
  }
  append(list, sources.charges);
  append(list, sources.cancels);
  append(list, sources.facilities);
  return list;
}

// Brings the shared count up to date with the database. If counting fails, the old number stays
// and nothing is published.
void RestaurantService::charge_problem_count(SyncProblemHooks& hooks) const {
  const auto counted = job_result(app_->db_task([](pos::Connection& db) { return count_charge_gaps(db); }));
  if (!counted) {
    pos::log_warn(fmt::format("charge problems not counted: {}", counted.error().message));
    return;
  }
  // The exchange stores the new count and returns the old one in a single step: going from 2 to 1
  // publishes, while 1 to 1 stays silent.
  if (shared_->charge_problems.exchange(*counted) != *counted) hooks.publish_hub_status();
}

}  // namespace restaurant
