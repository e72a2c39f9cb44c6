#pragma once

// The shared application states: the mode, the log writer and folder, the
// restaurant service, the updater and the sync's thread. Registered once each during start-up, kept until the
// process ends and read by command tasks on any thread.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/shell/mode.hpp"

namespace tovira {

class LogGuard;
class Updates;

// The folder the log files are written to.
struct LogDir {
  std::filesystem::path path;
};

class ShellStates {
 public:
  explicit ShellStates(Mode mode) : mode_(mode) {}

  Mode mode() const { return mode_; }

  void manage_log_guard(std::shared_ptr<LogGuard> guard) {
    const std::lock_guard lock(mutex_);
    log_guard_ = std::move(guard);
  }
  void manage_log_dir(LogDir dir) {
    const std::lock_guard lock(mutex_);
    log_dir_ = std::move(dir);
  }
  void manage_service(std::shared_ptr<const restaurant::RestaurantService> service) {
    const std::lock_guard lock(mutex_);
    service_ = std::move(service);
  }

  void manage_updates(std::shared_ptr<Updates> updates) {
    const std::lock_guard lock(mutex_);
    updates_ = std::move(updates);
  }
  // The sync's thread, stopped and joined when the states go.
  void manage_sync(std::jthread sync) {
    const std::lock_guard lock(mutex_);
    sync_ = std::move(sync);
  }

  // Stops the sync and waits for it to end.
  void stop_sync() {
    std::jthread sync;
    {
      const std::lock_guard lock(mutex_);
      sync = std::move(sync_);
    }
    if (sync.joinable()) {
      sync.request_stop();
      sync.join();
    }
  }
  // Lets go of the service and the updater, so that the core can close.
  void release_core() {
    const std::lock_guard lock(mutex_);
    service_.reset();
    updates_.reset();
  }
  // Ends the log writer once what it holds is written; later records are
  // dropped.
  void stop_logging() {
    std::shared_ptr<LogGuard> guard;
    {
      const std::lock_guard lock(mutex_);
      guard = std::move(log_guard_);
    }
  }

  // None until registered.
  std::optional<LogDir> log_dir() const {
    const std::lock_guard lock(mutex_);
    return log_dir_;
  }
  std::shared_ptr<const restaurant::RestaurantService> service() const {
    const std::lock_guard lock(mutex_);
    return service_;
  }
  std::shared_ptr<Updates> updates() const {
    const std::lock_guard lock(mutex_);
    return updates_;
  }

 private:
  const Mode mode_;
  mutable std::mutex mutex_;
  std::shared_ptr<LogGuard> log_guard_;
  std::optional<LogDir> log_dir_;
  std::shared_ptr<const restaurant::RestaurantService> service_;
  std::shared_ptr<Updates> updates_;
  // Last, so the sync has stopped before anything above goes.
  std::jthread sync_;
};

}  // namespace tovira
