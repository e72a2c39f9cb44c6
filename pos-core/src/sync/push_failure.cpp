#include "pos-core/src/sync/push_failure.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/services/terminal_refusal.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/erp/transfer_stop.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"

namespace pos {

namespace {

// A server's retry-after is honoured up to this; a longer wait would leave the
// till idle long after the limit has passed.
constexpr std::uint64_t kMaxRetryAfterSecs = 300;
constexpr std::uint64_t kDefaultRetryAfterSecs = 60;

std::chrono::seconds capped_retry_after(std::uint64_t secs) {
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(secs, kMaxRetryAfterSecs)));
}

}  // namespace

std::optional<std::uint16_t> erp_error_http_status(const ErpError& error) {
  switch (error.kind) {
    case ErpErrorKind::auth:
    case ErpErrorKind::server:
    case ErpErrorKind::frappe: return error.status;
    case ErpErrorKind::rate_limited: return 429;
    case ErpErrorKind::rekey_required: return 403;
    case ErpErrorKind::offline:
    case ErpErrorKind::timeout:
    case ErpErrorKind::not_found:
    case ErpErrorKind::decode: return std::nullopt;
  }
  return std::nullopt;
}

Result<void> mark_push_failed(Connection& connection, std::span<const OutboxEvent> events, std::string_view lease_owner,
                              const ErpError& error, Instant now, const BackoffAdjuster& backoff,
                              PushFailureCause cause) {
  const std::string text = erp_error_text(error);
  const OutboxFailure failure{
      .code = erp_error_kind_name(error.kind), .text = text, .http_status = erp_error_http_status(error)};
  return sqlite_guarded([&]() -> Result<void> {
    Transaction transaction(connection, TransactionKind::immediate);
    for (const OutboxEvent& event : events) {
      if (error.kind == ErpErrorKind::auth || cause == PushFailureCause::stopped) {
        // The credentials are at fault, or nobody is: the event goes again as
        // soon as they are mended or the sync runs again, and the try does not
        // count against it.
        TRY(outbox_mark_retry(connection, event.event_id, lease_owner, now, false, failure, now));
        continue;
      }
      std::chrono::milliseconds delay = backoff.adjust(retry_delay(event.attempt_count + 1));
      if (error.kind == ErpErrorKind::rate_limited && error.retry_after) {
        delay = std::max<std::chrono::milliseconds>(delay, capped_retry_after(*error.retry_after));
      }
      TRY(outbox_mark_retry(connection, event.event_id, lease_owner, utc_after(now, delay), true, failure, now));
    }
    transaction.commit();
    return {};
  });
}

void record_erp_failure(PosApp& app, const ErpError& error) {
  // A transfer this process stopped says nothing of the server.
  if (transfer_stop_requested()) return;
  const Instant now = app.clock().now();
  note_terminal_refusal(app, error);
  SyncStatusRecord& status = app.sync_status();
  const std::string text = erp_error_text(error);
  switch (error.kind) {
    case ErpErrorKind::offline:
    case ErpErrorKind::timeout:
      status.set_server_online(false);
      status.update_sync_clock([&](SyncClock& clock) { clock.offline_reference = now; });
      status.stop_offline(text, now);
      return;
    case ErpErrorKind::auth:
      status.set_server_online(true);
      // A refused key counts as a dropped link for the next contact, so what
      // follows a reconnect follows this too.
      if (error.status == 403) status.raise_went_offline();
      status.stop_sync(SyncPhase::NeedsAttention, text);
      status.raise_auth_refused();
      return;
    case ErpErrorKind::rate_limited:
      status.set_server_online(true);
      status.set_backoff_until(utc_after(now, capped_retry_after(error.retry_after.value_or(kDefaultRetryAfterSecs))));
      status.stop_sync(SyncPhase::Backoff, text);
      return;
    case ErpErrorKind::server:
    case ErpErrorKind::frappe:
    case ErpErrorKind::not_found:
    case ErpErrorKind::decode:
    case ErpErrorKind::rekey_required: break;
  }
  status.set_server_online(true);
  status.stop_sync(SyncPhase::Backoff, text);
}

}  // namespace pos
