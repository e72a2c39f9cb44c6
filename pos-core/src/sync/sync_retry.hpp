#pragma once

// Retries the back office asks for: pulled "sync_retry" records, each naming
// a blocked outbox event to send again.

#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/sync/pull_entity.hpp"

namespace pos {

struct Registry;

// For each record naming a blocked event: the event due now, its document
// queued and the request audited. Records without an event id are skipped
// with a warning, unknown events silently, events in any other state left.
Result<void> apply_sync_retries(Connection& connection, const Registry& registry, const PullPage& page, Instant now);

// The pulled entity "sync_retry"; the application registers it with its own.
// It finds the sync registry in the page's context.
class SyncRetryPullHandler final : public PullEntityHandler {
 public:
  std::string_view entity() const override { return "sync_retry"; }
  bool optional() const override { return true; }
  Result<void> apply_page(Connection& connection, const PullPage& page, const PullApplyContext& context) const override;
  bool hub_follow_up() const override { return false; }
};

}  // namespace pos
