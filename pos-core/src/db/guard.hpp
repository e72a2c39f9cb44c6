#pragma once

// The boundary between repository statements and Results: a SQLite failure
// thrown inside becomes "database error: {}".

#include <type_traits>
#include <utility>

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

}  // namespace pos
