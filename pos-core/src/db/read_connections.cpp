/*
 * Lends read connections under one mutex: `lend` takes a free one, opens another while `opened_`
 * is below `most_`, or waits on `returned_` until `give_back` pushes one. After a failed open,
 * `lend` still hands out free connections but no longer opens or waits.
 */
#include "pos-core/src/db/read_connections.hpp"

#include <exception>
#include <string>

#include <sqlite3.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/db/open.hpp"

namespace pos {

std::unique_ptr<Connection> ReadConnections::open_one() const {
  try {
    auto connection =
        std::make_unique<Connection>(Connection::open(file_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
    set_up_connection(*connection);
    connection->execute_batch("PRAGMA query_only = ON");
    return connection;
  } catch (const std::exception& error) {
    log_warn("reads go through the writer: no read connection", {{"error", error.what()}});
    return nullptr;
  }
}

ReadConnections::Lent ReadConnections::lend(Deadline deadline) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!free_.empty()) {
      Lent lent{.kind = Lent::Kind::lent, .connection = std::move(free_.back())};
      free_.pop_back();
      return lent;
    }
    if (failed_) return {};
    if (opened_ < most_) {
      // Counted before the lock is dropped: with `most_` 2 and one open, a caller arriving during
      // this open sees 2 and waits instead of opening a third.
      ++opened_;
      lock.unlock();
      std::unique_ptr<Connection> opened = open_one();
      lock.lock();
      if (opened) return {.kind = Lent::Kind::lent, .connection = std::move(opened)};
      --opened_;
      failed_ = true;
      // Every waiter has to wake and see `failed_`, not just one.
      returned_.notify_all();
      return {};
    }
    // A wake-up only loops back, as another caller may have taken the connection first.
    if (!deadline) {
      returned_.wait(lock);
    } else if (returned_.wait_until(lock, *deadline) == std::cv_status::timeout && free_.empty()) {
      return {.kind = Lent::Kind::timed_out};
    }
  }
}

void ReadConnections::give_back(std::unique_ptr<Connection> connection) noexcept {
  if (connection->in_transaction()) {
    log_warn("rolled back a transaction a read job left open");
    sqlite3_exec(connection->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(connection));
  }
  returned_.notify_one();
}

}  // namespace pos
