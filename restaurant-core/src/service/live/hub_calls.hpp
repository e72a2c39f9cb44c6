#pragma once

// A terminal's requests to its outlet hub: the hub's answer folded into
// answered, refused or away, and a change of this till handed to the hub
// with one more try, recorded as delivered once the hub took it.

#include <optional>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/service_seams.hpp"

namespace restaurant {

class RestaurantService;

// The channel's answer as the callers of the outlet hub take it: offline
// becomes `away` (logged "outlet hub down ({}): working on this till"),
// any other failure the restaurant's error with its text.
Result<HubReply> outlet_hub_reply(pos::Result<pos::JsonValue> answer);

// A restaurant request sent through the seam's hub channel, folded as above.
Result<HubReply> call_outlet_hub(OutletHubSeam& hub, std::string_view request, const pos::JsonValue& arguments);

// Sends `command` with the change under "event" (null arguments are an empty
// object; other non-objects, and arguments holding "event", are refused).
// Offline twice (each logged "outlet hub not reached ({})"), or the hub's
// busy reply once (logged "outlet hub busy ({})"): none, nothing stored. Taken: the change stored 'done' here, the
// order marked as at the hub, the hub's confirmation noted; the hub's reply. A refusal saying this device is not
// confirmed is recorded so before it is answered.
Result<std::optional<pos::JsonValue>> send_change_to_hub(const RestaurantService& service, std::string_view command,
                                                         pos::JsonValue arguments,
                                                         const pos::OutboxEventRecord& change);

}  // namespace restaurant
