#pragma once

// The restaurant stores' failure texts: a SQLite failure is internal
// "database error: {}", an unreadable stored text internal "serialization
// error: {}".

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Runs statement work through the core's one SQLite failure boundary and
// gives its failure in the restaurant's terms.
template <class Work>
auto store_guarded(Work&& work) -> Result<typename decltype(pos::sqlite_guarded(work))::value_type> {
  auto result = pos::sqlite_guarded(work);
  if (!result) return std::unexpected(RestaurantError(result.error()));
  if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
    return {};
  } else {
    return std::move(*result);
  }
}

RestaurantError serialization_error(std::string_view text);

// The reads of one job in one read transaction when the connection has none
// open: they see one state of the tables and take SQLite's lock once rather
// than once a statement. One that cannot begin leaves the reads each on its
// own, as they would be without it; one left unfinished is rolled back.
class SharedRead {
 public:
  explicit SharedRead(pos::Connection& db);
  SharedRead(const SharedRead&) = delete;
  SharedRead& operator=(const SharedRead&) = delete;

  // Ends the transaction it opened, if any; once only, later calls do nothing.
  void finish();

 private:
  std::optional<pos::Transaction> reading_;
};

}  // namespace restaurant
