#include "pos-core/src/db/database.hpp"

#include <atomic>
#include <chrono>

#include <sqlite3.h>

#include "pos-core/src/base/log.hpp"

namespace pos {

namespace {

// The callers this near the front spin for their turn, up to this long,
// before they sleep: a short job or two end sooner than a sleeping thread
// wakes, and waking each caller only at its turn would put a wake-up between
// every two jobs.
constexpr std::uint64_t kSpinners = 2;
constexpr auto kSpinFor = std::chrono::microseconds(100);

}  // namespace

bool Database::spin_until_served(std::uint64_t ticket) const {
  const auto until = std::chrono::steady_clock::now() + kSpinFor;
  while (now_serving_.load(std::memory_order_acquire) != ticket) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

bool Database::take_turn() {
  // Only this thread writes the holder while it is this thread, so the read
  // needs no lock.
  if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    log_event(LogLevel::error, "refused a database job run from inside a database job");
    return false;
  }
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  auto& wake = wake_[ticket % kWakeSlots];
  bool spun = false;
  while (now_serving_.load(std::memory_order_relaxed) != ticket) {
    if (!spun && ticket - now_serving_.load(std::memory_order_relaxed) <= kSpinners) {
      spun = true;
      lock.unlock();
      if (spin_until_served(ticket)) break;
      lock.lock();
    } else {
      wake.wait(lock);
    }
  }
  holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return true;
}

bool Database::try_take_turn() {
  if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return false;
  const std::lock_guard lock(mutex_);
  if (next_ticket_ != now_serving_.load(std::memory_order_relaxed)) return false;
  ++next_ticket_;
  holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return true;
}

void Database::end_turn() noexcept {
  holder_.store({}, std::memory_order_relaxed);
  std::uint64_t next = 0;
  {
    const std::lock_guard lock(mutex_);
    next = now_serving_.fetch_add(1, std::memory_order_release) + 1;
  }
  // Outside the lock, so a woken caller does not wake into a held mutex. The
  // caller that has just come near enough to the front wakes too, to spin.
  wake_[next % kWakeSlots].notify_all();
  wake_[(next + kSpinners) % kWakeSlots].notify_all();
}

std::uint64_t Database::queued() const {
  const std::lock_guard lock(mutex_);
  const std::uint64_t asked = next_ticket_ - now_serving_.load(std::memory_order_relaxed);
  return asked == 0 ? 0 : asked - 1;
}

bool Database::roll_back_open_transaction() {
  if (!connection_.in_transaction()) return false;
  log_warn("rolled back a transaction a database job left open");
  sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  return true;
}

}  // namespace pos
