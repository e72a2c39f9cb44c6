/*
 * Sends a terminal's queued order documents to its outlet hub and turns the outcome into a route
 * for the next change. route_order_change reads the waiting documents in a database job, has the
 * service's hub seam send them, and reads hub_away, refused and waiting from the answer. The push
 * takes one document at a time, and what still waits afterwards is made due in a second job. The
 * new change itself is not applied here: the caller gets a route or an error.
 */
#include "restaurant-core/src/service/live/queued_changes.hpp"

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"
#include "restaurant-core/src/engine/rules/event_classes.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kEarlierChangesFirst =
    "Earlier changes to this order have not reached the outlet hub yet: they go first. Try again in a moment";
constexpr std::string_view kHubRefusedEarlier =
    "The outlet hub refused an earlier change to this order: nothing more is added to it or sent to the kitchen "
    "from this device until a manager deals with it under Sync problems";

std::string outcome_text(const pos::PushNowOutcome& outcome) {
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, pos::NothingLeft>) return "all delivered";
        if constexpr (std::is_same_v<T, pos::BlockedChange>) return fmt::format("refused ({})", o.error);
        if constexpr (std::is_same_v<T, pos::MasterUnreachable>) return "hub unreachable";
        if constexpr (std::is_same_v<T, pos::StillQueued>) return fmt::format("{} still waiting", o.queued);
      },
      outcome);
}

Result<void> refuse_change(std::string message, std::string_view operation, std::string_view order) {
  pos::log_info(fmt::format("command refused: {}", message), {{"order", order}, {"op", operation}});
  return std::unexpected(RestaurantError(ErrorCode::conflict, std::move(message)));
}

}  // namespace

Result<void> make_queued_changes_due(pos::PosApp& app, std::span<const ChainEntry> documents, pos::Instant now) {
  return job_result(app.db_task([&](pos::Connection& db) -> Result<void> {
    for (const ChainEntry& document : documents) {
      TRY(from_core(pos::hurry_outbox_events(db, document.document_type, document.local_id, now)));
    }
    return {};
  }));
}

Result<QueuedChangesSent> push_queued_documents(pos::PosApp& app, std::span<const ChainEntry> documents,
                                                const std::optional<ChainEntry>& next) {
  std::vector<ChainEntry> order;
  // It takes index 0, so the loop below can tell it from the listed documents by position.
  if (next) order.push_back(*next);
  order.insert(order.end(), documents.begin(), documents.end());
  QueuedChangesSent sent;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const ChainEntry& document = order[i];
    // With next A and documents B and C, index 0 is unlisted while 1 and 2 are listed; with no
    // next, index 0 is listed too.
    const bool listed = !next || i > 0;
    TRY_ASSIGN(const pos::PushNowOutcome outcome,
               from_core(pos::push_document_now(app, document.document_type, document.local_id)));
    pos::log_event(pos::LogLevel::debug, "queued changes sent first",
                   {{"document", document.local_id}, {"outcome", outcome_text(outcome)}});
    // Tested before the listed check, so an unreachable hub ends the loop even when the document
    // was `next`.
    if (std::holds_alternative<pos::MasterUnreachable>(outcome)) {
      sent.hub_away = true;
      break;
    }
    // Any other outcome of `next` says nothing about the caller's own documents, so it sets no
    // flag.
    if (!listed) continue;
    if (const auto* blocked = std::get_if<pos::BlockedChange>(&outcome)) {
      sent.waiting = true;
      // The text is kept for a document marked as a change, and the first one stays; any other
      // blocked document just counts as waiting.
      if (document.is_change && !sent.refused) sent.refused = blocked->error;
    } else if (std::holds_alternative<pos::StillQueued>(outcome)) {
      sent.waiting = true;
    }
  }
  if (sent.waiting && !sent.hub_away) {
    if (const auto due = make_queued_changes_due(app, documents, app.clock().now()); !due) {
      pos::log_warn(fmt::format("queued changes not made due: {}", due.error().message));
    }
  }
  return sent;
}

Result<ChangeRoute> route_order_change(const RestaurantService& service, std::string_view operation,
                                       const pos::JsonValue& payload) {
  static constexpr std::string_view kKeys[] = {"local_id", "merge_into"};
  const std::vector<std::string> keys = event_order_ids(payload, kKeys);
  TRY_ASSIGN(
      const OrderChain chain,
      job_result(service.app().db_task([&](pos::Connection& db) { return from_core(load_order_chain(db, keys)); })));
  // With nothing queued for these orders, nothing is pushed and the hub is not asked.
  if (chain.entries.empty()) return ChangeRoute::to_hub;
  TRY_ASSIGN(const QueuedChangesSent sent, service.outlet_hub().send_queued_changes(chain.entries, chain.next));
  if (sent.hub_away) {
    TRY(service.guard_offline_order_change(operation, keys));
    return ChangeRoute::here_hub_away;
  }
  const bool ordered = operation == "fire" || operation == "close" || event_changes_charges(operation, payload);
  const std::string order = keys.empty() ? std::string() : keys.front();
  // A refused document sets waiting as well, so this test has to come first: the other way round
  // the user would be told to try again in a moment when a manager has to act.
  if (ordered && sent.refused) {
    const std::string_view said = pos::trim(*sent.refused);
    std::string message(kHubRefusedEarlier);
    if (!said.empty()) message = fmt::format("{} (the hub said: {})", kHubRefusedEarlier, said);
    TRY(refuse_change(std::move(message), operation, order));
  }
  if (ordered && sent.waiting) TRY(refuse_change(std::string(kEarlierChangesFirst), operation, order));
  // A change outside the ordered kinds gets here even after a refusal and queues behind the
  // earlier ones.
  if (sent.waiting) return ChangeRoute::here_behind_queue;
  return ChangeRoute::to_hub;
}

}  // namespace restaurant
