#pragma once

// The QR request as an outbox document ("Tovira QR Request"): this device's
// decisions on their way to the back office, the back office's status taken
// back, and a refused decision undone when it is dismissed. A request lives
// in `rest_qr` with no table of the sync's own. Every operation runs inside
// the caller's database job and opens no transaction of its own.

#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "pos-core/src/app/seams/outbox_push_handler.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"

namespace restaurant {

class QrRequestPushHandler final : public pos::OutboxPushHandler {
 public:
  explicit QrRequestPushHandler(std::shared_ptr<RestaurantSharedState> shared) : shared_(std::move(shared)) {}

  std::string_view document_type() const override;
  // "approve", "reject", "done".
  std::span<const std::string_view> operations() const override;
  // The answer's "qr"."status" becomes the stored status and the local one is
  // cleared, unless a later decision of this device still waits to be sent.
  pos::Result<void> apply_answer(pos::Connection& db, std::string_view local_id, const pos::AnswerRecord& answer,
                                 pos::Instant now) const override;
  // A refused decision is logged; nothing else changes.
  pos::Result<void> set_sync_state(pos::Connection& db, std::string_view local_id, pos::SyncState state,
                                   std::optional<std::string_view> error, pos::Instant now) const override;
  // Always "Conflict: QR orders are decided on the outlet hub": a terminal
  // asks its hub to decide instead.
  pos::Result<pos::EventDescription> describe_hub_event(pos::Connection& db,
                                                        const pos::HubEventContext& context) const override;
  // Forgets this device's decision, so the request shows the back office's
  // status again and can be decided anew.
  pos::Result<std::set<std::string>> on_dismiss(pos::WriteContext& context,
                                                const pos::DismissedChange& change) const override;

 private:
  std::shared_ptr<RestaurantSharedState> shared_;
};

}  // namespace restaurant
