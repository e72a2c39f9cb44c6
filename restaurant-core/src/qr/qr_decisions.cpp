/*
 * Guards and stores the single decision on a QR request. A caller first asks whether the action is
 * still allowed, then records it: the event is queued behind the request's open one and the row is
 * updated on the same connection. Both writes must share one transaction, because the event is
 * queued before the row is known to exist.
 */
#include "restaurant-core/src/qr/qr_decisions.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

std::optional<std::string> check_qr_decidable(const QrStoredRequest& stored, std::string_view action, pos::Instant now,
                                              std::int64_t expire_minutes) {
  const QrRecord& record = stored.record;
  // The kind is checked before the status, so a wrong action is refused as such even on a decided
  // request: "done" fits only calls, and every other action only orders.
  const bool is_order = record.kind == "order";
  if (action == "done" && is_order) return fmt::format("{} is an order: approve or reject it", record.name);
  if (action != "done" && !is_order) return fmt::format("{} is a call, not an order", record.name);
  // The status comes from the view built for `now` and the expiry minutes, not straight from the
  // stored record. Any status but "pending" refuses, for example "QR order #12 is already approved
  // by Sam".
  const QrRequestView view = build_qr_request_view(stored, now, expire_minutes);
  if (view.status == "pending") return std::nullopt;
  return fmt::format("{} #{} is already {}{}", is_order ? "QR order" : "Request", record.request_no, view.status,
                     view.decided_by ? fmt::format(" by {}", *view.decided_by) : std::string());
}

std::string qr_decision_label(std::string_view action, std::int64_t request_no) {
  if (action == "done") return fmt::format("QR request #{} · done", request_no);
  return fmt::format("QR order #{} · {}", request_no, action);
}

Result<std::optional<std::string>> qr_request_open_event(pos::Connection& db, std::string_view name) {
  TRY_ASSIGN(const auto latest, from_core(pos::latest_open_outbox_event(db, kQrRequestDocType, name)));
  if (!latest) return std::optional<std::string>();
  return std::optional<std::string>(latest->event_id);
}

Result<void> record_qr_decision(pos::EventQueue& queue, const QrDecisionWrite& write) {
  pos::Connection& db = queue.connection;
  const std::string& name = write.stored.record.name;
  // Read before the new event is queued; afterwards the newest open event would be the new one
  // itself, and it would depend on itself.
  TRY_ASSIGN(std::optional<std::string> open_event, qr_request_open_event(db, name));
  const pos::NewOutboxEvent event{
      .label = qr_decision_label(write.action, write.stored.record.request_no),
      .depends_on_event_id = std::move(open_event),
      .aggregate_type = std::string(kQrRequestDocType),
      .operation = write.action,
      .aggregate_local_id = name,
      .payload = write.payload,
  };
  TRY(from_core(pos::queue_sync_event(queue, event)));
  TRY_ASSIGN(const bool changed, store_guarded([&] {
               return db.execute(
                          "UPDATE rest_qr SET local_status = ?2, decision_json = ?3, updated_at = ?4 WHERE name = ?1",
                          name, write.decision.status, write_qr_decision(write.decision),
                          pos::format_utc_millis(queue.now)) > 0;
             }));
  // No updated row means the request is gone. The error must reach the caller's transaction, or
  // the queued event would stay without a decision behind it.
  if (!changed) {
    return std::unexpected(
        RestaurantError(ErrorCode::not_found, fmt::format("QR request {} is not on this device", name)));
  }
  return {};
}

}  // namespace restaurant
