/*
 * Turns the server's answer that it lacks an entity into a log line and a handler write, logging
 * first so the line stays even when the write fails.
 */
#include "pos-core/src/sync/entity_not_offered.hpp"

#include <fmt/core.h>

#include "pos-core/src/base/log.hpp"

namespace pos {

Result<void> entity_not_offered_job(Database& database, const PullEntityHandler& handler, std::string_view reason,
                                    Instant now) {
  log_info(fmt::format("server does not offer this entity: {}", reason), {{"entity", handler.entity()}});
  return database.run([&](Connection& connection) { return handler.mark_unsupported(connection, now); });
}

}  // namespace pos
