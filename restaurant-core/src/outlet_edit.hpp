#pragma once

// Outlet edits (tables, menu items, service providers) as the outlet hub
// applies them when a till pushes one: who may make the change, the change
// applied to the hub's own tables, and how the hub queues it. Runs inside the
// hub's write job for the pushed batch and opens no transaction of its own.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "pos-core/src/app/outbox_push_handler.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// The outlet-edit steps that write the outlet's tables. Each answers a
// refusal message, or none once the change is written.
class OutletEditSteps {
 public:
  virtual ~OutletEditSteps() = default;

  virtual Result<std::optional<std::string>> apply_provider_edit(pos::Connection& db, const pos::JsonValue& payload,
                                                                 pos::Instant now) const = 0;
  virtual Result<std::optional<std::string>> apply_table_edit(pos::Connection& db, const pos::JsonValue& payload,
                                                              pos::Instant now) const = 0;
  // The check of a menu item's prices against what the approver may change.
  virtual Result<std::optional<std::string>> apply_price_edit(pos::Connection& db, const pos::Bootstrap& profile,
                                                              const pos::JsonValue& settings,
                                                              std::optional<std::string_view> item_local_id,
                                                              std::string_view approver,
                                                              const pos::JsonValue& payload) const = 0;
  virtual Result<std::optional<std::string>> upsert_outlet_item(pos::Connection& db, const pos::Bootstrap& profile,
                                                                const pos::JsonValue& settings,
                                                                const pos::JsonValue& payload,
                                                                pos::Instant now) const = 0;
  // "Item {} · {}", "Table {} · {}" or "Service provider {} · {}".
  virtual std::string outlet_edit_label(std::string_view document_type, const pos::JsonValue& payload) const = 0;
};

// Checks that a restaurant till sent the edit and that its approver holds an
// approving role and was approved by the hub for this till (spending that
// approval), applies the edit at `now`, and gives the label (ending in the
// sending device's name) and dependency under which the hub queues it.
pos::Result<pos::EventDescription> apply_outlet_edit_at_hub(std::string_view aggregate_type, pos::Connection& db,
                                                            const pos::HubEventContext& event,
                                                            const OutletEditSteps& steps, pos::Instant now);

// One outlet-edit document kind ("upsert"; no table of its own). The hub's
// intake hands it no time, so it takes the edit's time from the clock.
class OutletEditKind final : public pos::OutboxPushHandler {
 public:
  OutletEditKind(std::string_view document_type, std::shared_ptr<const OutletEditSteps> steps,
                 std::shared_ptr<const pos::Clock> clock)
      : document_type_(document_type), steps_(std::move(steps)), clock_(std::move(clock)) {}

  std::string_view document_type() const override { return document_type_; }
  std::span<const std::string_view> operations() const override;
  // apply_outlet_edit_at_hub of this kind, now.
  pos::Result<pos::EventDescription> describe_hub_event(pos::Connection& db,
                                                        const pos::HubEventContext& context) const override;

 private:
  std::string_view document_type_;
  std::shared_ptr<const OutletEditSteps> steps_;
  std::shared_ptr<const pos::Clock> clock_;
};

}  // namespace restaurant
