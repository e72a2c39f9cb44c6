#pragma once

// The branch hub's relay log (`hub_relay_log`): the newest entry per entity and
// name, which the terminals read after their cursor. Every function runs in
// its caller's transaction and opens none; entries written before a failure
// stay unless the caller rolls back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// One entry of the log: a record, or the tombstone of a deleted one.
struct RelayEntry {
  std::int64_t seq = 0;  // the terminals' cursor
  std::string name{};
  std::optional<std::string> record_json{};  // none for a deletion
  bool tombstone = false;

  bool operator==(const RelayEntry&) const = default;
};

// The entity's entries after `cursor`, lowest `seq` first: at most limit + 1,
// the extra one telling that more follow.
Result<std::vector<RelayEntry>> relay_log_page(Connection& connection, std::string_view entity, std::int64_t cursor,
                                               std::uint32_t limit);

// The log's highest `seq`, 0 when it is empty.
Result<std::int64_t> last_relay_seq(Connection& connection);
// Every entry gone: the pulls that follow rebuild the log.
Result<void> clear_relay_log(Connection& connection);

// Reads seq, name, record_json, tombstone.
RelayEntry read_relay_entry(const Row& row);

// Replaces the entry of (entity, name) with one at the end of the log: the
// record as compact JSON text, or a tombstone when `record` is null.
Result<void> put_relay_record(Connection& connection, std::string_view entity, std::string_view name,
                              const JsonValue* record, Instant now);

// Rewrites the "stock" entries of each item from its `stock_snapshot` rows
// (disabled rows as tombstones), net of the branch's unsynced use in the
// row's warehouse, then the items' batch entries as `relay_item_batches`.
Result<void> stock_for_item(Connection& connection, std::span<const std::string> item_codes, Instant now);

// Rewrites the "batch" entries of each item from its `batch` rows, net of the
// branch's unsynced use in the cached POS profile's warehouse (the empty text
// without a cached profile). Net quantities may be negative.
Result<void> relay_item_batches(Connection& connection, std::span<const std::string> item_codes, Instant now);

}  // namespace pos
