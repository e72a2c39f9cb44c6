#pragma once

// The job runner: the one connection of the process, lent to one job at a time
// in the order the jobs asked for it. It is not recursive: a job never runs a
// job. One that does on its own thread is refused as a failed database task;
// one that waits for a job on another thread waits forever.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/db/read_connections.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// The longest the jobs this thread starts wait for the connection while the
// limit lives, for their turn and then for a lock another connection holds:
// a job that waits longer fails as SQLite's busy failure, having done
// nothing. For work that must answer soon, such as a hub request; the limit
// before comes back after, and none (the default) waits as long as it takes.
class DatabaseWaitLimit {
 public:
  explicit DatabaseWaitLimit(std::optional<std::chrono::milliseconds> limit);
  DatabaseWaitLimit(const DatabaseWaitLimit&) = delete;
  DatabaseWaitLimit& operator=(const DatabaseWaitLimit&) = delete;
  ~DatabaseWaitLimit();

  // The limit in force on the calling thread.
  static std::optional<std::chrono::milliseconds> current();

 private:
  std::optional<std::chrono::milliseconds> previous_;
};

// The process's one writing connection. Every piece of database work is a job: a
// callable taking the connection, run here on the caller's thread when its
// turn comes. A job returns a value or a Result; SQLite failures it throws
// become "database error: {}", anything else that escapes "database task
// failed: {}", and a transaction it leaves open is rolled back before the next
// job runs (a job that succeeds that way is reported as failed).
//
// Turns go first come, first served (a ticket lock), so a cashier's command
// never starves behind a stream of background jobs as it could behind a bare
// mutex. The job stays on the caller's thread rather than going to a database
// thread fed by a queue: jobs capture the caller's stack by reference, the
// blocking pool counts the thread as busy, and no job pays a hop to another
// thread and back.
//
// Jobs that only read may run beside the writer instead (`read`), on read
// connections of their own: at most `readers` of them, opened as reads need
// them; a database in memory or in a temporary file has none.
class Database {
 public:
  explicit Database(Connection connection, std::size_t readers = 0);

  template <class Job>
  auto run(Job&& job) {
    using Out = typename AsResult<std::invoke_result_t<Job&, Connection&>>::type;
    const Turn turn(*this, Ask::in_line);
    if (turn.taken() == Taken::nested) return Out(std::unexpect, nested_error());
    if (turn.taken() == Taken::timed_out) return Out(std::unexpect, busy_error());
    return run_held(job);
  }

  // Runs a job that only reads on a read connection, without the writer's
  // turn: it sees the last commit, while a write may go on. Without read
  // connections it runs in the writer's turn. The thread's wait limit holds
  // for a free read connection. Refused inside a job of this runner, whose
  // own writes such a read would not see, and inside another read, which
  // would wait for a read connection its own thread holds.
  template <class Job>
  auto read(Job&& job) {
    using Returned = std::invoke_result_t<Job&, Connection&>;
    using Out = typename AsResult<Returned>::type;
    if (!readers_) return run(job);
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id() || reading_ == this)
      return Out(std::unexpect, nested_error());
    ReadConnections::Lent lent = readers_->lend(read_deadline());
    if (lent.kind == ReadConnections::Lent::Kind::timed_out) return Out(std::unexpect, busy_error());
    if (lent.kind == ReadConnections::Lent::Kind::unavailable) return run(job);
    struct GiveBack {
      ReadConnections& readers;
      std::unique_ptr<Connection> connection;
      ~GiveBack() {
        reading_ = nullptr;
        readers.give_back(std::move(connection));
      }
    } lent_out{*readers_, std::move(lent.connection)};
    reading_ = this;
    return job_guarded([&]() -> Returned { return job(*lent_out.connection); });
  }

  // Runs `job` only when the connection is free at this instant, nobody
  // holding it or waiting for it; none, at once, when it is not.
  template <class Job>
  auto try_run(Job&& job) -> std::optional<typename AsResult<std::invoke_result_t<Job&, Connection&>>::type> {
    const Turn turn(*this, Ask::at_once);
    if (turn.taken() != Taken::held) return std::nullopt;
    return run_held(job);
  }

  // Jobs that have asked for the connection and wait behind the one whose turn
  // it is.
  std::uint64_t queued() const;

 private:
  // Runs `job` in the turn the caller holds.
  template <class Job>
  auto run_held(Job& job) {
    using Returned = std::invoke_result_t<Job&, Connection&>;
    using Out = typename AsResult<Returned>::type;
    Out result = job_guarded([&]() -> Returned { return job(connection_); });
    // A transaction still open here was never committed: its writes are gone,
    // so the job did not do what it reports.
    if (roll_back_open_transaction() && result) {
      return Out(std::unexpect, CoreError::database(fmt::format(fmt::runtime(kDatabaseTaskFailed),
                                                                "the job left its transaction open")));
    }
    return result;
  }

  enum class Ask : std::uint8_t { in_line, at_once };
  // `nested`: the caller is already running a job of this runner; `timed_out`:
  // the turn did not come within the thread's wait limit; `busy`: the
  // connection was not free at once.
  enum class Taken : std::uint8_t { held, nested, timed_out, busy };

  // A caller's turn, held for its whole job and handed on however the job
  // ends.
  class Turn {
   public:
    Turn(Database& db, Ask ask) : db_(db), taken_(ask == Ask::at_once ? db.try_take_turn() : db.take_turn()) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() {
      if (taken_ == Taken::held) db_.end_turn();
    }
    Taken taken() const { return taken_; }

   private:
    Database& db_;
    Taken taken_;
  };

  // Waits for the caller's turn, within the thread's wait limit when there is
  // one; refuses a job running a job at once.
  Taken take_turn();
  // The turn when nobody holds or waits for it.
  Taken try_take_turn();
  void end_turn() noexcept;
  // True when a transaction was open and has been rolled back.
  bool roll_back_open_transaction();
  // What a job that waited past its limit reports: SQLite's own busy failure.
  static CoreError busy_error();
  // What a job run from inside a job reports (logged).
  static CoreError nested_error();
  // When the thread's wait limit ends, if it has one.
  static ReadConnections::Deadline read_deadline();

  // A waiter sleeps on the slot of its ticket, so handing a turn on wakes the
  // caller it belongs to rather than every waiter.
  static constexpr std::size_t kWakeSlots = 64;

  // Guards the tickets; never held while a job runs.
  mutable std::mutex mutex_;
  std::array<std::condition_variable, kWakeSlots> wake_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t now_serving_ = 0;
  // Tickets whose callers stopped waiting: their turn is passed over.
  std::vector<std::uint64_t> given_up_;
  // The thread whose job runs, to refuse a job that runs a job.
  std::atomic<std::thread::id> holder_;
  // The database whose read job runs on this thread, to refuse a read inside it.
  inline static thread_local const Database* reading_ = nullptr;
  // The job that runs waits for other connections' locks only until its
  // caller's limit; set and cleared by the turn's holder alone.
  bool lock_wait_limited_ = false;
  Connection connection_;
  std::unique_ptr<ReadConnections> readers_;
};

}  // namespace pos
