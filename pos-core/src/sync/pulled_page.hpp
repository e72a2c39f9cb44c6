#pragma once

// The page job of the pull: one page of an entity applied through its
// handler, relayed on a branch hub and its cursor moved, all in one
// transaction on the caller's connection.

#include <cstddef>
#include <optional>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/repo/sync/document_kind_registry.hpp"
#include "pos-core/src/repo/sync/pull_entity.hpp"

namespace pos {

// The registrations a pulled page is applied with.
struct PullRegistry {
  PullEntityHandlers handlers;
  const DocumentKindRegistry& document_kinds;
  const PulledPageRelay* hub_relay;  // null only off a hub: a hub's page then fails
};

// The page as the pull fetched it for `entity`.
struct PulledPage {
  std::string_view entity;
  const PullPage& page;
  std::string_view run_id;
  std::optional<std::string_view> start_cursor;  // the cursor the page was asked after
};

// Applies the page through the handler registered for its entity ("unknown
// entity {}" without one) with the cached outlet profile, relays it when the
// handler follows up and this till is the branch hub, and saves the cursor,
// at `now` and in one transaction: a failure leaves nothing of the page.
// Gives the number of records and tombstones of the page.
Result<std::size_t> apply_pulled_page(Connection& connection, const PullRegistry& registry, const PulledPage& pulled,
                                      const PinKey* pin_key, Instant now);

}  // namespace pos
