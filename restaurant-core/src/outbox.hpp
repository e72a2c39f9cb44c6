#pragma once

// The rules that keep restaurant events in one chain towards ERPNext: five
// triggers on `sync_outbox` that maintain `rest_chain`, `rest_outbox_put_off`
// and the dependency of every restaurant event, plus their indexes, and the
// triggers that renew the outlet environment's version; and the chain
// read back by aggregate; and the jobs that queue one order event and tell
// whether the day's opening still has to be sent.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant::outbox {

// The `rest_meta` key of the outlet environment's version: a random text that
// the rules renew whenever a table the environment is read from changes, and
// `ensure` renews whenever it makes a rule. No row, no version (the rules are
// missing).
inline constexpr std::string_view kOutletEnvVersionKey = "outlet_env_version";

// Put-off answers spanning this long (first to latest) make an event stuck.
inline constexpr int kPutOffSecs = 180;

// SQL fragments. `row` is the alias of a `sync_outbox` row: NEW in a trigger,
// o in the rebuild.

// The JSON path, as an SQL text, of the order a sales invoice settles: a
// member of its restaurant extension.
const std::string& order_key_path();
// The row is a restaurant event: one of the four restaurant aggregates, or a
// sales invoice that names the order it settles.
std::string is_chain_event(std::string_view row);
// The order the event concerns: an order change's order, a bill's order.
std::string chain_order_key(std::string_view row);
// The order a transfer merges into or moves lines to.
std::string chain_target_key(std::string_view row);
// Chain row `chain` concerns the order `key` (an SQL expression): it is a
// change of that order, a bill of it or a merge into it. Each is looked up
// by an index the chain keeps for it: an order change by its aggregate in the
// outbox, any other event by its order key, a merge by its target.
std::string chain_rows_of_order(std::string_view chain, std::string_view key);
// ERPNext has put the event off for kPutOffSecs or more.
std::string put_off_for_good(std::string_view row);
// The latest time a put-off event is tried again.
std::string put_off_deadline(std::string_view row);

// A subquery of the chain events reached from the stuck ones, filtered by
// `condition` over t(event_id, sequence_no, order_key, target_key, via):
// "via = 1" gives the events held back, "1" also the stuck ones.
std::string stuck_closure(std::string_view condition);
// The event the `sync_outbox` row being updated must wait for.
std::string chain_dependency();
// Recomputes the dependency of every waiting chain event after `sequence`;
// `only_when`, if given, is a further condition of the whole statement.
std::string relink_after(std::string_view sequence, std::string_view only_when = {});

struct Rule {
  std::string name;
  std::string_view type;  // as in sqlite_master
  std::string sql;        // as SQLite stores it
};

// The six chain triggers, the four indexes and the fifteen outlet
// environment version triggers, in the order they are checked.
const std::vector<Rule>& rules();

// Removes earlier rules and makes each rule that is missing or differs; when
// it changed any, rebuilds the chain from the outbox and renews the outlet
// environment's version, all in one transaction.
pos::Result<void> ensure(pos::Connection& connection);

// One aggregate with events waiting in the chain.
struct ChainedAggregate {
  std::string aggregate_type;
  std::string aggregate_local_id;
  bool is_change = false;  // at least one of its chained events is an order change

  bool operator==(const ChainedAggregate&) const = default;
};

// The aggregates with chained events, the one whose oldest event is oldest
// first.
Result<std::vector<ChainedAggregate>> chained_aggregates(pos::Connection& connection);

// The newest event waiting in the chain, none when the chain is empty. Only
// meaningful while the rules keep the chain, as they do once `ensure` ran.
Result<std::optional<std::string>> newest_chain_event(pos::Connection& connection);

// The event a sales invoice with these extensions is inserted waiting on: the
// chain's newest event when the invoice names the order it settles (it then
// joins the chain, as is_chain_event() tells), else none. So inserted, the
// chain's rules need not rewrite its row.
pos::Result<std::optional<std::string>> invoice_chain_dependency(
    pos::Connection& connection, const std::map<std::string, pos::JsonValue, std::less<>>& extensions);

// The orders with order changes or bills waiting in the chain, each once, the
// one whose oldest waiting event is oldest first; outlet edits name no order.
Result<std::vector<std::string>> chained_order_keys(pos::Connection& connection);

}  // namespace restaurant::outbox

namespace restaurant {

// One order event for the outbox as the terminal's live path records it.
struct QueuedOrderEvent {
  std::string aggregate_type;
  std::string order_local_id;
  std::string operation;
  pos::JsonValue payload;
  std::string label;
  std::optional<std::string> depends_on_event_id;
  // Set when the event was made on another device.
  std::optional<std::string> origin_device_id;
  std::optional<std::int64_t> origin_sequence_no;
};

// Queues the event pending in a transaction of its own (the chain rules then
// set a restaurant event's dependency); returns the new event id. An
// operation that is not 1 to 64 lower-case letters, digits and "_" is
// refused with "Invalid event operation "{}"" before anything is written.
Result<std::string> queue_order_outbox_event(pos::Database& database, const QueuedOrderEvent& event,
                                             pos::TransactionKind kind, pos::Instant now);

// True when the outlet sends its day opening ("day_open_sync" true in the
// cached profile's restaurant settings) and no "Tovira Day Open" event of
// that local id was queued yet.
Result<bool> day_open_needs_queueing(pos::Database& database, std::string_view day_open_local_id);

}  // namespace restaurant
