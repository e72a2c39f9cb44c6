/*
 * Applies edits of tables, menu items and service providers that a till sends to the outlet hub,
 * and follows each through ERPNext's answer, refusal or dismissal. On the hub, describe_hub_event
 * leads to apply_outlet_edit_at_hub, which checks the device type, then the approver's role, then
 * spends a PIN approval, and only then writes the change through the injected steps. The returned
 * description links the event to the latest open one of the same record. The other handler methods
 * work after that: an answer updates markers and notes in `rest_meta`, and a dismissal switches
 * the record off. Types are told apart by document type text, and in most branches whatever is
 * neither provider nor table is treated as a menu item.
 */
#include "restaurant-core/src/outlet_edit.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/src/engine/hub_approvals.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/outlet_edit/channel_prices.hpp"
#include "restaurant-core/src/outlet_edit/menu_item_edit.hpp"
#include "restaurant-core/src/outlet_edit/providers.hpp"
#include "restaurant-core/src/outlet_edit/tables.hpp"
#include "restaurant-core/src/records/setup/device_type.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

// Has static storage because operations() hands out a view of it that outlives the call.
constexpr std::array<std::string_view, 1> kUpsert = {"upsert"};

// One shared role is enough. If either list is empty the answer is false, so an approver without
// roles is turned down, and an empty approving list lets nobody through.
bool has_approving_role(const std::vector<std::string>& roles, const std::vector<std::string>& approving) {
  return std::ranges::any_of(
      roles, [&](const std::string& role) { return std::ranges::find(approving, role) != approving.end(); });
}

// A name alone proves nothing: the hub must have checked the manager's PIN
// for this till, and that approval is used up by this change.
pos::Result<void> spend_outlet_edit_approval(pos::Connection& db, std::string_view aggregate_type,
                                             const pos::HubEventContext& event, const std::string& approver,
                                             pos::Instant now) {
  // The lookup is bound to both the sending device and the approver, so an approval given at one
  // till does not cover a change sent from another.
  TRY_ASSIGN(const auto token, to_core(oldest_open_hub_approval(db, event.device_id, approver, now)));
  if (token) {
    // Records what the approval was spent on, for example "outlet_edit:Tovira Table/T4" for an
    // edit of table T4.
    const std::string used_for = fmt::format("outlet_edit:{}/{}", aggregate_type, event.local_id);
    // Finding a token is not enough: only a true result here lets the edit go on. A false one
    // falls through to the same refusal as having no approval, while a database error is returned
    // as it is.
    TRY_ASSIGN(const bool spent, to_core(consume_hub_approval(db, *token, event.device_id, approver, used_for, now)));
    if (spent) return {};
  }
  pos::log_warn("outlet edit refused: no approval of the hub", {{"approver", approver}, {"device", event.device_id}});
  return std::unexpected(pos::CoreError::validation(fmt::format(
      "The outlet hub did not check this manager's PIN for this till: save the change again with the manager's PIN "
      "({})",
      approver)));
}

// Providers and tables need one step, a menu item needs two that build on each other. Any type not
// named here takes the item path, so a new document type needs its own branch above it.
pos::Result<void> apply_edit(std::string_view aggregate_type, pos::Connection& db, const pos::HubEventContext& event,
                             const OutletEditSteps& steps, const pos::Bootstrap& profile,
                             const pos::JsonValue& settings, const std::string& approver, pos::Instant now) {
  if (aggregate_type == "Tovira Service Provider") return to_core(steps.upsert_outlet_provider(db, event.payload, now));
  if (aggregate_type == "Tovira Table") return to_core(steps.upsert_outlet_table(db, event.payload, now));
  // The event is queued as the till sent it; only the applied copy loses the
  // shared prices it leaves as they are.
  pos::JsonValue payload = event.payload;
  const std::string item_code = json_text(payload.find("local_id")).value_or("");
  // Loaded once, before either step writes, and passed to both, so the price edit and the item
  // write work from the same prices.
  TRY_ASSIGN(const ChannelPriceSources sources, to_core(load_channel_price_sources(db)));
  // Must run before the item is written: it takes the payload by mutable reference, and
  // upsert_outlet_item then reads what it left there.
  TRY(to_core(steps.apply_price_edit(db, profile, settings, item_code, approver, payload, sources)));
  return to_core(steps.upsert_outlet_item(db, profile, settings, payload, now, sources));
}

// Accepts a null pointer, data that is no object and a missing "notes" member; each gives an empty
// list, so callers need no checks of their own.
std::vector<std::string> note_texts(const pos::JsonValue* data) {
  const pos::JsonValue* notes = data != nullptr && data->is_object() ? data->find("notes") : nullptr;
  return notes == nullptr ? std::vector<std::string>{} : pos::lenient_text_list(*notes);
}

// Logs each note, then appends them to the stored list and writes the whole list back under one
// key, oldest first.
Result<void> keep_notes(pos::Connection& db, std::string_view document_type, std::string_view local_id,
                        const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    pos::log_info(fmt::format("ERPNext: {}", note), {{"document_type", document_type}, {"local_id", local_id}});
  }
  TRY_ASSIGN(const auto stored, rest_meta_get(db, kOutletEditNotesKey));
  std::vector<std::string> kept;
  if (stored) {
    if (auto parsed = pos::parse_json(*stored); parsed && parsed->is_array()) {
      const bool all_texts =
          std::ranges::all_of(parsed->items(), [](const pos::JsonValue& note) { return note.is_string(); });
      // The stored list is taken over whole or not at all. If it is missing, unreadable, no array
      // or holds a single non-text entry, the list starts again with just the new notes.
      if (all_texts) kept = pos::lenient_text_list(*parsed);
    }
  }
  kept.insert(kept.end(), notes.begin(), notes.end());
  // Drops from the front, so the newest notes survive: with a limit of 3, two stored and two new
  // notes lose the oldest one. The size check must come first, since stepping back by the limit in
  // a shorter list would pass its beginning.
  if (kept.size() > kKeptOutletEditNotes) kept.erase(kept.begin(), kept.end() - kKeptOutletEditNotes);
  pos::JsonValue list = pos::JsonValue::array();
  for (std::string& note : kept) list.push_back(pos::JsonValue(std::move(note)));
  return rest_meta_set(db, kOutletEditNotesKey, pos::write_json(list));
}

}  // namespace

// Runs the checks in order and stops at the first that fails, before anything is applied. It opens
// no transaction itself, so the caller's decides whether a spent approval is undone when a later
// step fails.
pos::Result<pos::EventDescription> apply_outlet_edit_at_hub(std::string_view aggregate_type, pos::Connection& db,
                                                            const pos::HubEventContext& event,
                                                            const OutletEditSteps& steps, pos::Instant now) {
  // A missing confirmed type and one that does not parse both end up empty, which compares unequal
  // to restaurant_pos and is refused.
  const auto type = event.confirmed_type ? parse_device_type(*event.confirmed_type) : std::nullopt;
  if (type != DeviceType::restaurant_pos) {
    return std::unexpected(
        pos::CoreError::validation("Only a restaurant till changes tables, menu items and service providers"));
  }
  TRY_ASSIGN(const auto profile, pos::Bootstrap::load_cached(db));
  if (!profile) return std::unexpected(pos::CoreError::server("The outlet hub is not set up"));
  const pos::JsonValue* extension = profile->extension("restaurant");
  // Without a restaurant extension the settings are a default JSON value, and the role lookup and
  // the item steps still receive them.
  const pos::JsonValue settings = extension != nullptr ? *extension : pos::JsonValue();

  const std::string approver = json_text(event.payload.find("approved_by")).value_or("");
  const std::vector<std::string> approving = void_approver_roles(settings);
  TRY_ASSIGN(const std::vector<std::string> roles, to_core(enabled_cashier_roles(db, approver)));
  // Comes before the approval is spent, so an approver without the right role does not use one up.
  if (!has_approving_role(roles, approving)) {
    return std::unexpected(pos::CoreError::validation(fmt::format(
        "{} may not change the outlet's tables and menu (needs the {} role)", approver, fmt::join(approving, " or "))));
  }
  TRY(spend_outlet_edit_approval(db, aggregate_type, event, approver, now));

  TRY(apply_edit(aggregate_type, db, event, steps, *profile, settings, approver, now));

  // Makes edits of one record wait for each other: the new event depends on the latest still open
  // one for the same type and local id. With none open, the dependency stays unset.
  TRY_ASSIGN(const auto latest, pos::latest_open_outbox_event(db, aggregate_type, event.local_id));
  pos::EventDescription description;
  if (latest) description.depends_on_event_id = latest->event_id;
  // A table labelled T4 sent from "Till 2" reads "Table T4 · upsert · Till 2"; without a device
  // name the text ends after the last separator.
  description.label =
      fmt::format("{} · {}", outlet_edit_label(aggregate_type, event.payload), event.device_name.value_or(""));
  return description;
}

// A payload that is no object, or lacks the name, still gives a label, only with an empty name in
// it.
std::string outlet_edit_label(std::string_view document_type, const pos::JsonValue& payload) {
  const auto named = [&](std::string_view key) {
    return payload.is_object() ? json_text(payload.find(key)).value_or("") : std::string();
  };
  if (document_type == "Tovira Service Provider") {
    return fmt::format("Service provider {} · upsert", named("provider_name"));
  }
  if (document_type == "Tovira Table") return fmt::format("Table {} · upsert", named("table_label"));
  return fmt::format("Item {} · upsert", named("item_name"));
}

// Builds the `rest_meta` key that apply_answer clears. Code that sets the mark must build the key
// here too, with the same name as in the answer, or it will not be cleared.
std::string provider_pending_key(std::string_view name) { return fmt::format("provider_pending:{}", name); }

Result<void> OutletEditApplySteps::upsert_outlet_provider(pos::Connection& db, const pos::JsonValue& payload,
                                                          pos::Instant now) const {
  // The namespace qualifier is needed: without it the name would find this member function, which
  // would call itself without end. The same holds for the three steps below.
  return restaurant::upsert_outlet_provider(db, payload, now);
}

Result<void> OutletEditApplySteps::upsert_outlet_table(pos::Connection& db, const pos::JsonValue& payload,
                                                       pos::Instant now) const {
  return restaurant::upsert_outlet_table(db, payload, now);
}

Result<void> OutletEditApplySteps::apply_price_edit(pos::Connection& db, const pos::Bootstrap& profile,
                                                    const pos::JsonValue& settings, std::string_view item_code,
                                                    std::string_view approver, pos::JsonValue& payload,
                                                    const ChannelPriceSources& sources) const {
  return restaurant::apply_price_edit(db, profile, settings, item_code, approver, payload, sources);
}

Result<void> OutletEditApplySteps::upsert_outlet_item(pos::Connection& db, const pos::Bootstrap& profile,
                                                      const pos::JsonValue& settings, const pos::JsonValue& payload,
                                                      pos::Instant now, const ChannelPriceSources& sources) const {
  return restaurant::upsert_outlet_item(db, profile, settings, payload, now, sources);
}

std::span<const std::string_view> OutletEditPushHandler::operations() const { return kUpsert; }

// Works on `rest_meta` alone; the edited record itself is not touched by an answer.
pos::Result<void> OutletEditPushHandler::apply_answer(pos::Connection& db, std::string_view local_id,
                                                      const pos::AnswerRecord& answer, pos::Instant /*now*/) const {
  const pos::JsonValue* data = answer.result && answer.result->is_object() ? answer.result->find("data") : nullptr;
  if (document_type_ == "Tovira Menu Item") {
    const std::string key = provisional_marker_key(local_id);
    TRY_ASSIGN(const auto marker, to_core(rest_meta_get(db, key)));
    // Written only where a marker already exists, so items that never had one do not gain an
    // "accepted" entry.
    if (marker) TRY(to_core(rest_meta_set(db, key, "accepted")));
  }
  if (document_type_ == "Tovira Service Provider" && data != nullptr && data->is_object()) {
    // The name as sent: the key stays, without a value, once answered.
    if (const pos::JsonValue* name = data->find("name"); name != nullptr && name->is_string()) {
      TRY(to_core(rest_meta_clear(db, provider_pending_key(name->as_string()))));
    }
  }
  const std::vector<std::string> notes = note_texts(data);
  if (notes.empty()) return {};
  return to_core(keep_notes(db, document_type_, local_id, notes));
}

// Writes nothing to the database and succeeds for every state; only a blocked edit leaves a trace,
// in the log.
pos::Result<void> OutletEditPushHandler::set_sync_state(pos::Connection& /*db*/, std::string_view local_id,
                                                        pos::SyncState state, std::optional<std::string_view> error,
                                                        pos::Instant /*now*/) const {
  // The edit stays applied here while its refusal waits for a manager.
  if (state == pos::SyncState::blocked) {
    pos::log_warn(fmt::format("outlet change refused: {}", error.value_or("refused")),
                  {{"document_type", document_type_}, {"local_id", local_id}});
  }
  return {};
}

// Does more than describe: this call checks and applies the edit on the hub, so calling it twice
// for one event would need a second approval.
pos::Result<pos::EventDescription> OutletEditPushHandler::describe_hub_event(
    pos::Connection& db, const pos::HubEventContext& context) const {
  return apply_outlet_edit_at_hub(document_type_, db, context, *steps_, clock_->now());
}

// Switches the refused record off instead of deleting it and returns the ids of waiting events
// that may go on without it. Providers are refused before anything is changed.
pos::Result<std::set<std::string>> OutletEditPushHandler::on_dismiss(pos::WriteContext& context,
                                                                     const pos::DismissedChange& change) const {
  pos::Connection& db = context.connection;
  if (document_type_ == "Tovira Service Provider") {
    return std::unexpected(pos::CoreError::validation(
        fmt::format("A refused {} cannot be dismissed; fix it in tovira erp and retry it", document_type_)));
  }
  if (document_type_ == "Tovira Table") {
    TRY_ASSIGN(auto table, to_core(read_master_record(db, "restaurant_table", change.aggregate_local_id)));
    // A table that is no longer stored leaves nothing to switch off, and the dismissal still goes
    // through.
    if (table && table->is_object()) {
      table->set("active", 0);
      TRY(to_core(upsert_master_record(db, "restaurant_table", *table, context.now)));
    }
  } else {
    TRY(to_core(store_guarded(
        [&] { db.execute("UPDATE item SET disabled = 1 WHERE item_code = ?1", change.aggregate_local_id); })));
  }
  pos::log_info(fmt::format("refused outlet change dismissed: {}", change.event_id),
                {{"document_type", document_type_}, {"local_id", change.aggregate_local_id}});
  std::set<std::string> released;
  for (const pos::DependentChange& waiting : change.dependants) {
    // Type and id are compared together, since records of different types may share an id. If
    // table T4 is dismissed while a later T4 edit and another record's event wait on it, only the
    // other record's event is returned.
    if (waiting.aggregate_type != change.aggregate_type || waiting.aggregate_local_id != change.aggregate_local_id) {
      released.insert(waiting.event_id);
    }
  }
  return released;
}

}  // namespace restaurant
