#pragma once

// The changes a terminal queued while its outlet hub was away: pushed to the
// hub document by document, made due at once, and the routing of a new
// change behind them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/hub/client/offline.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/service_seams.hpp"

namespace restaurant {

class RestaurantService;

// Makes the documents' waiting events, and the events they wait on, due at
// `now`, in one job; the first failure ends it.
Result<void> make_queued_changes_due(pos::PosApp& app, std::span<const ChainEntry> documents, pos::Instant now);

// Pushes `next` (when given), then each document, stopping at the first the
// hub cannot be reached for; what still waits is made due now unless the
// hub was away (a failure there only logged). A failed push is the error.
Result<QueuedChangesSent> push_queued_documents(pos::PosApp& app, std::span<const ChainEntry> documents,
                                                const std::optional<ChainEntry>& next);

// Where a terminal makes an order change.
enum class ChangeRoute : std::uint8_t {
  to_hub,             // nothing of the order waits: the hub makes it
  here_hub_away,      // the hub is away and the change may be made here
  here_behind_queue,  // earlier changes wait, and this one may queue behind them
};

// On a terminal: the queued changes of the event's orders (its "local_id"
// and any "merge_into") sent first, then the route. A fire, a close or a
// change of what is charged is refused (conflict) while earlier changes wait
// or after the hub refused one of the order's changes; with the hub away the
// hub-down rules decide.
Result<ChangeRoute> route_order_change(const RestaurantService& service, std::string_view operation,
                                       const pos::JsonValue& payload);

}  // namespace restaurant
