/*
 * Splits a dismissal by the form of its event id. An id that begins with "charge:" names a row of
 * rest_charge_check and is settled by a local job; other ids go to the core's outbox dismissal
 * with the till's session as PIN seam. The approver and a non-blank reason are demanded before
 * either path is chosen. The charge path ends with a fresh problem count, the outbox path with hub
 * refreshes and the announcement of the orders that changed.
 */
#include "restaurant-core/src/service/sync/sync_dismiss.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

// Must match the id charge_problem_entry builds: "charge:INV-7" is cut back to the invoice id
// "INV-7" for the lookup.
constexpr std::string_view kChargePrefix = "charge:";
constexpr std::string_view kDismissAction = "dismiss refused changes";

// The orders a dismissal changed, to this till's pages and, on the hub, to
// its devices.
void announce_dismissed_changes(const RestaurantService& service, std::span<const std::string> local_ids) {
  if (local_ids.empty()) return;
  std::vector<OrderRecord> orders;
  std::vector<std::string> unread;
  const auto loaded = service.app().db_task([&](pos::Connection& db) -> pos::Result<void> {
    for (const std::string& id : local_ids) {
      if (auto order = load_order_state_record(db, id)) {
        orders.push_back(std::move(*order));
      } else {
        unread.push_back(id);
      }
    }
    return {};
  });
  if (!loaded) {
    // A task that failed part way may have filled both lists, so they are rebuilt: no order is
    // announced from its record and every id goes out by name.
    orders.clear();
    unread.assign(local_ids.begin(), local_ids.end());
  }
  service.announce_orders_changed(orders);
  // An order that cannot be read is still named, so that its pages drop or reload it.
  if (!unread.empty()) service.events().orders_changed(unread);
}

}  // namespace

Result<std::optional<ChargeCheckRow>> dismiss_charge_problem_job(pos::Connection& db, std::string_view invoice_local_id,
                                                                 std::string_view user, std::string_view reason,
                                                                 pos::Instant now) {
  return from_core(pos::sqlite_guarded([&]() -> pos::Result<std::optional<ChargeCheckRow>> {
    auto statement =
        db.prepare(fmt::format("SELECT {} FROM rest_charge_check WHERE invoice_local_id = ?1", kChargeCheckColumns));
    statement.bind(invoice_local_id);
    if (!statement.step()) return std::nullopt;
    // Read before the update, so the returned row still carries the state and gap it had when it
    // was a problem.
    ChargeCheckRow row = read_charge_check_row(statement.row());

    pos::Transaction transaction(db, pos::TransactionKind::immediate);
    // The state is tested again here because the read above ran outside the transaction and did
    // not look at it.
    db.execute(
        "UPDATE rest_charge_check SET state = 'dismissed', dismissed_by = ?1, dismiss_reason = ?2, dismissed_at = ?3 "
        "WHERE invoice_local_id = ?4 AND state = 'gap'",
        user, reason, pos::format_utc_millis(now), invoice_local_id);
    // Not in state 'gap' (any more): the transaction is dropped unwritten.
    if (db.changes() == 0) return std::nullopt;

    // Keys in ascending order, as every object built here goes out.
    pos::JsonValue detail = pos::JsonValue::object();
    // Null when the stored gap is missing or unreadable; the dismissal still goes through.
    detail.set("gap", row.gap ? row.gap->to_value() : pos::JsonValue());
    detail.set("invoice", row.invoice_local_id);
    detail.set("reason", reason);
    // Must come before the commit: if the audit row fails, TRY leaves early and the state change
    // goes with the transaction.
    TRY(pos::insert_audit_event(db, "charge_problem_dismissed", "Tovira Order", row.order_local_id, detail, user, now));
    transaction.commit();
    return row;
  }));
}

Result<pos::DismissResult> RestaurantService::dismiss_sync_event(std::string_view event_id, std::string_view approver,
                                                                 std::string_view pin, std::string_view reason,
                                                                 SyncProblemHooks& hooks) const {
  TRY_ASSIGN(const std::string manager, named_approver(approver, pin));
  const std::string why(pos::trim(reason));
  // Tested after trimming, so a reason of blanks alone is refused; the trimmed text is what gets
  // stored.
  if (why.empty()) return std::unexpected(RestaurantError(ErrorCode::validation, "Say why the change is dismissed"));

  if (event_id.starts_with(kChargePrefix)) {
    TRY_ASSIGN(const ManagerEntry approved, manager_approval(manager, pin, kApproveVoids));
    const pos::Instant now = clock_->now();
    const std::string_view invoice = event_id.substr(kChargePrefix.size());
    TRY_ASSIGN(const std::optional<ChargeCheckRow> dismissed, job_result(app_->db_task([&](pos::Connection& db) {
                 return dismiss_charge_problem_job(db, invoice, approved.user, why, now);
               })));
    if (!dismissed) {
      // Also the answer when the same charge problem is dismissed a second time, as its state is
      // no longer 'gap'.
      return std::unexpected(RestaurantError(ErrorCode::not_found, fmt::format("Sync problem {} not found", event_id)));
    }
    // Counts again now that one gap fewer is stored, which publishes the hub status if the number
    // moved.
    charge_problem_count(hooks);
    return pos::DismissResult{.dismissed = {std::string(event_id)}, .sent = {}, .queued = 0};
  }

  // The acting user, the approver's role and the PIN are each proven before the core is called, so
  // a failure here leaves the event untouched.
  TRY(acting_user());
  TRY_ASSIGN(const std::vector<std::string> roles, require_approver_role(manager, kDismissAction));
  TRY(from_core(seams_.session->check_pin(manager, pin)));
  SessionSyncEventSeam seam(*seams_.session, *seams_.events);
  TRY_ASSIGN(pos::DismissResult result, from_core(app_->dismiss_sync_event(event_id, manager, pin, why, roles, seam)));

  // Taking the list also empties it, so each marked order is asked for once.
  if (const std::vector<std::string> refresh = hooks.take_hub_refresh_orders(); !refresh.empty()) {
    seams_.hub->refresh_orders_from_hub(refresh);
  }
  announce_dismissed_changes(*this, shared_->changed_orders.take());
  return result;
}

}  // namespace restaurant
