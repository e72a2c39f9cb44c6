/*
 * Judges whether the till owning an order is present, and reads the order lists that tills report.
 * The judgement works only on the values passed in, including the time, and touches no database.
 * Each list comes from one read sent through run_job, which turns the outcome into this module's
 * result type.
 */
#include "restaurant-core/src/engine/owner_presence.hpp"

#include <algorithm>
#include <chrono>
#include <expected>
#include <type_traits>
#include <utility>

#include "pos-core/src/base/rfc3339.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"

namespace restaurant {
namespace {

// One job whose own restaurant failure passes through unchanged.
template <class Job>
auto run_job(pos::Database& database, Job&& job) -> std::invoke_result_t<Job&, pos::Connection&> {
  return job_result(database.run(job));
}

}  // namespace

OwnerPresence owner_device_presence(std::optional<std::string_view> last_seen_at,
                                    const std::optional<OwnerReport>& report, std::string_view order_local_id,
                                    pos::Instant now) {
  // With now at 12:00:45 the cut-off is 12:00:00. The comparisons are strict, so a till last heard
  // from exactly then is still present.
  const pos::Instant cut_off = now - std::chrono::seconds(kOwnerRecentSecs);
  if (report) {
    // Looked at before the report's age: an old report that names the order still means pending
    // changes, not offline.
    if (std::ranges::find(report->order_local_ids, order_local_id) != report->order_local_ids.end()) {
      return OwnerPresence::pending_changes;
    }
    // An old report means offline even if last_seen_at is recent. A recent one is not enough by
    // itself, as last_seen_at must pass the same cut-off below.
    if (report->reported_at < cut_off) return OwnerPresence::offline;
  }
  if (!last_seen_at) return OwnerPresence::offline;
  const auto seen = pos::parse_rfc3339(*last_seen_at);
  if (!seen || seen->instant < cut_off) return OwnerPresence::offline;
  return OwnerPresence::current;
}

std::optional<OwnerConflict> owner_conflict(OwnerPresence presence, std::string_view device_id, std::string_view name) {
  if (presence == OwnerPresence::current) return std::nullopt;
  return OwnerConflict{std::string(device_id), std::string(name), presence};
}

Result<std::vector<std::string>> active_order_ids(pos::Database& database) {
  TRY_ASSIGN(auto orders,
             run_job(database, [](pos::Connection& connection) { return list_order_rows(connection, std::nullopt); }));
  std::vector<std::string> ids;
  ids.reserve(orders.size());
  for (auto& order : orders) ids.push_back(std::move(order.state.local_id));
  return ids;
}

Result<std::vector<outbox::ChainedAggregate>> load_chained_aggregates(pos::Database& database) {
  return run_job(database, [](pos::Connection& connection) { return outbox::chained_aggregates(connection); });
}

Result<std::vector<std::string>> orders_with_unsent_events(pos::Database& database) {
  return run_job(database, [](pos::Connection& connection) { return outbox::chained_order_keys(connection); });
}

}  // namespace restaurant
