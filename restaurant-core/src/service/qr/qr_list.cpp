/*
 * Lists QR requests and turns a reject or done into a stored decision, taking its road from the
 * device role. On a terminal the command goes to the outlet hub and the JSON answer is parsed back
 * into views; on other roles this device's own database is used. Local rejects and dones meet in
 * finish_qr_request, which checks the settings and the stored request under one lock and builds
 * the write. keep_qr_decision then commits it, wakes the sync and announces the change.
 */
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/qr/qr_decisions.hpp"
#include "restaurant-core/src/qr/qr_store.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

Result<QrRequestView> hub_qr_view(const pos::JsonValue& answer) {
  auto view = read_qr_request_view(answer);
  if (!view) return std::unexpected(RestaurantError(ErrorCode::validation, view.error().message));
  return std::move(*view);
}

}  // namespace

Result<pos::JsonValue> RestaurantService::ask_hub_for_qr(std::string_view command,
                                                         const pos::JsonValue& arguments) const {
  // Two failures are kept apart: a failed call returns its own error here, while a reply flagged
  // hub_away arrives as a success and must become offline before its answer is used.
  TRY_ASSIGN(HubReply reply, seams_.hub->call_outlet_hub(command, arguments));
  if (reply.hub_away) {
    return std::unexpected(RestaurantError(
        ErrorCode::offline,
        "QR orders are approved on the outlet hub, which cannot be reached now. Try again when it is back"));
  }
  return std::move(reply.answer);
}

Result<std::optional<QrSettings>> RestaurantService::load_qr_settings() const {
  return job_result(app_->db_task([](pos::Connection& db) { return read_qr_settings(db); }));
}

Result<QrSettings> RestaurantService::require_qr_ordering() const {
  TRY_ASSIGN(std::optional<QrSettings> settings, load_qr_settings());
  if (!settings || !settings->accepting) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "QR ordering is not available on this outlet"));
  }
  return std::move(*settings);
}

Result<QrStoredRequest> RestaurantService::load_stored_qr_request(std::string_view name) const {
  return job_result(app_->db_task([name](pos::Connection& db) { return read_stored_qr_request(db, name); }));
}

// Unlike stored_qr_list, this answers even when the outlet has no QR settings or is not accepting
// orders; without settings, qr_expire_minutes is given nullopt to work from.
Result<QrRequestView> RestaurantService::qr_request_view(std::string_view name) const {
  TRY_ASSIGN(const std::optional<QrSettings> settings, load_qr_settings());
  TRY_ASSIGN(const QrStoredRequest stored, load_stored_qr_request(name));
  return build_qr_request_view(stored, clock_->now(),
                               qr_expire_minutes(settings ? settings->expire_minutes : std::nullopt));
}

Result<std::vector<QrRequestView>> RestaurantService::stored_qr_list() const {
  TRY_ASSIGN(const std::optional<QrSettings> settings, load_qr_settings());
  if (!settings || !settings->accepting) return std::vector<QrRequestView>{};
  const std::int64_t expire_minutes = qr_expire_minutes(settings->expire_minutes);
  // One instant is taken before the job, so every request in the list is judged for expiry at the
  // same time.
  const pos::Instant now = clock_->now();
  return job_result(
      app_->db_task([&](pos::Connection& db) { return list_stored_qr_requests(db, expire_minutes, now); }));
}

Result<std::vector<QrRequestView>> RestaurantService::qr_list() const {
  TRY(acting_user_after_idle_check());
  if (device_role() != pos::DeviceRole::terminal) return stored_qr_list();
  // A terminal sees the hub's list or none: its own table is not the outlet's.
  TRY_ASSIGN(const pos::JsonValue answer, ask_hub_for_qr("qr_list", pos::JsonValue::object()));
  auto views = read_qr_request_views(answer);
  if (!views) return std::unexpected(RestaurantError(ErrorCode::validation, views.error().message));
  return std::move(*views);
}

Result<QrRequestView> RestaurantService::qr_reject(std::string_view name, std::string_view reason) const {
  TRY_ASSIGN(const std::optional<std::string> user, acting_user());
  // Checked before the role is looked at, so a terminal refuses a bad reason without asking the
  // hub.
  TRY_ASSIGN(std::string normalised, normalize_reject_reason(reason));
  if (device_role() == pos::DeviceRole::terminal) {
    pos::JsonValue arguments = pos::JsonValue::object();
    arguments.set("request", std::string(name));
    arguments.set("reason", normalised);
    arguments.set("user", pos::json_or_null(user));
    TRY_ASSIGN(const pos::JsonValue answer, ask_hub_for_qr("qr_reject", arguments));
    return hub_qr_view(answer);
  }
  return finish_qr_request(name, "reject", user, normalised);
}

Result<QrRequestView> RestaurantService::qr_done(std::string_view name) const {
  TRY_ASSIGN(const std::optional<std::string> user, acting_user());
  if (device_role() == pos::DeviceRole::terminal) {
    pos::JsonValue arguments = pos::JsonValue::object();
    arguments.set("request", std::string(name));
    arguments.set("user", pos::json_or_null(user));
    TRY_ASSIGN(const pos::JsonValue answer, ask_hub_for_qr("qr_done", arguments));
    return hub_qr_view(answer);
  }
  return finish_qr_request(name, "done", user, std::nullopt);
}

Result<QrRequestView> RestaurantService::finish_qr_request(std::string_view name, std::string_view action,
                                                           const std::optional<std::string>& user,
                                                           const std::optional<std::string>& reason) const {
  // Two decisions on one request must not both pass the check below: the lock spans the read, the
  // check and the commit, so the second reads what the first stored. The mutex is not recursive,
  // so nothing called from here may take it again.
  const std::lock_guard decision_lock(qr_decision_lock_);
  TRY_ASSIGN(const QrSettings settings, require_qr_ordering());
  if (!settings.enabled) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "QR ordering is not available on this outlet"));
  }
  // The hub's handler passes what a peer sent: every reject's reason is
  // normalised here.
  std::optional<std::string> kept_reason = pos::trimmed_or_none(reason);
  if (action == "reject") {
    // A missing reason is passed on as empty text, so it meets the same rule as an empty one
    // instead of skipping the check.
    TRY_ASSIGN(std::string normalised, normalize_reject_reason(reason.value_or("")));
    kept_reason = std::move(normalised);
  }
  // Read once the lock is held, so time spent waiting for it counts towards expiry. The same
  // instant serves the check, decided_at and the returned view, which therefore cannot disagree.
  const pos::Instant now = clock_->now();
  TRY_ASSIGN(const QrStoredRequest stored, load_stored_qr_request(name));
  if (auto refusal = check_qr_decidable(stored, action, now, qr_expire_minutes(settings.expire_minutes))) {
    return std::unexpected(RestaurantError::conflict(*refusal));
  }
  const std::string at = pos::format_utc_millis(now);
  pos::JsonValue payload = pos::JsonValue::object();
  payload.set("local_id", stored.record.name);
  payload.set("decided_by", pos::json_or_null(user));
  payload.set("decided_at", at);
  // Without a reason the key is absent, not null: a done from qr_done carries just local_id,
  // decided_by and decided_at.
  if (kept_reason) payload.set("reason", *kept_reason);
  // The payload and the decision carry the same time and reason. An action other than "reject" is
  // written as "done", and neither makes an order here, so the order id and line ids stay empty.
  const QrDecisionWrite write{
      .stored = stored,
      .action = std::string(action),
      .payload = std::move(payload),
      .decision = {.status = action == "reject" ? "rejected" : "done",
                   .by = pos::trimmed_or_none(user),
                   .at = at,
                   .order_local_id = std::nullopt,
                   .line_ids = {},
                   .reason = kept_reason},
  };
  return keep_qr_decision(write, now, qr_expire_minutes(settings.expire_minutes));
}

Result<QrRequestView> RestaurantService::keep_qr_decision(const QrDecisionWrite& write, pos::Instant now,
                                                          std::int64_t expire_minutes) const {
  // A failed commit returns from here, so no sync is woken and no screen is told of a decision
  // that was not stored.
  TRY_ASSIGN(QrDecisionCommit committed, run_slotted(*app_, [&](pos::Connection& db, ErrorSlot& slot) {
               return commit_qr_decision(db, app_->registry(), write, now, expire_minutes, slot);
             }));
  // The guest's screen waits for the back office to hear of it.
  if (committed.queued > 0) {
    app_->refresh_outbox_counts();
    seams_.events->wake_sync();
  }
  // Raised before the announcement, so whatever the announcement sets off already finds the flag
  // set.
  shared_->qr_changed.store(true);
  announce_qr_changed();
  return std::move(committed.view);
}

}  // namespace restaurant
