#pragma once

// The restaurant's status listener: the core tells it when the sync status,
// the cashier session or the hub link changes, and it tells the interface
// and, on the outlet hub, the hub's clients, and starts the follow-up work a
// finished sync pass calls for. It keeps the last sync status and hub link
// state it heard, each under its own lock.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/runtime/status.hpp"
#include "pos-core/src/app/seams/hub_status.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/session_cashier.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"
#include "restaurant-core/src/service/service_seams.hpp"

namespace restaurant {

class RestaurantService;

// What the interface hears of the till's standing besides changed orders.
class StatusEvents {
 public:
  virtual ~StatusEvents() = default;

  virtual void hub_status(const HubStatusView& view) = 0;       // "hub://status"
  virtual void qr_changed() = 0;                                // "qr://changed"
  virtual void session_changed(const LockStateView& view) = 0;  // "session://changed"
};

// Hands work to the asynchronous runtime.
class BackgroundTasks {
 public:
  virtual ~BackgroundTasks() = default;

  // False when no runtime runs; the task is then dropped unrun.
  virtual bool start(std::function<void()> task) = 0;
};

// The outlet hub's push events of the restaurant extension to its clients.
class HubEventPublisher {
 public:
  virtual ~HubEventPublisher() = default;

  virtual pos::Result<void> publish_hub_event(std::string_view event, std::span<const std::string> topics,
                                              const pos::JsonValue& data) = 0;
};

// The work status changes set going; each runs as a background task and logs
// its own failures.
class StatusFollowUps {
 public:
  virtual ~StatusFollowUps() = default;

  // On a terminal: the outlet hub's orders fetched afresh.
  virtual void refresh_hub_orders(const RestaurantService& service) = 0;
  // The expenses' bill photos still waiting, sent to the server.
  virtual void upload_bill_photos(const RestaurantService& service) = 0;
  // The business day's Day Open reconciled with the outbox.
  virtual void reconcile_day_open(const RestaurantService& service) = 0;
};

// Every member is required.
struct StatusListenerSeams {
  std::shared_ptr<ServiceEvents> events;  // for "orders://changed"
  std::shared_ptr<StatusEvents> status;
  std::shared_ptr<BackgroundTasks> tasks;
  std::shared_ptr<HubEventPublisher> hub_events;
  std::shared_ptr<StatusFollowUps> follow_ups;
};

// A pass is under way from its first step until it ends or stops.
bool sync_pass_running(const pos::SyncStatus& status);

// Made before the core, which it is handed to; the restaurant service is
// attached once it exists and is held weakly, so the hub work and the
// background tasks run only while it lives. The interface events go out
// regardless.
class RestaurantStatusListener final : public pos::StatusListener {
 public:
  // Throws std::invalid_argument when the shared state or a seam is missing.
  RestaurantStatusListener(std::shared_ptr<RestaurantSharedState> shared, StatusListenerSeams seams);

  void attach(std::weak_ptr<const RestaurantService> service);

  // The core's callbacks, on whichever thread changed the state.
  void status_changed(const pos::SyncStatus& status) override { on_sync_status(status); }
  void on_sync_status(const pos::SyncStatus& status);
  void session_changed(const pos::SessionCashier& session) override;
  void on_hub_link(const pos::HubStatus& state);

  // Keeps the state and hands its role to the role observer, if any.
  void store_hub_link_state(const pos::HubStatus& state);
  // Told the role of every hub status kept from now on.
  void set_role_observer(std::function<void(pos::DeviceRole)> observer);
  pos::HubStatus hub_link_state() const;
  pos::SyncStatus sync_status() const;

  // The interface gets every view; the hub's clients only one that differs
  // from the last one they were sent.
  void publish_hub_status(const HubStatusView& view);
  // "qr://changed" once per change of the stored QR requests.
  void announce_qr_changed();
  // The Day Open reconcile in the background, while the service lives.
  void spawn_day_open_reconcile();

  // Set, it holds back every hub publication and background task.
  void set_hub_work_held(bool held);
  // User -> role names, for the staff entry of the lock state.
  void set_staff_roles(std::map<std::string, std::vector<std::string>> roles);

 private:
  HubStatusView view_of(const pos::SyncStatus& status, const pos::HubStatus& link) const;
  // The live service, unless the hub work is held back.
  std::shared_ptr<const RestaurantService> hub_work_service() const;
  pos::DeviceRole kept_role() const;
  // Tells the interface `view`; with `only_if_new`, only when it differs
  // from the last view the interface was told.
  void show_hub_status(const HubStatusView& view, bool only_if_new);
  void start(std::function<void()> task) const;
  void publish_to_hub(std::string_view event, const pos::JsonValue& data, std::string_view failure) const;

  const std::shared_ptr<RestaurantSharedState> shared_;
  const StatusListenerSeams seams_;
  std::atomic<bool> hub_work_held_{false};

  mutable std::mutex service_mutex_;
  std::weak_ptr<const RestaurantService> service_;
  mutable std::mutex link_mutex_;
  pos::HubStatus link_;
  std::mutex role_observer_mutex_;
  std::function<void(pos::DeviceRole)> role_observer_;
  mutable std::mutex sync_mutex_;
  pos::SyncStatus sync_;
  mutable std::mutex roles_mutex_;
  std::map<std::string, std::vector<std::string>> roles_;
  std::mutex shown_mutex_;
  std::optional<HubStatusView> last_shown_;
  std::mutex broadcast_mutex_;
  std::optional<HubStatusView> last_broadcast_;
};

}  // namespace restaurant
