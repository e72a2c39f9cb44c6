#pragma once

#include <utility>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/error.hpp"

namespace pos {

// Runs statements whose SQLite failure is the caller's "database error: {}".
// `work` returns the Result itself.
template <class Work>
auto sqlite_guarded(Work&& work) -> decltype(work()) {
  try {
    return std::forward<Work>(work)();
  } catch (const SqliteError& error) {
    return std::unexpected(database_error(error.what()));
  }
}

}  // namespace pos
