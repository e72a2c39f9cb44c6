#pragma once

// The job runner: the one connection of the process behind its one mutex.
// A job never calls Database::run itself: the mutex is not recursive, so a
// nested run deadlocks.

#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// The process's one connection behind its one mutex. Every piece of database
// work is a job: a callable taking the connection, run here under the lock.
// A job returns a value or a Result; SQLite failures it throws become
// "database error: {}", anything else that escapes "database task failed: {}",
// and a transaction it leaves open is rolled back before the next job runs
// (a job that succeeds that way is reported as failed).
class Database {
 public:
  explicit Database(Connection connection) : connection_(std::move(connection)) {}

  template <class Job>
  auto run(Job&& job) {
    using Returned = std::invoke_result_t<Job&, Connection&>;
    using Out = typename AsResult<Returned>::type;
    std::lock_guard lock(mutex_);
    Out result = [&]() -> Out {
      try {
        if constexpr (std::is_void_v<Returned>) {
          job(connection_);
          return {};
        } else {
          return job(connection_);
        }
      } catch (const SqliteError& error) {
        return std::unexpected(database_error(error.what()));
      } catch (const std::exception& error) {
        return std::unexpected(CoreError::database(fmt::format("database task failed: {}", error.what())));
      } catch (...) {
        return std::unexpected(CoreError::database("database task failed: unknown failure"));
      }
    }();
    // A transaction still open here was never committed: its writes are gone,
    // so the job did not do what it reports.
    if (roll_back_open_transaction() && result) {
      return Out(std::unexpect, CoreError::database("database task failed: the job left its transaction open"));
    }
    return result;
  }

 private:
  // True when a transaction was open and has been rolled back.
  bool roll_back_open_transaction();

  std::mutex mutex_;
  Connection connection_;
};

}  // namespace pos
