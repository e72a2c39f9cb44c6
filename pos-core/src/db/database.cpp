/*
 * Lends the one connection out by ticket: a caller draws `next_ticket_`, sleeps until
 * `now_serving_` reaches it, runs its job, and `end_turn` moves `now_serving_` on and wakes the
 * next. The mutex covers the ticket bookkeeping alone. `holder_` and the connection's busy timeout
 * are instead changed by whichever thread has the turn, so they must be settled before the turn
 * passes on.
 */
#include "pos-core/src/db/database.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include <sqlite3.h>

#include "pos-core/src/base/log.hpp"

namespace pos {

namespace {

using SteadyClock = std::chrono::steady_clock;

thread_local std::optional<std::chrono::milliseconds> wait_limit;

}  // namespace

// An inner limit replaces the outer one outright, even when it is longer, so nested limits must
// end in reverse order on the thread that made them.
DatabaseWaitLimit::DatabaseWaitLimit(std::optional<std::chrono::milliseconds> limit)
    : previous_(std::exchange(wait_limit, limit)) {}

DatabaseWaitLimit::~DatabaseWaitLimit() { wait_limit = previous_; }

std::optional<std::chrono::milliseconds> DatabaseWaitLimit::current() { return wait_limit; }

Database::Database(Connection connection, std::size_t readers) : connection_(std::move(connection)) {
  const std::string file = connection_.file_name();
  if (readers > 0 && !file.empty()) readers_ = std::make_unique<ReadConnections>(file, readers);
}

CoreError Database::busy_error() { return database_error(sqlite3_errstr(SQLITE_BUSY)); }

CoreError Database::nested_error() {
  log_event(LogLevel::error, "refused a database job run from inside a database job");
  return CoreError::database(fmt::format(fmt::runtime(kDatabaseTaskFailed), "a job ran a job"));
}

ReadConnections::Deadline Database::read_deadline() {
  if (!wait_limit) return std::nullopt;
  // Counted from this call: a read that then falls back to `run` starts a fresh limit in
  // `take_turn`.
  return SteadyClock::now() + *wait_limit;
}

Database::Taken Database::take_turn() {
  // Only this thread writes the holder while it is this thread, so the read
  // needs no lock.
  if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return Taken::nested;
  const std::optional<std::chrono::milliseconds> limit = wait_limit;
  // One deadline for both waits, fixed before the mutex is taken so that time spent there counts
  // too.
  const auto deadline = limit ? SteadyClock::now() + *limit : SteadyClock::time_point{};
  {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    // Tickets 3 and 67 share slot 3, so a wake-up may be meant for another caller and the loop
    // checks again.
    auto& wake = wake_[ticket % kWakeSlots];
    // Each waiter sleeps until its own turn comes: nobody watches the clock
    // or the ticket for another thread's job to end.
    while (now_serving_ != ticket) {
      if (!limit) {
        wake.wait(lock);
      } else if (wake.wait_until(lock, deadline) == std::cv_status::timeout && now_serving_ != ticket) {
        // Noted under the same lock as the check; otherwise `now_serving_` could stop at this
        // ticket and block every later one.
        given_up_.push_back(ticket);
        return Taken::timed_out;
      }
    }
  }
  holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  if (limit) {
    // With a limit of 500 ms and 200 spent queueing, SQLite may wait 300 more; at 0 it fails on a
    // lock at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    sqlite3_busy_timeout(connection_.handle(), static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    lock_wait_limited_ = true;
  }
  return Taken::held;
}

Database::Taken Database::try_take_turn() {
  if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return Taken::nested;
  const std::lock_guard lock(mutex_);
  if (next_ticket_ != now_serving_) return Taken::busy;
  ++next_ticket_;
  holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return Taken::held;
}

void Database::end_turn() noexcept {
  if (std::exchange(lock_wait_limited_, false)) {
    sqlite3_busy_timeout(connection_.handle(), static_cast<int>(kBusyTimeout.count()));
  }
  // Cleared before `now_serving_` moves, or it could wipe out the next holder's id.
  holder_.store({}, std::memory_order_relaxed);
  std::uint64_t next = 0;
  {
    const std::lock_guard lock(mutex_);
    next = now_serving_ + 1;
    // A caller that stopped waiting has no turn to take.
    for (auto gone = std::ranges::find(given_up_, next); gone != given_up_.end();
         gone = std::ranges::find(given_up_, next)) {
      // With 7 ending and 8 and 9 given up, the turn goes to 10.
      given_up_.erase(gone);
      ++next;
    }
    now_serving_ = next;
  }
  // Outside the lock, so the woken caller does not wake into a held mutex.
  wake_[next % kWakeSlots].notify_all();
}

std::uint64_t Database::queued() const {
  const std::lock_guard lock(mutex_);
  // Next ticket 9, serving 5, one given up: 3 remain, less the running one makes 2.
  const std::uint64_t asked = next_ticket_ - now_serving_ - given_up_.size();
  return asked == 0 ? 0 : asked - 1;
}

bool Database::roll_back_open_transaction() {
  if (!connection_.in_transaction()) return false;
  log_warn("rolled back a transaction a database job left open");
  sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  return true;
}

}  // namespace pos
