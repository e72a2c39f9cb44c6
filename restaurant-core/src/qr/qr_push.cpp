/*
 * Connects QR decisions in the outbox to the stored requests: it names the document type and
 * operations it handles and brings the row in line once an event is answered or dismissed. While a
 * decision is pending, the row's `local_status` holds it; an answer replaces it with the back
 * office's status, and a dismissal just clears it. Both raise the shared `qr_changed` flag after
 * their write.
 */
#include "restaurant-core/src/qr/qr_push.hpp"

#include <array>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "restaurant-core/src/qr/qr_decisions.hpp"

namespace restaurant {

namespace {

constexpr std::array<std::string_view, 3> kQrRequestOperations = {"approve", "reject", "done"};

// Looks for result.qr.status and gives null when any step is missing or has the wrong type. The
// pointer refers into `answer`, so it is valid only as long as that is.
const std::string* answered_status(const pos::AnswerRecord& answer) {
  if (!answer.result) return nullptr;
  const pos::JsonValue* qr = answer.result->is_object() ? answer.result->find("qr") : nullptr;
  const pos::JsonValue* status = qr != nullptr && qr->is_object() ? qr->find("status") : nullptr;
  return status != nullptr && status->is_string() ? &status->as_string() : nullptr;
}

}  // namespace

std::string_view QrRequestPushHandler::document_type() const { return kQrRequestDocType; }

std::span<const std::string_view> QrRequestPushHandler::operations() const { return kQrRequestOperations; }

pos::Result<void> QrRequestPushHandler::apply_answer(pos::Connection& db, std::string_view local_id,
                                                     const pos::AnswerRecord& answer, pos::Instant now) const {
  const std::string* status = answered_status(answer);
  // An answer without a status is accepted and leaves the row and its local status as they were.
  if (status == nullptr) return {};
  TRY_ASSIGN(const std::optional<std::string> later, to_core(qr_request_open_event(db, local_id)));
  // With another event of this request still open, the local status belongs to that newer decision
  // and must not be cleared. This needs the answered event to be marked done beforehand, or it
  // would be found here itself.
  if (later) return {};
  TRY(pos::sqlite_guarded([&] {
    // Clearing `local_status` ends the local override; `decision_json` is kept as the record of
    // what was decided.
    db.execute("UPDATE rest_qr SET status = ?2, local_status = NULL, updated_at = ?3 WHERE name = ?1", local_id,
               *status, pos::format_utc_millis(now));
  }));
  shared_->qr_changed.store(true);
  return {};
}

pos::Result<void> QrRequestPushHandler::set_sync_state(pos::Connection& /*db*/, std::string_view local_id,
                                                       pos::SyncState state, std::optional<std::string_view> error,
                                                       pos::Instant /*now*/) const {
  // Only a blocked event is logged. No state is written to the row, so the local decision stays
  // until an answer or a dismissal.
  if (state == pos::SyncState::blocked) {
    pos::log_warn("QR decision refused", {{"request", local_id}, {"error", error.value_or("")}});
  }
  return {};
}

pos::Result<pos::EventDescription> QrRequestPushHandler::describe_hub_event(
    pos::Connection& /*db*/, const pos::HubEventContext& /*context*/) const {
  // Every event from a hub client is refused here, whatever its content.
  return std::unexpected(pos::CoreError::validation("Conflict: QR orders are decided on the outlet hub"));
}

pos::Result<std::set<std::string>> QrRequestPushHandler::on_dismiss(pos::WriteContext& context,
                                                                    const pos::DismissedChange& change) const {
  TRY(pos::sqlite_guarded([&] {
    // Both columns go together, so the request falls back to its last stored `status` with no
    // trace of the dropped decision.
    context.connection.execute("UPDATE rest_qr SET local_status = NULL, decision_json = NULL WHERE name = ?1",
                               change.aggregate_local_id);
  }));
  shared_->qr_changed.store(true);
  return std::set<std::string>{};
}

}  // namespace restaurant
