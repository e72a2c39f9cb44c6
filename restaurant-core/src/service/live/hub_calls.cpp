/*
 * Calls the outlet hub through its extension and sorts what comes back into an answer, a hub that
 * is away, a busy hub or a refusal. Plain requests go through call_outlet_hub. Changes go through
 * send_change_to_hub, which adds the till's event to the arguments, retries once when the hub is
 * offline, and notes an accepted change in the local database. Busy and away are kept apart
 * because a busy hub may already have done the work.
 */
#include "restaurant-core/src/service/live/hub_calls.hpp"

#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/hub/server/error.hpp"
#include "pos-core/src/repo/sync/document_kinds.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

constexpr int kSendAttempts = 2;
// This text is also what is_outlet_hub_busy compares with, so it identifies the error as well as
// explaining it.
constexpr std::string_view kHubBusy = "The outlet hub is busy: try again in a moment";

}  // namespace

RestaurantError outlet_hub_busy_error() { return {ErrorCode::server, std::string(kHubBusy)}; }

// The server code is shared with other errors, so the exact message must match too. Wrapping the
// message in more words on its way would make a busy error look like a plain server error.
bool is_outlet_hub_busy(const RestaurantError& error) {
  return error.code == ErrorCode::server && error.message == kHubBusy;
}

RestaurantError hub_away_refusal(RestaurantError refusal, bool hub_busy) {
  // Only an offline refusal is replaced. Other refusals, such as a validation error, keep their
  // own reason even when the hub was busy.
  if (hub_busy && refusal.code == ErrorCode::offline) return outlet_hub_busy_error();
  return refusal;
}

Result<HubReply> outlet_hub_reply(pos::Result<pos::JsonValue> answer) {
  if (answer) return HubReply::answered(std::move(*answer));
  // Being away is a normal reply and not an error, which lets the caller go on with its own data.
  if (answer.error().kind == pos::CoreErrorKind::offline) {
    pos::log_info(fmt::format("outlet hub down ({}): working on this till", answer.error().message));
    return HubReply::away();
  }
  // The hub answered but could not get its database in time: it is there.
  if (pos::is_hub_busy_reply(answer.error())) return std::unexpected(outlet_hub_busy_error());
  return std::unexpected(RestaurantError::from_core(answer.error()));
}

Result<HubReply> call_outlet_hub(OutletHubSeam& hub, std::string_view request, const pos::JsonValue& arguments) {
  return outlet_hub_reply(hub.call_hub_extension(kRestaurantExtensionName, request, arguments));
}

Result<SentChange> send_change_to_hub(const RestaurantService& service, std::string_view command,
                                      pos::JsonValue arguments, const pos::OutboxEventRecord& change,
                                      const ReplyOrders& reply_orders) {
  if (arguments.is_null()) arguments = pos::JsonValue::object();
  if (!arguments.is_object()) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "Command arguments must be an object"));
  }
  // Tested before the event is set below, which would otherwise replace the caller's value without
  // a word.
  if (arguments.find("event") != nullptr) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, fmt::format("\"{}\" is reserved for the till's change", "event")));
  }
  pos::PosApp& app = service.app();
  // Checked before the first call, so a change that does not fit the registry never reaches the
  // hub.
  TRY(from_core(pos::check_aggregate_operation(app.registry(), change.aggregate_type, change.operation,
                                               change.aggregate_local_id)));
  arguments.set("event", outbox_event_json(change));

  // The loop has no end condition because each pass returns, except a first offline failure, which
  // goes round once more. Both passes send the same arguments with the same event id, so a change
  // that arrived although its answer was lost can be recognised.
  for (int attempt = 1;; ++attempt) {
    auto answer = service.outlet_hub().call_hub_extension(kRestaurantExtensionName, command, arguments);
    if (!answer) {
      const pos::CoreError& failure = answer.error();
      // Noted for each failed attempt, whatever its kind, before the kinds are told apart.
      service.note_hub_not_confirmed(failure.message);
      if (pos::is_hub_busy_reply(failure)) {
        // The hub could not get its database in time. Whatever it did is
        // under this event id, so it drops the change when it comes again;
        // a second try now would only meet the same lock.
        pos::log_info(fmt::format("outlet hub busy ({})", failure.message));
        return SentChange{.reply = std::nullopt, .hub_busy = true};
      }
      if (failure.kind != pos::CoreErrorKind::offline) return std::unexpected(RestaurantError::from_core(failure));
      pos::log_info(fmt::format("outlet hub not reached ({})", failure.message));
      if (attempt < kSendAttempts) continue;
      // No reply and no error: the caller learns that the hub was not reached and decides what to
      // do with the change.
      return SentChange{};
    }
    // The hub has made the change: a failure to note it here is no failure
    // of the change, or the cashier's retry would make it twice.
    const std::span<const OrderRecord> orders = reply_orders ? reply_orders(*answer) : std::span<const OrderRecord>();
    SentChange sent{.reply = std::move(*answer), .hub_busy = false};
    if (auto stored = job_result(app.db_task([&](pos::Connection& db) -> Result<KeptHubOrders> {
          return from_core(store_event_at_hub(db, app.registry(), change, service.clock().now(), orders));
        }));
        !stored) {
      pos::log_warn("change made at the outlet hub not noted here",
                    {{"event", change.event_id}, {"error", stored.error().message}});
      // The failure travels inside the successful result, so the caller can see that the hub's
      // orders were not kept here without taking the change as failed.
      if (!orders.empty()) sent.kept = std::unexpected(std::move(stored).error());
    } else if (!orders.empty()) {
      sent.kept = service.hub_orders_kept(std::move(*stored));
    }
    const auto access = service.hub_access();
    // Written only when the access cannot be read, is absent or is not yet confirmed, which spares
    // a write after each successful change.
    if (!access || !*access || !(*access)->confirmed) service.store_hub_access(true, std::nullopt);
    return sent;
  }
}

}  // namespace restaurant
