/*
 * Turns refused outbox rows back into due ones once a manager has approved it. Both service
 * methods take the same path: name the approver, require an acting user, read the outbox in a
 * database job, prove the PIN, then retry through a seam built from the session. The reads run
 * inside store_guarded, so a SQLite failure comes back as a RestaurantError. The lookup sits
 * between check_manager_pin and prove_manager_pin, so a request with nothing to retry returns
 * before the PIN is proven.
 */
#include "restaurant-core/src/service/sync/sync_retry.hpp"

#include <cstdint>
#include <tuple>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/sync/sync_problems.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kRetryAction = "retry refused changes";
constexpr std::string_view kHeldBack = "dependency_blocked";
constexpr std::string_view kOnlyRefused =
    "Only a refused change is retried (a held one goes with the change it follows)";
constexpr std::string_view kNothingToRetry = "No refused change can be sent again";
constexpr std::string_view kRetryOnHub =
    "The outlet hub refused this change and its tickets were cancelled: dismiss it here; a change ERPNext refused is "
    "retried on the outlet hub";

RestaurantError validation(std::string_view text) { return {ErrorCode::validation, text}; }

// Two kinds of nothing come back and callers must keep them apart: nullopt means the event is not
// a refused change, an empty list means it is one with no followers. With blocked rows of one
// order numbered 5 refused, 6 held, 7 held, 8 refused, 9 held, asking for 5 gives 6 and 7, and
// asking for 6 gives nullopt.
std::optional<std::vector<std::string>> held_changes_on(pos::Connection& db, std::string_view event_id) {
  const auto refused = db.query_row<std::string, std::string, std::optional<std::string>>(
      "SELECT aggregate_type, aggregate_local_id, last_error_code FROM sync_outbox WHERE event_id = ?1 AND state = "
      "'blocked'",
      event_id);
  if (!refused) return std::nullopt;
  const auto& [type, local_id, code] = *refused;
  // A NULL error code compares unequal to kHeldBack, so a blocked row without a code counts as
  // refused.
  if (code == kHeldBack) return std::nullopt;
  std::vector<std::string> held;
  if (type != "Tovira Order") return held;
  const auto later = db.query<std::string, std::optional<std::string>>(
      "SELECT event_id, last_error_code FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 AND "
      "state = 'blocked' AND sequence_no > (SELECT sequence_no FROM sync_outbox WHERE event_id = ?3) ORDER BY "
      "sequence_no",
      type, local_id, event_id);
  for (const auto& [id, later_code] : later) {
    // The run ends at the next refused row, because the held rows after that one wait on it and go
    // with its own retry.
    if (later_code != kHeldBack) break;
    held.push_back(id);
  }
  return held;
}

}  // namespace

Result<std::optional<std::vector<std::string>>> held_changes_of(pos::Connection& db, std::string_view event_id) {
  return store_guarded([&] { return held_changes_on(db, event_id); });
}

Result<std::vector<RefusedChange>> collect_refused_changes(pos::Connection& db,
                                                           std::span<const std::string> event_ids) {
  return store_guarded([&] {
    std::vector<RefusedChange> found;
    for (const std::string& id : event_ids) {
      if (auto held = held_changes_on(db, id)) found.push_back({id, std::move(*held)});
    }
    return found;
  });
}

Result<bool> is_facility_refused_by_hub(pos::Connection& db, std::string_view event_id) {
  return store_guarded([&] {
    // SELECT EXISTS yields 1 or 0, so an unknown id reads as false and not as an error.
    const auto answer = db.query_row<std::int64_t>(
        "SELECT EXISTS (SELECT 1 FROM sync_outbox WHERE event_id = ?1 AND state = 'blocked' AND aggregate_type = "
        "'Customer Credit Facility' AND last_error_code = ?2)",
        event_id, "hub_unsupported");
    return answer && std::get<0>(*answer) == 1;
  });
}

std::vector<std::string> retryable_event_ids(std::span<const SyncProblemView> problems) {
  std::vector<std::string> ids;
  for (const SyncProblemView& problem : problems) {
    if (problem.retryable && !problem.charge) ids.push_back(problem.event_id);
  }
  return ids;
}

Result<std::vector<std::string>> retry_refused_change(pos::PosApp& app, pos::SyncEventSeam& seam,
                                                      const RefusedChange& change) {
  // The refused change goes last on purpose. If a held one fails, the refused row is still
  // blocked, so held_changes_on finds it again together with the followers still blocked. In the
  // other order a failure would strand the held rows, which cannot be retried by themselves.
  for (const std::string& id : change.held) TRY(from_core(app.retry_sync_event(id, seam)));
  TRY(from_core(app.retry_sync_event(change.event_id, seam)));
  std::vector<std::string> retried{change.event_id};
  retried.insert(retried.end(), change.held.begin(), change.held.end());
  return retried;
}

Result<RetryResult> RestaurantService::retry_sync_event(std::string_view event_id, std::string_view approver,
                                                        std::string_view pin) const {
  TRY_ASSIGN(const std::string manager, named_approver(approver, pin));
  TRY(acting_user());
  TRY_ASSIGN(const bool hub_unsupported,
             job_result(app_->db_task([&](pos::Connection& db) { return is_facility_refused_by_hub(db, event_id); })));
  // A terminal gets past this point only for a facility change the hub does not support; its other
  // refusals end here, before the PIN is looked at.
  if (device_role() == pos::DeviceRole::terminal && !hub_unsupported) {
    return std::unexpected(validation(kRetryOnHub));
  }
  TRY_ASSIGN(const CheckedManager checked, check_manager_pin(manager, pin, kRetryAction));
  TRY_ASSIGN(std::optional<std::vector<std::string>> held,
             job_result(app_->db_task([&](pos::Connection& db) { return held_changes_of(db, event_id); })));
  // Only nullopt is turned away; an empty list goes on and retries the refused change alone.
  if (!held) return std::unexpected(validation(kOnlyRefused));

  TRY(prove_manager_pin(checked, pin));
  SessionSyncEventSeam seam(*seams_.session, *seams_.events);
  TRY_ASSIGN(std::vector<std::string> retried,
             retry_refused_change(*app_, seam, RefusedChange{std::string(event_id), std::move(*held)}));
  return RetryResult{std::move(retried)};
}

Result<RetryResult> RestaurantService::retry_all_sync_events(std::string_view approver, std::string_view pin) const {
  TRY_ASSIGN(const std::string manager, named_approver(approver, pin));
  TRY(acting_user());
  TRY_ASSIGN(const std::vector<SyncProblemView> problems, sync_problems());
  const std::vector<std::string> ids = retryable_event_ids(problems);
  TRY_ASSIGN(const CheckedManager checked, check_manager_pin(manager, pin, kRetryAction));
  // The ids come from the problem list read earlier, so the outbox is asked again and an id that
  // is no longer blocked drops out.
  TRY_ASSIGN(const std::vector<RefusedChange> changes,
             job_result(app_->db_task([&](pos::Connection& db) { return collect_refused_changes(db, ids); })));
  if (changes.empty()) return std::unexpected(validation(kNothingToRetry));

  TRY(prove_manager_pin(checked, pin));
  SessionSyncEventSeam seam(*seams_.session, *seams_.events);
  RetryResult result;
  for (const RefusedChange& change : changes) {
    // A failure here returns the error without the ids gathered so far, although the changes
    // already retried stay due.
    TRY_ASSIGN(std::vector<std::string> retried, retry_refused_change(*app_, seam, change));
    result.retried.insert(result.retried.end(), retried.begin(), retried.end());
  }
  return result;
}

}  // namespace restaurant
