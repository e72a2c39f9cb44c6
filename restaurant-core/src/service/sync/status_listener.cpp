/*
 * Receives sync, hub link and session changes from the core and turns them into screen updates,
 * hub broadcasts and background follow-ups. The latest sync status and link state are kept here,
 * each under its own lock, and views are built from copies. Slow work goes to the task runner
 * holding a weak pointer to the service, so a queued task does not keep the service alive. A
 * service must be attached before hub work can run. The service's own methods at the end reach the
 * listener through the core's configuration.
 */
#include "restaurant-core/src/service/sync/status_listener.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "restaurant-core/src/service/qr/qr_notify.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/setup/setup_status.hpp"

namespace restaurant {

namespace {

const std::vector<std::string> kAllClients{"*"};

}  // namespace

bool sync_pass_running(const pos::SyncStatus& status) {
  switch (status.phase) {
    case pos::SyncPhase::PullingReference:
    case pos::SyncPhase::Pushing:
    case pos::SyncPhase::PullingChanges: return true;
    default: return false;
  }
}

RestaurantStatusListener::RestaurantStatusListener(std::shared_ptr<RestaurantSharedState> shared,
                                                   StatusListenerSeams seams)
    : shared_(std::move(shared)), seams_(std::move(seams)) {
  // Refused at construction, so the methods below use the shared state and the seams without null
  // checks.
  if (!shared_ || !seams_.events || !seams_.status || !seams_.tasks || !seams_.hub_events || !seams_.follow_ups) {
    throw std::invalid_argument("status listener: the shared state and every seam are required");
  }
}

void RestaurantStatusListener::attach(std::weak_ptr<const RestaurantService> service) {
  const std::lock_guard lock(service_mutex_);
  service_ = std::move(service);
}

void RestaurantStatusListener::set_hub_work_held(bool held) { hub_work_held_.store(held); }

void RestaurantStatusListener::set_staff_roles(std::map<std::string, std::vector<std::string>> roles) {
  const std::lock_guard lock(roles_mutex_);
  roles_ = std::move(roles);
}

// The observer is copied and called with neither lock held, so it may call back into this
// listener, to read the link state for instance, without blocking on itself.
void RestaurantStatusListener::store_hub_link_state(const pos::HubStatus& state) {
  {
    const std::lock_guard lock(link_mutex_);
    link_ = state;
  }
  std::function<void(pos::DeviceRole)> observer;
  {
    const std::lock_guard lock(role_observer_mutex_);
    observer = role_observer_;
  }
  if (observer) observer(state.role);
}

void RestaurantStatusListener::set_role_observer(std::function<void(pos::DeviceRole)> observer) {
  const std::lock_guard lock(role_observer_mutex_);
  role_observer_ = std::move(observer);
}

pos::HubStatus RestaurantStatusListener::hub_link_state() const {
  const std::lock_guard lock(link_mutex_);
  return link_;
}

pos::SyncStatus RestaurantStatusListener::sync_status() const {
  const std::lock_guard lock(sync_mutex_);
  return sync_;
}

pos::DeviceRole RestaurantStatusListener::kept_role() const {
  const std::lock_guard lock(link_mutex_);
  return link_.role;
}

// Null while hub work is held, before attach() and once the service is gone. Callers treat the
// three alike and skip the hub work, while the screen on this device is still updated.
std::shared_ptr<const RestaurantService> RestaurantStatusListener::hub_work_service() const {
  if (hub_work_held_.load()) return nullptr;
  const std::lock_guard lock(service_mutex_);
  return service_.lock();
}

HubStatusView RestaurantStatusListener::view_of(const pos::SyncStatus& status, const pos::HubStatus& link) const {
  std::shared_ptr<const RestaurantService> service;
  {
    const std::lock_guard lock(service_mutex_);
    service = service_.lock();
  }
  // The service is held by a shared pointer until the view is built, because its known sites are
  // read meanwhile. Without a service the view is built with no known sites.
  if (service) return build_hub_status_view(status, link, *shared_, service->known_sites());
  const KnownSites none;
  return build_hub_status_view(status, link, *shared_, none);
}

void RestaurantStatusListener::start(std::function<void()> task) const {
  // A task the runner does not accept is logged and dropped; nothing here tries it again.
  if (!seams_.tasks->start(std::move(task))) {
    pos::log_event(pos::LogLevel::debug, "no runtime: background task not started");
  }
}

void RestaurantStatusListener::publish_to_hub(std::string_view event, const pos::JsonValue& data,
                                              std::string_view failure) const {
  // Event and failure are copied into strings because the views may have ended when the task runs.
  // failure is a format text whose {} takes the error message.
  start([publisher = seams_.hub_events, event = std::string(event), data, failure = std::string(failure)] {
    const auto published = publisher->publish_hub_event(event, kAllClients, data);
    if (!published) pos::log_warn(fmt::format(fmt::runtime(failure), published.error().message));
  });
}

// Told under the lock, so that the last view kept is the last one told.
void RestaurantStatusListener::show_hub_status(const HubStatusView& view, bool only_if_new) {
  const std::lock_guard lock(shown_mutex_);
  if (only_if_new && last_shown_ == view) return;
  last_shown_ = view;
  seams_.status->hub_status(view);
}

// This device's screen is told each time, even of an equal view. The broadcast goes out only from
// a hub, and only when the view differs from the last one broadcast.
void RestaurantStatusListener::publish_hub_status(const HubStatusView& view) {
  show_hub_status(view, false);
  if (!hub_work_service()) return;
  if (kept_role() != pos::DeviceRole::hub) return;
  {
    const std::lock_guard lock(broadcast_mutex_);
    if (last_broadcast_ == view) return;
    last_broadcast_ = view;
  }
  publish_to_hub("hub://status", view.to_value(), "could not publish the hub status: {}");
}

void RestaurantStatusListener::announce_qr_changed() {
  // Reading and clearing the flag in one step lets one of two simultaneous callers announce the
  // change. A change flagged afterwards is announced by the next call.
  if (!shared_->qr_changed.exchange(false)) return;
  seams_.status->qr_changed();
  if (!hub_work_service()) return;
  if (kept_role() != pos::DeviceRole::hub) return;
  start([publisher = seams_.hub_events] { publish_qr_changed(*publisher); });
}

void RestaurantStatusListener::spawn_day_open_reconcile() {
  std::weak_ptr<const RestaurantService> weak;
  {
    const std::lock_guard lock(service_mutex_);
    weak = service_;
  }
  start([follow_ups = seams_.follow_ups, weak] {
    if (const auto service = weak.lock()) follow_ups->reconcile_day_open(*service);
  });
}

void RestaurantStatusListener::on_hub_link(const pos::HubStatus& state) {
  // Stored before publishing, because publish_hub_status() reads the kept role to decide whether
  // to broadcast. In the other order, a device just made hub would be judged by its old role.
  store_hub_link_state(state);
  publish_hub_status(view_of(sync_status(), state));
}

void RestaurantStatusListener::session_changed(const pos::SessionCashier& session) {
  LockStateView view;
  {
    const std::lock_guard lock(roles_mutex_);
    view = lock_state_view(session, roles_);
  }
  seams_.status->session_changed(view);
}

void RestaurantStatusListener::on_sync_status(const pos::SyncStatus& status) {
  pos::SyncStatus previous;
  {
    const std::lock_guard lock(sync_mutex_);
    // Storing the new status and taking the old one under one lock gives each call the status
    // directly before its own, which the end-of-pass check below relies on.
    previous = std::exchange(sync_, status);
  }
  const pos::HubStatus link = hub_link_state();
  // Most changes are of the phase, which the view does not show.
  show_hub_status(view_of(status, link), true);
  announce_qr_changed();

  // Taking the ids empties the shared list, so each change is handled once. The screen is told
  // before the ids are moved into the task; on a hub that task loads the orders and publishes them
  // by kitchen station.
  std::vector<std::string> ids = shared_->changed_orders.take();
  if (!ids.empty()) {
    seams_.events->orders_changed(ids);
    if (const auto service = hub_work_service(); service && link.role == pos::DeviceRole::hub) {
      start([weak = std::weak_ptr(service), ids = std::move(ids)] {
        const auto alive = weak.lock();
        if (!alive) return;
        alive->publish_order_changes(ids, distinct_line_stations(alive->load_orders(ids)));
      });
    }
  }

  const auto service = hub_work_service();
  if (!service) return;
  const std::weak_ptr<const RestaurantService> weak = service;
  if (link.role == pos::DeviceRole::terminal) {
    start([follow_ups = seams_.follow_ups, weak] {
      if (const auto alive = weak.lock()) follow_ups->refresh_hub_orders(*alive);
    });
  }
  // Only the end of a pass with the site reachable: the status changes many
  // times between passes (every outbox count), and each of these would start
  // the uploads again.
  if (sync_pass_running(previous) && !sync_pass_running(status) && status.online) {
    start([follow_ups = seams_.follow_ups, weak] {
      if (const auto alive = weak.lock()) follow_ups->upload_bill_photos(*alive);
    });
    spawn_day_open_reconcile();
  }
}

// Null when the configuration has no listener or one of another type, so callers check it. The
// pointer is borrowed from the configuration and must not be kept beyond it.
RestaurantStatusListener* RestaurantService::status_listener() const {
  return dynamic_cast<RestaurantStatusListener*>(app_->config().status_listener.get());
}

// Loads the context anew and refreshes the listener's link state on the way, which also calls the
// role observer.
Result<HubStatusView> RestaurantService::link_status() const {
  auto context = app_->load_context();
  if (!context) return std::unexpected(RestaurantError::from_core(context.error()));
  store_hub_link_state(context->hub_status);
  return build_hub_status_view(context->sync_status, context->hub_status, *shared_, known_sites_);
}

void RestaurantService::store_hub_link_state(const pos::HubStatus& state) const {
  if (RestaurantStatusListener* listener = status_listener()) listener->store_hub_link_state(state);
}

void RestaurantService::publish_hub_status(const HubStatusView& view) const {
  if (RestaurantStatusListener* listener = status_listener()) listener->publish_hub_status(view);
}

// Builds the view from the states the listener already keeps, without loading the context, so a
// change in the shared state or known sites can be shown at once.
void RestaurantService::republish_hub_status() const {
  RestaurantStatusListener* listener = status_listener();
  if (listener == nullptr) return;
  listener->publish_hub_status(
      build_hub_status_view(listener->sync_status(), listener->hub_link_state(), *shared_, known_sites_));
}

// Draws from the same list as on_sync_status(): whichever takes an id first is the only one to see
// it.
std::vector<std::string> RestaurantService::take_changed_order_ids() const { return shared_->changed_orders.take(); }

}  // namespace restaurant
