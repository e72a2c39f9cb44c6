#include "restaurant-core/src/storage.hpp"

#include <fmt/format.h>

namespace restaurant {

RestaurantError serialization_error(std::string_view text) {
  return {ErrorCode::internal, fmt::format("serialization error: {}", text)};
}

SharedRead::SharedRead(pos::Connection& db) {
  if (db.in_transaction()) return;
  (void)pos::sqlite_guarded([&] { reading_.emplace(db, pos::TransactionKind::deferred); });
}

void SharedRead::finish() {
  if (!reading_) return;
  // A read that cannot commit is rolled back as the transaction goes.
  (void)pos::sqlite_guarded([&] { reading_->commit(); });
  reading_.reset();
}

}  // namespace restaurant
