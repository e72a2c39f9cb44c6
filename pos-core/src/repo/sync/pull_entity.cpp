/*
 * Finds an entity's handler by linear search; the returned pointer is borrowed from the list.
 */
#include "pos-core/src/repo/sync/pull_entity.hpp"

namespace pos {

const PullEntityHandler* find_pull_handler(PullEntityHandlers handlers, std::string_view entity) {
  for (const auto& handler : handlers) {
    if (handler->entity() == entity) return handler.get();
  }
  return nullptr;
}

}  // namespace pos
