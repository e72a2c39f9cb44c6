#pragma once

// Pulled master data: the page the server sends, the handler each entity is
// applied through, and the hub's relay of applied pages. Handlers and relays
// write inside the page's transaction and open none of their own.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/repo/sync/document_kind_registry.hpp"

namespace pos {

// One page of pulled master data as the server sent it.
struct PullPage {
  std::string entity;
  std::vector<JsonValue> records;
  std::vector<std::string> tombstones;  // names of records removed on the server
  std::optional<std::string> next_cursor;
  bool has_more = false;
  std::optional<std::string> server_time;
  std::optional<std::string> pin_seal_key;
};

// What a handler is given besides the transaction and the page.
struct PullApplyContext {
  std::string_view entity;
  const DocumentKindRegistry& registry;
  const Bootstrap* outlet_profile;  // null when no profile is cached
  std::optional<std::string_view> start_cursor;
  const PinKey* pin_key;  // null when PIN hashes stay as the server sent them
  Instant now;
};

// One pulled entity. Handlers are shared and immutable; every operation runs
// inside its caller's database job and opens no transaction of its own.
class PullEntityHandler {
 public:
  virtual ~PullEntityHandler() = default;

  // The name sent to the server, and the key of its cursor.
  virtual std::string_view entity() const = 0;
  // The server may not offer the entity.
  virtual bool optional() const = 0;
  // Writes the page's records and tombstones.
  virtual Result<void> apply_page(Connection& connection, const PullPage& page,
                                  const PullApplyContext& context) const = 0;
  // On a branch hub, the applied page is also kept for the terminals.
  virtual bool hub_follow_up() const { return true; }
  // What follows locally when the server does not offer the entity.
  virtual Result<void> mark_unsupported(Connection& /*connection*/, Instant /*now*/) const { return {}; }
};

using PullEntityHandlers = std::span<const std::shared_ptr<const PullEntityHandler>>;

// The handler registered for `entity` (exact name, first registered wins), or null.
const PullEntityHandler* find_pull_handler(PullEntityHandlers handlers, std::string_view entity);

// The branch hub's copy of an applied page for its terminals. `pin_key` is
// the one the page was applied with: relayed PIN hashes are sealed under it.
class PulledPageRelay {
 public:
  virtual ~PulledPageRelay() = default;
  virtual Result<void> relay(Connection& connection, std::string_view entity, const PullPage& page, Instant now,
                             std::optional<std::string_view> start_cursor, const PinKey* pin_key) const = 0;
};

}  // namespace pos
