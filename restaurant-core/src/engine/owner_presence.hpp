#pragma once

// Whether the till that owns an order is safe to bill around: offline, holding
// changes the hub lacks, or current; and the jobs that read the order lists
// the tills report. Each job is one read under the connection lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/database.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/outbox.hpp"

namespace restaurant {

// A till heard from within this long counts as present.
inline constexpr int kOwnerRecentSecs = 45;

enum class OwnerPresence : std::uint8_t { offline, pending_changes, current };

struct OwnerConflict {
  std::string device_id;
  std::string name;
  OwnerPresence kind;  // offline or pending_changes

  bool operator==(const OwnerConflict&) const = default;
};

// What the owning till last reported to the hub.
struct OwnerReport {
  std::vector<std::string> order_local_ids;  // orders with events still in its chain
  pos::Instant reported_at;
};

// `last_seen_at` is RFC 3339 text; one that does not read counts as offline.
OwnerPresence owner_device_presence(std::optional<std::string_view> last_seen_at,
                                    const std::optional<OwnerReport>& report, std::string_view order_local_id,
                                    pos::Instant now);

// None when the owner is current.
std::optional<OwnerConflict> owner_conflict(OwnerPresence presence, std::string_view device_id, std::string_view name);

// The local ids of the live orders (draft, open, billed, paid), in local-id
// order.
Result<std::vector<std::string>> active_order_ids(pos::Database& database);

Result<std::vector<outbox::ChainedAggregate>> load_chained_aggregates(pos::Database& database);

// The orders with changes or bills waiting in the chain, in chain order
// (outbox::chained_order_keys).
Result<std::vector<std::string>> orders_with_unsent_events(pos::Database& database);

}  // namespace restaurant
