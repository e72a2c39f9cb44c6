/*
 * Queues the single outbox event that reports a shift's opening and handles what the sync and the
 * hub ask about it. queue_day_open_event looks for an earlier event of the shift before it writes,
 * and requeue_day_open goes through it too, so both paths keep to one event per shift. The requeue
 * rebuilds the approval from the shift's audit rows and compares the queue's counter to learn
 * whether anything was written. The push handler holds no state: answers and refusals end in the
 * log, and hub events are taken or refused by the confirmed device type.
 */
#include "restaurant-core/src/day/day_open_event.hpp"

#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/src/day/day_close_queries.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/records/setup/device_type.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

// The till passes the shift number as second argument and the hub the device name, so 500.00 with
// 12 reads "Day open 500.00 · 12".
std::string day_open_label(std::string_view opening_float, std::string_view shift_or_device) {
  return fmt::format("Day open {} · {}", opening_float, shift_or_device);
}

// Sets the same keys for each day open, passing the optional details through json_or_null, so the
// payload's shape does not depend on whether there was an approval. The shift's local id goes in
// under both local_id and shift_local_id.
pos::JsonValue day_open_payload(const pos::ShiftSummaryView& shift, const pos::Bootstrap& profile,
                                const DayOpenDetails& details) {
  pos::JsonValue payload = pos::JsonValue::object();
  payload.set("approved_by", pos::json_or_null(details.approved_by));
  payload.set("business_date", details.business_date);
  payload.set("company", profile.profile.company);
  payload.set("currency", profile.profile.currency);
  payload.set("last_counted_cash", pos::json_or_null(details.last_counted_cash));
  payload.set("local_id", shift.local_id);
  payload.set("opened_at", shift.opened_at);
  payload.set("opening_float", shift.opening_float);
  payload.set("pos_profile", profile.profile.name);
  payload.set("reason", pos::json_or_null(details.reason));
  payload.set("recovered", details.recovered);
  payload.set("shift_local_id", shift.local_id);
  payload.set("shift_number", shift.shift_number);
  payload.set("user", shift.cashier);
  return payload;
}

// No audit row, a detail that is not an object, an absent key and a value that is not text all
// give none, so an unreadable approval leaves its field empty instead of failing the requeue.
std::optional<std::string> text_member(const std::optional<pos::JsonValue>& detail, std::string_view key) {
  if (!detail || !detail->is_object()) return std::nullopt;
  const pos::JsonValue* value = detail->find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

}  // namespace

// Success does not mean that an event was written: the call also succeeds when the shift already
// had one. A caller that needs to know must compare queue.queued before and after.
Result<void> queue_day_open_event(pos::EventQueue& queue, const pos::ShiftSummaryView& shift,
                                  const pos::Bootstrap& profile, const DayOpenDetails& details) {
  // A shift has at most one Day Open, whatever became of it.
  TRY_ASSIGN(const auto existing,
             from_core(pos::last_outbox_event_for(queue.connection, kDayOpenDocType, shift.local_id)));
  if (existing) return {};
  // The aggregate id and type are the pair the lookup above searches by; change one side alone and
  // the next call would no longer find this event.
  const pos::NewOutboxEvent event{
      .label = day_open_label(shift.opening_float, shift.shift_number),
      .depends_on_event_id = std::nullopt,
      .aggregate_type = std::string(kDayOpenDocType),
      .operation = "submit",
      .aggregate_local_id = shift.local_id,
      .payload = day_open_payload(shift, profile, details),
  };
  TRY(from_core(pos::queue_sync_event(queue, event)));
  return {};
}

Result<bool> requeue_day_open(pos::EventQueue& queue, const pos::ShiftSummaryView& shift,
                              std::string_view business_date, const std::optional<std::string>& last_counted_cash) {
  TRY_ASSIGN(const auto opened, latest_shift_audit_detail(queue.connection, "shift_opened", shift.local_id));
  // No record of the opening here: not a day open of this till.
  if (!opened) return false;
  // Only a boolean true under "auto" stops the requeue. A detail that is null or not an object
  // counts as an opening by hand.
  if (opened->is_object()) {
    const pos::JsonValue* automatic = opened->find("auto");
    if (automatic != nullptr && automatic->is_bool() && automatic->as_bool()) return false;
  }
  // A shift opened without approval has no such row; that is no error, and both approval fields
  // stay none.
  TRY_ASSIGN(const auto approval, latest_shift_audit_detail(queue.connection, "day_open_approved", shift.local_id));
  TRY_ASSIGN(const auto profile, from_core(pos::Bootstrap::load_cached(queue.connection)));
  if (!profile) return std::unexpected(RestaurantError(ErrorCode::not_configured, kNoOutletMessage));
  // Taken before the call because queue_day_open_event reports success either way: 3 before and 4
  // after means queued, 3 and 3 means the shift already had its event.
  const std::int64_t queued_before = queue.queued;
  TRY(queue_day_open_event(queue, shift, *profile,
                           DayOpenDetails{.business_date = std::string(business_date),
                                          .approved_by = text_member(approval, "approved_by"),
                                          .reason = text_member(approval, "reason"),
                                          .last_counted_cash = last_counted_cash,
                                          .recovered = true}));
  return queue.queued > queued_before;
}

// Logs the answer's result as JSON when there is one, else its erp_name, and writes nothing to the
// database.
pos::Result<void> DayOpenPushHandler::apply_answer(pos::Connection& /*connection*/, std::string_view local_id,
                                                   const pos::AnswerRecord& answer, pos::Instant /*now*/) const {
  const std::string day_open = answer.result ? pos::write_json(*answer.result) : answer.erp_name;
  pos::log_info("day open recorded in ERPNext", {{"shift", local_id}, {"day_open", day_open}});
  return {};
}

// Only the blocked state leaves a trace; other states are accepted silently. Without an error text
// the log says "refused" in its place.
pos::Result<void> DayOpenPushHandler::set_sync_state(pos::Connection& /*connection*/, std::string_view local_id,
                                                     pos::SyncState state, std::optional<std::string_view> error,
                                                     pos::Instant /*now*/) const {
  if (state == pos::SyncState::blocked) {
    pos::log_warn(fmt::format("day open refused: {}", error.value_or("refused")), {{"shift", local_id}});
  }
  return {};
}

pos::Result<pos::EventDescription> DayOpenPushHandler::describe_hub_event(pos::Connection& /*connection*/,
                                                                          const pos::HubEventContext& context) const {
  // An absent or unknown type becomes none, which never equals restaurant_pos, so such a device is
  // refused as well.
  const auto type = context.confirmed_type ? parse_device_type(*context.confirmed_type) : std::nullopt;
  if (type != DeviceType::restaurant_pos) {
    return std::unexpected(pos::CoreError::validation("Only a restaurant till opens a day"));
  }
  const pos::JsonValue* opening_float = context.payload.find("opening_float");
  // An opening float that is absent or not text gives an empty amount; the event is still
  // described and not refused.
  const std::string amount = opening_float != nullptr && opening_float->is_string() ? opening_float->as_string() : "";
  return pos::EventDescription{.label = day_open_label(amount, context.device_name.value_or("")),
                               .depends_on_event_id = std::nullopt};
}

}  // namespace restaurant
