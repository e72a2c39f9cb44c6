#include "pos-core/src/sync/pulled_page.hpp"

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sync/sync_cursor.hpp"

namespace pos {

Result<std::size_t> apply_pulled_page(Connection& connection, const PullRegistry& registry, const PulledPage& pulled,
                                      const PinKey* pin_key, Instant now) {
  const PullEntityHandler* handler = find_pull_handler(registry.handlers, pulled.entity);
  if (handler == nullptr) return std::unexpected(CoreError::database(fmt::format("unknown entity {}", pulled.entity)));
  TRY_ASSIGN(const auto outlet_profile, Bootstrap::load_cached(connection));

  return sqlite_guarded([&]() -> Result<std::size_t> {
    // The write lock taken up front, as for every write of the till, so that
    // another process on the file cannot fail the page half way.
    Transaction transaction(connection, TransactionKind::immediate);
    const PullApplyContext context{.entity = pulled.entity,
                                   .registry = registry.document_kinds,
                                   .outlet_profile = outlet_profile ? &*outlet_profile : nullptr,
                                   .start_cursor = pulled.start_cursor,
                                   .pin_key = pin_key,
                                   .now = now};
    TRY(handler->apply_page(connection, pulled.page, context));
    if (handler->hub_follow_up()) {
      TRY_ASSIGN(const DeviceRole role, load_device_role(connection));
      if (role == DeviceRole::hub) {
        // A page the terminals never get must not move the cursor past it.
        if (registry.hub_relay == nullptr) {
          return std::unexpected(CoreError::database("the hub has no relay for its terminals"));
        }
        TRY(registry.hub_relay->relay(connection, pulled.entity, pulled.page, now, pulled.start_cursor, pin_key));
      }
    }
    TRY(save_sync_cursor(connection, pulled.entity, pulled.page.next_cursor, now, pulled.run_id));
    transaction.commit();
    return pulled.page.records.size() + pulled.page.tombstones.size();
  });
}

}  // namespace pos
