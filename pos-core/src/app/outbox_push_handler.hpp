#pragma once

// One outbox document kind as the sync registers it. Declared here, below the
// sync, because the facade checks and holds the registered kinds; the sync's
// handlers implement it.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sync_state.hpp"
#include "pos-core/src/repo/document_kind_registry.hpp"
#include "pos-core/src/repo/outbox.hpp"
#include "pos-core/src/repo/outbox_delivery.hpp"

namespace pos {

// An event held behind a dismissed one.
struct DependentChange {
  std::string event_id;
  std::string aggregate_type;
  std::string operation;
  std::string aggregate_local_id;
  std::optional<std::string> depends_on_event_id;
  std::optional<std::string> last_error_text;  // only while it is blocked itself
  JsonValue payload;
  OutboxState state = OutboxState::pending;
};

// A refused change given up for good, as its kind hears of it.
struct DismissedChange {
  std::string event_id;
  std::string aggregate_type;
  std::string operation;
  std::string aggregate_local_id;
  JsonValue payload;
  std::string reason;
  std::string approved_by;
  std::vector<DependentChange> dependants;  // in outbox order
  std::optional<std::string> last_error_text;
  std::optional<std::string> origin_device_id;
};

// The write transaction a kind is handed; the events queued through it are
// counted.
using WriteContext = EventQueue;

// Shared and immutable. Besides its name and operations (DocumentKind), the
// table its documents live in.
class OutboxPushHandler : public DocumentKind {
 public:
  // None when the kind keeps no table of its own.
  virtual std::optional<std::string_view> local_table() const { return std::nullopt; }

  // Records on the local document that its event changed state.
  virtual Result<void> set_sync_state(Connection& /*connection*/, std::string_view /*local_id*/, SyncState /*state*/,
                                      std::optional<std::string_view> /*error*/, Instant /*now*/) const {
    return {};
  }

  // Runs inside the dismissal's transaction and may write the kind's tables
  // and queue events through `context`. Answers the dependants to send on
  // rather than dismiss; an error cancels the dismissal. A kind that does not
  // answer for itself is fixed on the back office and retried, never dismissed.
  virtual Result<std::set<std::string>> on_dismiss(WriteContext& /*context*/, const DismissedChange& /*change*/) const {
    return std::unexpected(CoreError::validation(
        fmt::format("A refused {} cannot be dismissed; fix it in tovira erp and retry it", document_type())));
  }
};

// A kind known by its identity alone: its name, operations and table, all
// static texts. What the sync does with its events comes with its handler.
class NamedDocumentKind final : public OutboxPushHandler {
 public:
  NamedDocumentKind(std::string_view document_type, std::span<const std::string_view> operations,
                    std::optional<std::string_view> local_table = std::nullopt)
      : document_type_(document_type), operations_(operations), local_table_(local_table) {}

  std::string_view document_type() const override { return document_type_; }
  std::span<const std::string_view> operations() const override { return operations_; }
  std::optional<std::string_view> local_table() const override { return local_table_; }

 private:
  std::string_view document_type_;
  std::span<const std::string_view> operations_;
  std::optional<std::string_view> local_table_;
};

}  // namespace pos
