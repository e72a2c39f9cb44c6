/*
 * Finds an open shift that lacks its Day Open event and queues that event again, doing nothing
 * when no shift is open or no event is missing. The checks run from the cheapest reason to stop to
 * the reads that only a real requeue needs. Sync is woken only after the transaction has
 * committed.
 */
#include "restaurant-core/src/service/day/day_open_reconcile.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/day/day_open_event.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/service/day/day_lookups.hpp"

namespace restaurant {

namespace {

// Whether it queued the event.
Result<bool> reconcile(const RestaurantService& service) {
  TRY_ASSIGN(const std::optional<pos::ShiftSummaryView> open, open_shift_summary(service));
  if (!open) return false;
  TRY_ASSIGN(const bool missing, day_open_needs_queueing(service.app().database(), open->local_id));
  if (!missing) return false;
  TRY_ASSIGN(const DayHeader day, day_open_requirement(service, open));
  // The event is dated by the shift's own day, never by today's; without that date it is not
  // queued, as today's could be the wrong one.
  if (!day.given_date) {
    pos::log_warn("Day Open not queued again: the shift's business date is unknown", {{"shift", open->shift_number}});
    return false;
  }
  // The shift being repaired is still open, so the count comes from a closed one, as it does in
  // open_day.
  TRY_ASSIGN(const std::optional<pos::ShiftSummaryView> last_closed, last_closed_shift(service));
  const std::optional<std::string> counted = last_counted_cash(last_closed, day.cash_mode);
  const pos::Instant now = service.clock().now();
  TRY_ASSIGN(const bool queued, in_day_transaction(service, [&](pos::Connection& db) -> Result<bool> {
               pos::EventQueue queue{.connection = db, .registry = service.app().registry(), .queued = 0, .now = now};
               return requeue_day_open(queue, *open, *day.given_date, counted);
             }));
  // False is a successful answer, not an error: the transaction was committed, but no event was
  // queued, so there is nothing to count or send.
  if (!queued) return false;
  pos::log_warn("Day Open queued again: the open had no event", {{"shift", open->local_id}});
  service.app().refresh_outbox_counts();
  service.app().wake_sync();
  return true;
}

}  // namespace

void day_open_reconcile(const RestaurantService& service) {
  const SettlePermit day_lock = service.write_lock().acquire();
  // Tests for an error, not for the bool inside: a run that had nothing to queue passes silently.
  if (const auto run = reconcile(service); !run) {
    pos::log_event(pos::LogLevel::debug, fmt::format("day open reconcile: {}", run.error().message));
  }
}

}  // namespace restaurant
