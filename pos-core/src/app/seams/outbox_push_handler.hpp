#pragma once

// One outbox document kind as the sync registers it. Declared here, below the
// sync, because the facade checks and holds the registered kinds; the sync's
// handlers implement it.

#include <array>
#include <cstdint>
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
#include "pos-core/src/records/erp/push_result.hpp"
#include "pos-core/src/records/sync_state.hpp"
#include "pos-core/src/repo/sync/document_kind_registry.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"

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

// The operations of a kind whose documents are only ever submitted.
inline constexpr std::array<std::string_view, 1> kSubmitOnly = {"submit"};

// Who gave the answer a kind records.
enum class AnswerOrigin : std::uint8_t {
  own = 0,       // the server answered this device's own event
  from_hub = 1,  // a terminal learned the document's status from its hub
  relayed = 2,   // the hub's answer for an event a terminal handed it
};

// The server's success answer for one event.
struct AnswerRecord {
  std::string erp_name;  // as received
  std::optional<std::string> modified;
  std::optional<PushTotals> totals;
  std::optional<std::string> fawtara_status;
  std::optional<JsonValue> result;  // the whole result object
  AnswerOrigin origin = AnswerOrigin::own;
};

// One event a terminal sent the hub, as the hub hands it to the event's kind.
struct HubEventContext {
  std::string event_id;
  std::string operation;
  std::string local_id;  // the event's aggregate local id on the terminal
  JsonValue payload;
  // From the hub's registry of the authenticated device, never the request.
  std::string device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> device_short;    // shown in labels
  std::optional<std::string> confirmed_type;  // the device type a manager confirmed
};

// Under which label and behind which event the hub queues a terminal's event.
struct EventDescription {
  std::string label;  // the problem label lists of sync problems show
  std::optional<std::string> depends_on_event_id;

  bool operator==(const EventDescription&) const = default;
};

// The write transaction a kind is handed; the events queued through it are
// counted.
using WriteContext = EventQueue;

// Shared and immutable. Besides its name and operations (DocumentKind), the
// table its documents live in and what the sync and the hub ask of the kind.
// Every operation runs on its caller's connection or transaction.
class OutboxPushHandler : public DocumentKind {
 public:
  // None when the kind keeps no table of its own.
  virtual std::optional<std::string_view> local_table() const { return std::nullopt; }

  // Stores the server's success answer on the local document. A failure
  // blocks the event.
  virtual Result<void> apply_answer(Connection& /*connection*/, std::string_view /*local_id*/,
                                    const AnswerRecord& /*answer*/, Instant /*now*/) const {
    return {};
  }

  // Records on the local document that its event changed state.
  virtual Result<void> set_sync_state(Connection& /*connection*/, std::string_view /*local_id*/, SyncState /*state*/,
                                      std::optional<std::string_view> /*error*/, Instant /*now*/) const {
    return {};
  }

  // On the hub: checks a terminal's event and names its label and the event
  // it waits for. A validation error refuses the event. A kind that does not
  // say takes no events from terminals.
  virtual Result<EventDescription> describe_hub_event(Connection& /*connection*/,
                                                      const HubEventContext& /*context*/) const {
    return std::unexpected(CoreError::validation("Unsupported document type"));
  }

  // On the hub, once the terminal's event is queued in its own outbox: keeps
  // what the hub needs of the document and appends to `item_codes` the items
  // whose stock it changes.
  virtual Result<void> store_at_hub(Connection& /*connection*/, const HubEventContext& /*context*/,
                                    std::string_view /*payload_json*/, std::vector<std::string>& /*item_codes*/,
                                    Instant /*now*/) const {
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

// An event the server refused for good, as the refusal rule hears of it.
struct RefusedEvent {
  std::string_view aggregate_type;
  std::string_view local_id;
  const JsonValue& payload;  // null when the stored text is not JSON
  std::string_view code;
  std::string_view text;
  std::optional<std::string_view> origin_device_id;
};

// Decides, for documents other than House Account facilities, whether a
// final refusal voids the event (done, the document refused) rather than
// blocking it for a person to look at.
class RefusalRule {
 public:
  virtual ~RefusalRule() = default;
  virtual bool voids(const RefusedEvent& event) const = 0;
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
