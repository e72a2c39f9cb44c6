#pragma once

// Sending refused changes again on a manager's approval: a refused order
// change takes the changes held behind it along, and a held change is never
// retried by itself. The work is found before the PIN is checked.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/handlers/outbox_retry.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/sync/sync_problem_view.hpp"

namespace restaurant {

// A refused change and the changes held behind it, in outbox order.
struct RefusedChange {
  std::string event_id;
  std::vector<std::string> held;

  bool operator==(const RefusedChange&) const = default;
};

// For a blocked event that is no held change itself: the later blocked
// events of the same order as long as they are held ("dependency_blocked");
// none for any other event, an empty list for a document other than an order.
Result<std::optional<std::vector<std::string>>> held_changes_of(pos::Connection& db, std::string_view event_id);

// The refused changes among the ids, in their order, with their held changes;
// other ids are passed over.
Result<std::vector<RefusedChange>> collect_refused_changes(pos::Connection& db, std::span<const std::string> event_ids);

// A blocked credit facility change the outlet hub refused only because it
// does not support it.
Result<bool> is_facility_refused_by_hub(pos::Connection& db, std::string_view event_id);

// The ids of the retryable entries that carry no charge, in list order.
std::vector<std::string> retryable_event_ids(std::span<const SyncProblemView> problems);

// Makes the held changes due, then the refused one; the refused id followed
// by the held ids, or the first failure (the ones before it stay due).
Result<std::vector<std::string>> retry_refused_change(pos::PosApp& app, pos::SyncEventSeam& seam,
                                                      const RefusedChange& change);

}  // namespace restaurant
