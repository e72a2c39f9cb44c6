#pragma once

// What the outlet-edit save jobs share: one immediate transaction around the
// whole save, the time text the edit payloads carry, and queueing the
// outlet-edit event inside that transaction.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/document_kind_registry.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

// Runs `save` in one IMMEDIATE transaction: committed when it succeeds,
// rolled back (nothing of it kept) when it fails.
template <class Save>
auto in_edit_transaction(pos::Connection& db, Save&& save) -> std::invoke_result_t<Save&> {
  std::optional<pos::Transaction> transaction;
  TRY(store_guarded([&] { transaction.emplace(db, pos::TransactionKind::immediate); }));
  auto result = save();
  if (!result) return result;
  TRY(store_guarded([&] { transaction->commit(); }));
  return result;
}

// The time of an edit as its payload carries it: UTC, "Z", only the fraction
// digits it needs.
std::string edit_time_text(pos::Instant now);

// Queues the outlet-edit event ("upsert", no dependency) of the payload under
// its label, inside the caller's transaction.
Result<void> queue_outlet_edit(pos::Connection& db, const pos::DocumentKindRegistry& registry,
                               std::string_view document_type, std::string_view local_id, const pos::JsonValue& payload,
                               pos::Instant now);

}  // namespace restaurant
