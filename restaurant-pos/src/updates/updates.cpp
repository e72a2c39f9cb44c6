#include "restaurant-pos/src/updates/updates.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-pos/src/shell/tasks.hpp"

namespace tovira {

namespace {

constexpr std::chrono::seconds kCheckInterval{21600};
constexpr std::chrono::seconds kCheckIntervalAfterError{3600};
constexpr std::chrono::seconds kTaskWake{60};

bool is_busy(UpdateState state) { return state == UpdateState::checking || state == UpdateState::downloading; }

// total × 100 ÷ length, the product held at the largest value, at most 99.
std::uint8_t download_percent(std::uint64_t received, std::uint64_t announced) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t product = received > kMax / 100 ? kMax : received * 100;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(product / announced, 99));
}

}  // namespace

Updates::Updates(UpdatesParts parts) : parts_(std::move(parts)) {
  if (!parts_.service || !parts_.events || !parts_.tasks || !parts_.updater.restart || !parts_.monotonic_now) {
    throw std::invalid_argument("the updater needs the service, the events, the tasks, a restart and a clock");
  }
  status_.current_version = parts_.updater.current_version;
}

UpdateStatus Updates::status() const {
  const std::lock_guard lock(mutex_);
  return status_;
}

template <class Change>
UpdateStatus Updates::change(Change&& change) {
  UpdateStatus before;
  UpdateStatus after;
  {
    const std::lock_guard lock(mutex_);
    before = status_;
    change();
    after = status_;
  }
  publish_status(before, after);
  return after;
}

void Updates::publish_status(const UpdateStatus& before, const UpdateStatus& after) const {
  if (before == after) return;
  auto emitted = parts_.events->emit(kUpdateStatusEvent, pos::write_json(update_status_json(after)));
  if (!emitted) pos::log_warn(fmt::format("could not emit update status: {}", emitted.error()));
}

UpdateStatus Updates::check(const pos::UpdateEndpoint& endpoint) {
  UpdateStatus before;
  UpdateStatus started;
  {
    const std::lock_guard lock(mutex_);
    if (is_busy(status_.state)) return status_;
    before = status_;
    last_check_ = parts_.monotonic_now();
    status_.state = UpdateState::checking;
    status_.error.reset();
    started = status_;
  }
  publish_status(before, started);

  auto found = check_release(endpoint, parts_.updater);
  if (!found) pos::log_warn(fmt::format("update check failed: {}", found.error().text));
  const std::string checked_at = pos::format_utc_millis(app().clock().now());
  return change([&] {
    status_.last_checked_at = checked_at;
    if (!found) {
      if (package_) {
        status_.state = UpdateState::ready;
        status_.progress = 100;
        status_.error.reset();
      } else {
        status_.state = UpdateState::error;
        status_.progress.reset();
        status_.error = update_error_message(found.error());
      }
      return;
    }
    if (!*found) {
      status_.state = UpdateState::up_to_date;
      status_.version.reset();
      status_.notes.reset();
      status_.pub_date.reset();
      status_.progress.reset();
      pending_.reset();
      package_.reset();
      return;
    }
    const Release& release = (*found)->release;
    const bool matches_package = package_ && status_.version == release.version;
    status_.version = release.version;
    status_.notes = release.notes && !pos::is_blank(*release.notes) ? release.notes : std::nullopt;
    status_.pub_date = release.pub_date;
    if (matches_package) {
      status_.state = UpdateState::ready;
      status_.progress = 100;
    } else {
      status_.state = UpdateState::available;
      status_.progress.reset();
      package_.reset();
    }
    pending_ = std::move(**found);
  });
}

UpdateStatus Updates::fail_unless_busy(std::string message) {
  return change([&] {
    if (!is_busy(status_.state)) set_failed(std::move(message));
  });
}

UpdateStatus Updates::check_for_update() {
  auto endpoint = pos::erp_token_header(app());
  if (!endpoint) {
    pos::log_warn(fmt::format("update endpoint unavailable: {}", endpoint.error().message));
    return fail_unless_busy(endpoint.error().message);
  }
  if (!*endpoint) return fail_unless_busy("Connect and register this device first");
  return check(**endpoint);
}

restaurant::Result<UpdateStatus> Updates::start_download() {
  UpdateStatus before;
  UpdateStatus started;
  std::optional<FoundUpdate> update;
  {
    const std::lock_guard lock(mutex_);
    if (is_busy(status_.state) || status_.state == UpdateState::ready) return status_;
    if (!pending_) {
      return std::unexpected(restaurant::RestaurantError(restaurant::ErrorCode::validation,
                                                         "No update is available; check for updates first"));
    }
    update = pending_;
    before = status_;
    status_.state = UpdateState::downloading;
    status_.progress = 0;
    status_.error.reset();
    started = status_;
  }
  publish_status(before, started);
  const bool queued =
      parts_.tasks->start([self = shared_from_this(), update = std::move(*update)] { self->download(update); });
  if (!queued) return download_failed("the download could not start: the till is closing");
  return started;
}

UpdateStatus Updates::download_failed(std::string message) {
  return change([&] { set_failed(std::move(message)); });
}

void Updates::set_failed(std::string message) {
  status_.state = UpdateState::error;
  status_.progress.reset();
  status_.error = std::move(message);
}

void Updates::download(const FoundUpdate& update) {
  try {
    download_verified(update);
  } catch (const std::exception& error) {
    // Nothing may escape into the runtime, which would end the process.
    pos::log_warn(fmt::format("update download failed: {}", error.what()));
    download_failed(update_error_message(UpdaterFailure{UpdaterFailureKind::other, error.what()}));
  }
}

void Updates::download_verified(const FoundUpdate& update) {
  std::optional<std::uint8_t> last_percent;
  auto bytes = download_package(update, parts_.updater, [&](std::uint64_t received, std::uint64_t announced) {
    if (announced == 0) return;
    const std::uint8_t percent = download_percent(received, announced);
    // Chunks arrive far more often than the percent moves.
    if (percent == last_percent) return;
    last_percent = percent;
    change([&] {
      if (status_.state == UpdateState::downloading) status_.progress = percent;
    });
  });
  if (!bytes) {
    pos::log_warn(fmt::format("update download failed: {}", bytes.error().text));
    download_failed(update_error_message(bytes.error()));
    return;
  }
  pos::log_info("update downloaded and verified", {{"version", update.release.version}});
  auto package = std::make_shared<const std::string>(std::move(*bytes));
  change([&] {
    package_ = std::move(package);
    status_.state = UpdateState::ready;
    status_.progress = 100;
  });
}

restaurant::Result<void> Updates::install() {
  // Only a look: holding the permit while the installer runs would leave a
  // hanging install blocking every settlement.
  if (!parts_.service->settle_lock().try_acquire()) {
    return std::unexpected(restaurant::RestaurantError(restaurant::ErrorCode::validation,
                                                       "A bill is being settled: install the update when it is done"));
  }
  std::optional<FoundUpdate> update;
  std::shared_ptr<const std::string> package;
  {
    const std::lock_guard lock(mutex_);
    if (!pending_ || status_.state != UpdateState::ready || !package_) {
      return std::unexpected(
          restaurant::RestaurantError(restaurant::ErrorCode::validation, "No downloaded update is ready to install"));
    }
    update = pending_;
    package = package_;
  }
  pos::log_info("installing update", {{"version", update->release.version}});
  UpdaterResult<void> installed;
  try {
    installed = install_package(*package, *update, parts_.updater);
  } catch (const std::exception& error) {
    return std::unexpected(restaurant::RestaurantError(restaurant::ErrorCode::internal,
                                                       fmt::format("install task failed: {}", error.what())));
  }
  if (installed) {
    pos::log_info("update installed, restarting");
    auto restarted = parts_.updater.restart();
    if (restarted) return {};
    installed = std::unexpected(UpdaterFailure{UpdaterFailureKind::other, std::move(restarted).error()});
  }
  pos::log_event(pos::LogLevel::error, fmt::format("update install failed: {}", installed.error().text));
  return std::unexpected(restaurant::RestaurantError(
      restaurant::ErrorCode::internal,
      fmt::format("Could not install the update: {}", update_error_message(installed.error()))));
}

bool Updates::check_due() const {
  const auto now = parts_.monotonic_now();
  const std::lock_guard lock(mutex_);
  if (is_busy(status_.state) || status_.state == UpdateState::ready) return false;
  if (!last_check_) return true;
  const auto threshold = status_.state == UpdateState::error ? kCheckIntervalAfterError : kCheckInterval;
  return now - *last_check_ >= threshold;
}

bool Updates::server_online() const { return app().current_sync_status().online; }

void run_update_checks(const std::shared_ptr<Updates>& updates, const std::function<bool()>& wake) {
  while (wake()) {
    if (!updates->check_due() || !updates->server_online()) continue;
    auto endpoint = pos::erp_token_header(updates->app());
    if (!endpoint || !*endpoint) continue;
    if (updates->check(**endpoint).state != UpdateState::available) continue;
    if (auto started = updates->start_download(); !started) {
      pos::log_warn(fmt::format("could not start update download: {}", started.error().message));
    }
  }
}

bool sleep_until_next_update_wake(std::stop_token stop) { return sleep_unless_stopped(stop, kTaskWake); }

}  // namespace tovira
