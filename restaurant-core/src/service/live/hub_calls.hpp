#pragma once

// A terminal's requests to its outlet hub: the hub's answer folded into
// answered, refused or away, and a change of this till handed to the hub
// with one more try, recorded as delivered once the hub took it.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/service_seams.hpp"

namespace restaurant {

class RestaurantService;

// The channel's answer as the callers of the outlet hub take it: offline
// becomes `away` (logged "outlet hub down ({}): working on this till"), the
// hub's busy reply "The outlet hub is busy: try again in a moment", any other
// failure the restaurant's error with its text.
Result<HubReply> outlet_hub_reply(pos::Result<pos::JsonValue> answer);

// A restaurant request sent through the seam's hub channel, folded as above.
Result<HubReply> call_outlet_hub(OutletHubSeam& hub, std::string_view request, const pos::JsonValue& arguments);

// "The outlet hub is busy: try again in a moment": the hub answered but could
// not get its database in time.
RestaurantError outlet_hub_busy_error();

// True for the error above: the hub is there and held nothing.
bool is_outlet_hub_busy(const RestaurantError& error);

// What became of a change sent to the hub: the hub's reply, or none when the
// hub was not reached or, with `hub_busy`, answered busy; with a reply, the
// keeping of its orders (`RestaurantService::keep_hub_orders`' answer).
struct SentChange {
  std::optional<pos::JsonValue> reply;
  bool hub_busy = false;
  Result<std::vector<std::string>> kept = std::vector<std::string>{};
};

// The orders of the hub's reply that this till keeps as the hub's copy, read
// by the caller; none when it has none to keep, or gives no reader.
using ReplyOrders = std::function<std::span<const OrderRecord>(const pos::JsonValue& reply)>;

// Sends `command` with the change under "event" (null arguments are an empty
// object; other non-objects, and arguments holding "event", are refused).
// Offline twice (each logged "outlet hub not reached ({})"), or the hub's
// busy reply once (logged "outlet hub busy ({})"): no reply, nothing stored.
// Taken: the change stored 'done' here, the order marked as at the hub and
// the orders `reply_orders` reads from the reply kept, in one transaction;
// the hub's confirmation noted; the hub's reply. A refusal saying this device
// is not confirmed is recorded so before it is answered.
Result<SentChange> send_change_to_hub(const RestaurantService& service, std::string_view command,
                                      pos::JsonValue arguments, const pos::OutboxEventRecord& change,
                                      const ReplyOrders& reply_orders = {});

// A refusal of working on this till while the hub is away, as the cashier
// reads it when the hub in fact answered busy: an owner's refusal names the
// busy hub; the device's own refusals stand.
RestaurantError hub_away_refusal(RestaurantError refusal, bool hub_busy);

}  // namespace restaurant
