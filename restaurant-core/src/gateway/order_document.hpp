#pragma once

// The restaurant order as an outbox document ("Tovira Order"): its handler,
// and the outlet hub's check of the order events its paired devices send.
// Every operation runs inside the caller's database job and opens no
// transaction of its own.

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/seams/outbox_push_handler.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/order_write.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"

namespace restaurant {

// What the restaurant service lends the order document once it runs.
class OrderServiceHooks {
 public:
  virtual ~OrderServiceHooks() = default;

  // The time as the service sees it; none while it cannot tell.
  virtual std::optional<pos::Instant> now() const = 0;
  // The outlet environment, built inside the caller's job.
  virtual Result<OutletEnv> load_outlet_env(pos::Connection& db) const = 0;
  // The hub's refusal of a change to an order whose opening till is not
  // connected, or holds changes to it the hub lacks.
  virtual Result<void> check_order_owner(pos::Connection& db, std::string_view operation, const pos::JsonValue& payload,
                                         std::string_view device_id, pos::Instant now,
                                         DeviceReportMemory& reports) const = 0;
};

// The service's announcement of changed orders to this device's pages and
// its sync; the hub's clients hear of them from the hub's push journal.
class OrderChangeNotifier {
 public:
  virtual ~OrderChangeNotifier() = default;

  virtual void orders_changed(std::span<const std::string> local_ids) = 0;
};

class OrderPushHandler final : public pos::OutboxPushHandler {
 public:
  explicit OrderPushHandler(std::shared_ptr<RestaurantSharedState> shared);

  std::string_view document_type() const override { return kOrderDocType; }
  // "create", "update", "fire", "void", "transfer", "close".
  std::span<const std::string_view> operations() const override;
  std::optional<std::string_view> local_table() const override { return "rest_order"; }
  // apply_order_answer.
  pos::Result<void> apply_answer(pos::Connection& db, std::string_view local_id, const pos::AnswerRecord& answer,
                                 pos::Instant now) const override;
  // mark_order_sync_state.
  pos::Result<void> set_sync_state(pos::Connection& db, std::string_view local_id, pos::SyncState state,
                                   std::optional<std::string_view> error, pos::Instant now) const override;
  // ingest_terminal_order_event; the hub keeps its copy of the order there,
  // so the hub-side store does nothing.
  pos::Result<pos::EventDescription> describe_hub_event(pos::Connection& db,
                                                        const pos::HubEventContext& context) const override;
  // dismiss_refused_order_change.
  pos::Result<std::set<std::string>> on_dismiss(pos::WriteContext& context,
                                                const pos::DismissedChange& change) const override;

  RestaurantSharedState& shared() const { return *shared_; }

  // Set while the service runs; cleared when it stops.
  void set_hooks(std::shared_ptr<const OrderServiceHooks> hooks) const;
  std::shared_ptr<const OrderServiceHooks> hooks() const;
  // Set once when the service is built; the handler never keeps it alive.
  void set_notifier(std::weak_ptr<OrderChangeNotifier> notifier) const;
  std::shared_ptr<OrderChangeNotifier> notifier() const;

 private:
  std::shared_ptr<RestaurantSharedState> shared_;
  mutable std::mutex hooks_mutex_;
  mutable std::shared_ptr<const OrderServiceHooks> hooks_;
  mutable std::once_flag notifier_once_;
  mutable std::weak_ptr<OrderChangeNotifier> notifier_;
};

// The hub's check of a paired device's order event: what the device may
// send, the manager approval the hub issued it (spent here), the owner check,
// the event applied to the hub's copy of the order, and the label and
// dependency the hub queues it under.
pos::Result<pos::EventDescription> ingest_terminal_order_event(const OrderPushHandler& handler, pos::Connection& db,
                                                               const pos::HubEventContext& context);

// The managers the event names as approvers, trimmed, each once in the order
// first named: a void's own non-blank "approved_by", an update's "price" ops'.
// Every one is proven, so no op rides on another's approval.
std::vector<std::string> order_event_approvers(std::string_view operation, const pos::JsonValue& payload);

// One {"op":"kot_printed","kot":id} per ticket of the run that printed (the
// ticket or any of its slips), in ticket order.
std::vector<pos::JsonValue> kot_printed_ops(std::span<const PrintedKot> printed);

// Sets "offline" to true in an object payload; other payloads stay as they are.
void mark_event_offline(pos::JsonValue& payload);

}  // namespace restaurant
