#pragma once

// Sending a refused change again, and giving one up for good with the changes
// queued behind it. Each writes in one immediate transaction: all or nothing.
// PosApp::retry_sync_event and PosApp::dismiss_sync_event are defined beside.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

class PosApp;

// What the two operations ask of the session and the sync loop above the
// facade, beyond the session's lock check.
class SyncEventSeam {
 public:
  virtual ~SyncEventSeam() = default;

  // The approving cashier's user once the PIN and a role are proven; the
  // session's refusals unchanged.
  virtual Result<std::string> verify_approver_pin(PosApp& app, std::string_view approver, std::string_view pin,
                                                  std::span<const std::string> approver_roles) = 0;
  // The sync loop starts a pass without waiting for its interval.
  virtual void sync_wakeup() = 0;
};

struct DismissResult {
  std::vector<std::string> dismissed;  // the event, then its dependants, in outbox order
  std::vector<std::string> sent;       // dependants made due at once
  std::int64_t queued = 0;             // events the kind queued

  bool operator==(const DismissResult&) const = default;
};

// The interface's answer, its keys in the order dismissed, sent, queued.
JsonValue dismiss_result_json(const DismissResult& result);

// A pending, retry or blocked event made due now, then its branch copy and
// local document back to queued and "sync_retry_requested" audited with
// `detail`. A leased or done event is left as it is and nothing else is
// written. "Sync event not found" for an unknown id.
Result<void> retry_outbox_event(Connection& connection, const Registry& registry, std::string_view event_id,
                                const JsonValue& detail, Instant now);

}  // namespace pos
