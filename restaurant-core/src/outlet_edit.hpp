#pragma once

// The outlet-edit document kind (tables, menu items, service providers): its
// label, what the back office's answer and a dismissal change here, and the
// outlet hub's check and application of an edit a till pushes. Every
// operation runs inside its caller's job and opens no transaction of its own.

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "pos-core/src/app/seams/outbox_push_handler.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/outlet_edit/menu_item_edit.hpp"

namespace restaurant {

// The label of an outlet-edit event: "Service provider {} · upsert", "Table {}
// · upsert" or "Item {} · upsert", named by the payload's trimmed
// "provider_name", "table_label" or "item_name" (empty when it has none).
std::string outlet_edit_label(std::string_view document_type, const pos::JsonValue& payload);

// "provider_pending:{name}": "1" while the back office has not answered.
std::string provider_pending_key(std::string_view name);

// The back office's notes on outlet edits, oldest first, at most 50.
inline constexpr std::string_view kOutletEditNotesKey = "outlet_edit_notes";
inline constexpr std::size_t kKeptOutletEditNotes = 50;

// The outlet-edit steps that write the outlet's tables, as the hub applies a
// till's edit; a refusal is a validation error.
class OutletEditSteps {
 public:
  virtual ~OutletEditSteps() = default;

  virtual Result<void> upsert_outlet_provider(pos::Connection& db, const pos::JsonValue& payload,
                                              pos::Instant now) const = 0;
  virtual Result<void> upsert_outlet_table(pos::Connection& db, const pos::JsonValue& payload,
                                           pos::Instant now) const = 0;
  // The check of a menu item's prices against what the approver may change;
  // may take unchanged shared prices out of the payload.
  virtual Result<void> apply_price_edit(pos::Connection& db, const pos::Bootstrap& profile,
                                        const pos::JsonValue& settings, std::string_view item_code,
                                        std::string_view approver, pos::JsonValue& payload,
                                        const ChannelPriceSources& sources) const = 0;
  virtual Result<void> upsert_outlet_item(pos::Connection& db, const pos::Bootstrap& profile,
                                          const pos::JsonValue& settings, const pos::JsonValue& payload,
                                          pos::Instant now, const ChannelPriceSources& sources) const = 0;
};

// The steps of this till: the same writes a save on the till makes.
class OutletEditApplySteps final : public OutletEditSteps {
 public:
  Result<void> upsert_outlet_provider(pos::Connection& db, const pos::JsonValue& payload,
                                      pos::Instant now) const override;
  Result<void> upsert_outlet_table(pos::Connection& db, const pos::JsonValue& payload, pos::Instant now) const override;
  Result<void> apply_price_edit(pos::Connection& db, const pos::Bootstrap& profile, const pos::JsonValue& settings,
                                std::string_view item_code, std::string_view approver, pos::JsonValue& payload,
                                const ChannelPriceSources& sources) const override;
  Result<void> upsert_outlet_item(pos::Connection& db, const pos::Bootstrap& profile, const pos::JsonValue& settings,
                                  const pos::JsonValue& payload, pos::Instant now,
                                  const ChannelPriceSources& sources) const override;
};

// Checks that a restaurant till sent the edit and that its approver holds an
// approving role and was approved by the hub for this till (spending that
// approval), applies the edit at `now`, and gives the label (ending in the
// sending device's name) and dependency under which the hub queues it.
pos::Result<pos::EventDescription> apply_outlet_edit_at_hub(std::string_view aggregate_type, pos::Connection& db,
                                                            const pos::HubEventContext& event,
                                                            const OutletEditSteps& steps, pos::Instant now);

// One outlet-edit document kind ("upsert"; no table of its own), registered
// once per document type. The back office's answer settles the pending
// markers and keeps its notes; a refusal is logged and changes nothing here;
// a dismissal takes a table out of use or stops selling an item, and a
// service provider's refusal cannot be dismissed. The hub's intake hands it
// no time, so it takes the edit's time from the clock.
class OutletEditPushHandler final : public pos::OutboxPushHandler {
 public:
  OutletEditPushHandler(std::string_view document_type, std::shared_ptr<const OutletEditSteps> steps,
                        std::shared_ptr<const pos::Clock> clock)
      : document_type_(document_type), steps_(std::move(steps)), clock_(std::move(clock)) {}

  std::string_view document_type() const override { return document_type_; }
  std::span<const std::string_view> operations() const override;
  pos::Result<void> apply_answer(pos::Connection& db, std::string_view local_id, const pos::AnswerRecord& answer,
                                 pos::Instant now) const override;
  pos::Result<void> set_sync_state(pos::Connection& db, std::string_view local_id, pos::SyncState state,
                                   std::optional<std::string_view> error, pos::Instant now) const override;
  // apply_outlet_edit_at_hub of this kind, now.
  pos::Result<pos::EventDescription> describe_hub_event(pos::Connection& db,
                                                        const pos::HubEventContext& context) const override;
  pos::Result<std::set<std::string>> on_dismiss(pos::WriteContext& context,
                                                const pos::DismissedChange& change) const override;

 private:
  std::string_view document_type_;
  std::shared_ptr<const OutletEditSteps> steps_;
  std::shared_ptr<const pos::Clock> clock_;
};

}  // namespace restaurant
