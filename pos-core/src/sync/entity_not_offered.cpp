#include "pos-core/src/sync/entity_not_offered.hpp"

#include "pos-core/src/base/log.hpp"

namespace pos {

Result<void> entity_not_offered_job(Database& database, const PullEntityHandler& handler, Instant now) {
  log_info("server does not offer this entity", {{"entity", handler.entity()}});
  return database.run([&](Connection& connection) { return handler.mark_unsupported(connection, now); });
}

}  // namespace pos
