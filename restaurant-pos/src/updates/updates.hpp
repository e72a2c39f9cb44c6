#pragma once

// The updater's shared state: the status the interface shows, the update the
// last check found and the package downloaded for it, under one short lock
// that is never held over a network wait or an event. Every change compares
// the status before and after and emits "update://status" when it differs.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "pos-core/src/app.hpp"
#include "pos-core/src/sync/update.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/sync/status_listener.hpp"
#include "restaurant-pos/src/shell/event_emitter.hpp"
#include "restaurant-pos/src/updates/update_status.hpp"
#include "restaurant-pos/src/updates/updater.hpp"

namespace tovira {

inline constexpr std::string_view kUpdateStatusEvent = "update://status";

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Every member is required.
struct UpdatesParts {
  std::shared_ptr<const restaurant::RestaurantService> service;
  std::shared_ptr<EventEmitter> events;
  std::shared_ptr<restaurant::BackgroundTasks> tasks;  // runs the downloads
  UpdaterConfig updater;
  MonotonicClock monotonic_now = [] { return std::chrono::steady_clock::now(); };
};

class Updates : public std::enable_shared_from_this<Updates> {
 public:
  // Throws std::invalid_argument when a part is missing.
  explicit Updates(UpdatesParts parts);

  UpdateStatus status() const;

  // One check with the endpoint; a check or download under way answers the
  // status at once and sends nothing. Failures land in the status.
  UpdateStatus check(const pos::UpdateEndpoint& endpoint);
  // A check now with the device's endpoint; without one the status turns
  // "error" (unless a check or download is under way).
  UpdateStatus check_for_update();
  // Starts the download of the pending update in the background and answers
  // the status it starts with; a check, a download or a ready package under
  // way answers the status unchanged.
  restaurant::Result<UpdateStatus> start_download();
  // Refused while a bill is being settled; the settlement lock is then held
  // until the restart, or released when the install fails. Returns only when
  // the restart hook does.
  restaurant::Result<void> install();

  // Whether the update task should check now: not while checking,
  // downloading or ready; six hours after the last check start, one hour
  // after it when the status is "error", at once when none ran.
  bool check_due() const;
  // The sync's flag from its last contact with the server.
  bool server_online() const;
  pos::PosApp& app() const { return parts_.service->app(); }

 private:
  // Runs `change` on the status and the kept fields under the lock, then
  // emits when the status differs from before; answers the status after.
  template <class Change>
  UpdateStatus change(Change&& change);
  void publish_status(const UpdateStatus& before, const UpdateStatus& after) const;
  void download(const FoundUpdate& update);
  void download_verified(const FoundUpdate& update);
  UpdateStatus download_failed(std::string message);
  UpdateStatus fail_unless_busy(std::string message);
  // The error state with `message`; under the status mutex.
  void set_failed(std::string message);

  const UpdatesParts parts_;
  mutable std::mutex mutex_;
  UpdateStatus status_;
  std::optional<FoundUpdate> pending_;
  std::optional<std::chrono::steady_clock::time_point> last_check_;
  std::shared_ptr<const std::string> package_;
};

// The update task: after every wake, a check when one is due, the server is
// online and the device has an endpoint, and the download of what it found.
// Runs until `wake` answers false.
void run_update_checks(const std::shared_ptr<Updates>& updates, const std::function<bool()>& wake);

// The task's wake in the running application: 60 seconds of sleep; false
// once `stop` is asked.
bool sleep_until_next_update_wake(std::stop_token stop);

}  // namespace tovira
