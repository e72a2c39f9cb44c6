#pragma once

// The "Tovira Day Open" document: the event a day open queues for the back
// office (at most one per shift), the job that queues it again for an open
// shift whose event went missing, and the kind the sync and the outlet hub
// ask about it. The writes run inside the caller's transaction.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/app/seams/outbox_push_handler.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/sales/shift_summary_view.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

inline constexpr std::string_view kDayOpenDocType = "Tovira Day Open";

// What a day open hands the event besides the shift and the outlet profile.
struct DayOpenDetails {
  std::string business_date;
  std::optional<std::string> approved_by;
  std::optional<std::string> reason;
  std::optional<std::string> last_counted_cash;
  bool recovered = false;  // queued again by the reconcile
};

// Queues the shift's Day Open in the caller's transaction, unless the shift
// has one already in any state.
Result<void> queue_day_open_event(pos::EventQueue& queue, const pos::ShiftSummaryView& shift,
                                  const pos::Bootstrap& profile, const DayOpenDetails& details);

// In the caller's transaction: the open shift's Day Open queued again
// ("recovered" true) with the approval its day open recorded, unless the
// shift was opened automatically or not by a day open here. Whether it
// queued one.
Result<bool> requeue_day_open(pos::EventQueue& queue, const pos::ShiftSummaryView& shift,
                              std::string_view business_date, const std::optional<std::string>& last_counted_cash);

// The Day Open kind: only "submit", no table of its own, answers and
// refusals only logged, never dismissed; on the outlet hub only a restaurant
// till's event is taken.
class DayOpenPushHandler final : public pos::OutboxPushHandler {
 public:
  std::string_view document_type() const override { return kDayOpenDocType; }
  std::span<const std::string_view> operations() const override { return pos::kSubmitOnly; }
  pos::Result<void> apply_answer(pos::Connection& connection, std::string_view local_id,
                                 const pos::AnswerRecord& answer, pos::Instant now) const override;
  pos::Result<void> set_sync_state(pos::Connection& connection, std::string_view local_id, pos::SyncState state,
                                   std::optional<std::string_view> error, pos::Instant now) const override;
  pos::Result<pos::EventDescription> describe_hub_event(pos::Connection& connection,
                                                        const pos::HubEventContext& context) const override;
};

}  // namespace restaurant
