#pragma once

// The boundaries between database work and Results: a SQLite failure thrown
// inside becomes "database error: {}"; for a whole job, anything else that
// escapes becomes "database task failed: {}".

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// The Result that hands back what a piece of database work returns: its
// value, its own Result unchanged, or nothing.
template <class T>
struct AsResult {
  using type = Result<T>;
};
template <class T>
struct AsResult<Result<T>> {
  using type = Result<T>;
};
template <>
struct AsResult<void> {
  using type = Result<void>;
};

// Runs statement work, a SQLite failure becoming "database error: {}": the
// boundary of every repository statement.
template <class Work>
auto sqlite_guarded(Work&& work) -> typename AsResult<std::invoke_result_t<Work&>>::type {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      return {};
    } else {
      return work();
    }
  } catch (const SqliteError& error) {
    return std::unexpected(database_error(error.what()));
  }
}

// What a database job that failed other than in SQLite reports.
inline constexpr std::string_view kDatabaseTaskFailed = "database task failed: {}";

// Runs a whole database job: a SQLite failure becomes "database error: {}",
// anything else that escapes "database task failed: {}".
template <class Work>
auto job_guarded(Work&& work) -> typename AsResult<std::invoke_result_t<Work&>>::type {
  try {
    return sqlite_guarded(work);
  } catch (const std::exception& error) {
    return std::unexpected(CoreError::database(fmt::format(fmt::runtime(kDatabaseTaskFailed), error.what())));
  } catch (...) {
    return std::unexpected(CoreError::database(fmt::format(fmt::runtime(kDatabaseTaskFailed), "unknown failure")));
  }
}

}  // namespace pos
