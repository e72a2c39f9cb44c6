#include "restaurant-core/src/outbox.hpp"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/src/extension_name.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant::outbox {
namespace {

// The order a sales invoice settles, in its restaurant extension. A bill is a
// chain event exactly when this is not null: the rules read it at
// order_key_path(), and invoice_chain_dependency() reads the same member of
// the extensions.
constexpr std::string_view kOrderKeyMember = "order_local_id";

// Triggers of earlier schema versions, replaced by the rules below.
constexpr std::array<std::string_view, 7> kEarlierRules = {
    "rest_sale_after_order", "rest_sale_freed_by_refused_order",
    "rest_wait_on_insert",   "rest_wait_on_done",
    "rest_wait_on_refused",  "rest_wait_on_put_off",
    "rest_chain_on_append",
};

// The chain rows y that share an order with chain row x (a key of one is a
// key of the other), one join for each way to find them by key, y's sequence
// number `order` x's. An order change's order key is its aggregate's id, so
// the outbox's own index of its aggregates finds the order changes and
// `rest_chain_order` holds only the other events; a merge is found by its
// target.
std::array<std::string, 3> related_joins(std::string_view x, std::string_view order) {
  const std::string keys = fmt::format("({x}.order_key, {x}.target_key)", fmt::arg("x", x));
  return {
      fmt::format("JOIN sync_outbox o ON o.aggregate_type = 'Tovira Order' AND o.aggregate_local_id IN {keys}"
                  " AND o.sequence_no {order} {x}.sequence_no JOIN rest_chain y ON y.sequence_no = o.sequence_no",
                  fmt::arg("keys", keys), fmt::arg("order", order), fmt::arg("x", x)),
      fmt::format(
          "JOIN rest_chain y ON y.is_change = 0 AND y.order_key IN {keys} AND y.sequence_no {order} {x}.sequence_no",
          fmt::arg("keys", keys), fmt::arg("order", order), fmt::arg("x", x)),
      fmt::format("JOIN rest_chain y ON y.target_key IN {keys} AND y.sequence_no {order} {x}.sequence_no",
                  fmt::arg("keys", keys), fmt::arg("order", order), fmt::arg("x", x)),
  };
}

// The sequence numbers of the earlier chain rows that share an order with
// the outbox row's own chain row x.
std::string related_earlier() {
  std::string sql;
  for (const std::string& join : related_joins("x", "<")) {
    if (!sql.empty()) sql += " UNION ALL ";
    sql += fmt::format("SELECT y.sequence_no FROM rest_chain x {} WHERE x.sequence_no = sync_outbox.sequence_no", join);
  }
  return sql;
}

std::string add_to_chain() {
  return fmt::format(
      "INSERT OR REPLACE INTO rest_chain (event_id, sequence_no, order_key, target_key, is_change, stuck)"
      " VALUES (NEW.event_id, NEW.sequence_no, {}, {}, NEW.aggregate_type = 'Tovira Order', 0)",
      chain_order_key("NEW"), chain_target_key("NEW"));
}

// The common insert: nothing stuck, nothing newer in the chain, and inserted
// depending on the chain's newest event, which is the dependency the chain
// gives it. It only joins the chain; rewriting the newest outbox row would
// delete it first, and the page it alone holds would then be merged with its
// neighbour, two more pages for the write. Joining the chain does not change
// what the condition reads.
std::string appends_to_chain() {
  return "(NOT EXISTS (SELECT 1 FROM rest_chain WHERE stuck = 1)"
         " AND NOT EXISTS (SELECT 1 FROM rest_chain WHERE sequence_no > NEW.sequence_no)"
         " AND NEW.depends_on_event_id IS (SELECT event_id FROM rest_chain WHERE sequence_no < NEW.sequence_no"
         " ORDER BY sequence_no DESC LIMIT 1))";
}

// Every chain event joins the chain as it is inserted; any insert but the
// common one is handed to the relink rule. SQLite sets up the whole program
// of a rule each time it runs, condition or not, so the large one that
// relinks stays out of the rule every outbox insert runs. The hand-over is
// one row of values whose event id is NULL for the common insert, which OR
// IGNORE then drops at the column's NOT NULL: an INSERT of a SELECT into a
// table with a rule of its own would build a temporary b-tree every time.
// Outbox inserts carry no conflict clause, which would override this one;
// this one carries into the relink rule, which sets no constrained column.
std::string insert_trigger() {
  return fmt::format(R"sql(CREATE TRIGGER rest_chain_on_insert
AFTER INSERT ON sync_outbox
FOR EACH ROW
WHEN NEW.state = 'pending' AND {is_chain}
BEGIN
    {add};
    INSERT OR IGNORE INTO rest_chain_relink (sequence_no, event_id)
    VALUES (NEW.sequence_no, CASE WHEN {appends} THEN NULL ELSE NEW.event_id END);
END)sql",
                     fmt::arg("is_chain", is_chain_event("NEW")), fmt::arg("add", add_to_chain()),
                     fmt::arg("appends", appends_to_chain()));
}

// The inserted event gets its dependency from the chain, and the newer events
// are relinked; the request is then done with.
std::string relink_trigger() {
  return fmt::format(R"sql(CREATE TRIGGER rest_chain_on_relink
AFTER INSERT ON rest_chain_relink
FOR EACH ROW
BEGIN
    UPDATE sync_outbox SET depends_on_event_id = {dependency} WHERE event_id = NEW.event_id;
    {relink};
    DELETE FROM rest_chain_relink WHERE sequence_no = NEW.sequence_no;
END)sql",
                     fmt::arg("dependency", chain_dependency()), fmt::arg("relink", relink_after("NEW.sequence_no")));
}

// Fires for every event, so that chain events waiting on a core event move on.
// Without any stuck event the chain is one line and only the dependants of
// the done event need a new dependency. They are found by the done event's
// id; whether each is in the chain is then looked up by its sequence number,
// so that SQLite does not walk the whole chain to find them.
std::string done_trigger() {
  const std::string chain_was_split =
      fmt::format("{} AND (OLD.state = 'blocked' OR {} OR EXISTS (SELECT 1 FROM rest_chain WHERE stuck = 1))",
                  is_chain_event("NEW"), put_off_for_good("NEW"));
  return fmt::format(R"sql(CREATE TRIGGER rest_chain_on_done
AFTER UPDATE OF state ON sync_outbox
FOR EACH ROW
WHEN NEW.state = 'done' AND OLD.state <> 'done'
BEGIN
    DELETE FROM rest_chain WHERE sequence_no = NEW.sequence_no;
    UPDATE sync_outbox SET depends_on_event_id = {dependency}
    WHERE depends_on_event_id = NEW.event_id AND state IN ('pending', 'retry')
        AND EXISTS (SELECT 1 FROM rest_chain c WHERE c.sequence_no = sync_outbox.sequence_no);
    {relink};
    DELETE FROM rest_outbox_put_off WHERE event_id = NEW.event_id;
END)sql",
                     fmt::arg("dependency", chain_dependency()),
                     fmt::arg("relink", relink_after("NEW.sequence_no", chain_was_split)));
}

std::string refused_trigger() {
  return fmt::format(R"sql(CREATE TRIGGER rest_chain_on_refused
AFTER UPDATE OF state ON sync_outbox
FOR EACH ROW
WHEN NEW.state = 'blocked' AND OLD.state <> 'blocked'
    AND EXISTS (SELECT 1 FROM rest_chain WHERE sequence_no = NEW.sequence_no)
BEGIN
    UPDATE rest_chain SET stuck = 1 WHERE sequence_no = NEW.sequence_no;
    {relink};
END)sql",
                     fmt::arg("relink", relink_after("NEW.sequence_no")));
}

// The retried event is relinked too: while blocked it kept the dependency it
// had when refused, which may since have become done or stuck.
std::string retried_trigger() {
  return fmt::format(R"sql(CREATE TRIGGER rest_chain_on_retried
AFTER UPDATE OF state ON sync_outbox
FOR EACH ROW
WHEN OLD.state = 'blocked' AND NEW.state IN ('pending', 'retry')
    AND EXISTS (SELECT 1 FROM rest_chain WHERE sequence_no = NEW.sequence_no)
BEGIN
    UPDATE rest_chain SET stuck = {for_good} WHERE sequence_no = NEW.sequence_no;
    {relink};
END)sql",
                     fmt::arg("for_good", put_off_for_good("NEW")),
                     fmt::arg("relink", relink_after("NEW.sequence_no - 1")));
}

// ERPNext answered (status 200) and asked to retry; a transport failure has
// no status and does not count.
std::string put_off_trigger() {
  return fmt::format(R"sql(CREATE TRIGGER rest_chain_on_put_off
AFTER UPDATE OF state ON sync_outbox
FOR EACH ROW
WHEN NEW.state = 'retry' AND NEW.attempt_count > OLD.attempt_count AND NEW.last_http_status = 200
    AND EXISTS (SELECT 1 FROM rest_chain WHERE sequence_no = NEW.sequence_no)
BEGIN
    INSERT OR IGNORE INTO rest_outbox_put_off (event_id, answers, first_at, last_at)
    VALUES (NEW.event_id, 0, NEW.updated_at, NEW.updated_at);
    UPDATE rest_outbox_put_off SET answers = answers + 1, last_at = NEW.updated_at, last_error = NEW.last_error_text
    WHERE event_id = NEW.event_id;
    UPDATE sync_outbox SET next_attempt_at = {deadline}
    WHERE event_id = NEW.event_id AND NOT {for_good} AND julianday(next_attempt_at) > julianday({deadline});
    UPDATE rest_chain SET stuck = 1 WHERE sequence_no = NEW.sequence_no AND {for_good};
    {relink};
END)sql",
                     fmt::arg("deadline", put_off_deadline("NEW")), fmt::arg("for_good", put_off_for_good("NEW")),
                     fmt::arg("relink", relink_after("NEW.sequence_no", put_off_for_good("NEW"))));
}

std::string rebuild_chain() {
  return fmt::format(R"sql(DELETE FROM rest_chain;
INSERT INTO rest_chain (event_id, sequence_no, order_key, target_key, is_change, stuck)
SELECT o.event_id, o.sequence_no, {order_key}, {target_key}, o.aggregate_type = 'Tovira Order',
    o.state = 'blocked' OR {for_good}
FROM sync_outbox o
WHERE o.state IN ('pending', 'retry', 'leased', 'blocked') AND {is_chain};
DELETE FROM rest_outbox_put_off WHERE event_id NOT IN (SELECT event_id FROM rest_chain);
{relink};
)sql",
                     fmt::arg("order_key", chain_order_key("o")), fmt::arg("target_key", chain_target_key("o")),
                     fmt::arg("for_good", put_off_for_good("o")), fmt::arg("is_chain", is_chain_event("o")),
                     fmt::arg("relink", relink_after("-1")));
}

// Every change to a table the outlet environment is read from gives the
// version a new random value, in the changing transaction: a cached
// environment is valid exactly while the version it was read under stays.
constexpr std::array<std::string_view, 5> kOutletEnvSources = {"profile_cache", "device_profile", "cashier",
                                                               "item_group", "rest_master"};

std::string new_env_version_sql() {
  return fmt::format("INSERT OR REPLACE INTO rest_meta (key, value) VALUES ('{}', lower(hex(randomblob(16))))",
                     kOutletEnvVersionKey);
}

// An update, not an upsert: a trigger's conflict clause gives way to the one
// of the statement that fired it. The row is made by `ensure`.
std::string renew_env_version_sql() {
  return fmt::format("UPDATE rest_meta SET value = lower(hex(randomblob(16))) WHERE key = '{}'", kOutletEnvVersionKey);
}

void add_env_version_rules(std::vector<Rule>& made) {
  for (const std::string_view table : kOutletEnvSources) {
    for (const std::string_view change : {"insert", "update", "delete"}) {
      std::string name = fmt::format("rest_env_on_{}_{}", table, change);
      std::string sql = fmt::format("CREATE TRIGGER {} AFTER {} ON {} FOR EACH ROW BEGIN {}; END", name, change, table,
                                    renew_env_version_sql());
      made.push_back({std::move(name), "trigger", std::move(sql)});
    }
  }
}

std::vector<Rule> build_rules() {
  std::vector<Rule> made;
  made.push_back({"rest_chain_on_insert", "trigger", insert_trigger()});
  made.push_back({"rest_chain_on_relink", "trigger", relink_trigger()});
  made.push_back({"rest_chain_on_done", "trigger", done_trigger()});
  made.push_back({"rest_chain_on_refused", "trigger", refused_trigger()});
  made.push_back({"rest_chain_on_retried", "trigger", retried_trigger()});
  made.push_back({"rest_chain_on_put_off", "trigger", put_off_trigger()});
  // Only waiting events have entries: a new event is not written to the
  // index twice (once without a dependency, once with it).
  made.push_back({"rest_outbox_waiting", "index",
                  "CREATE INDEX rest_outbox_waiting ON sync_outbox(depends_on_event_id)"
                  " WHERE depends_on_event_id IS NOT NULL"});
  // The stuck events start every closure the rules compute; there are few.
  made.push_back(
      {"rest_chain_stuck", "index", "CREATE INDEX rest_chain_stuck ON rest_chain(sequence_no) WHERE stuck = 1"});
  // An order change's order key is its aggregate's id, which the outbox's
  // own index of its aggregates already holds: the chain's index of order
  // keys keeps only the other events, and an order change writes one page
  // less; related_joins() and chain_rows_of_order() find the order changes
  // by their aggregate.
  // Replaces the full index the schema first made.
  made.push_back({"rest_chain_order", "index",
                  "CREATE INDEX rest_chain_order ON rest_chain(order_key, sequence_no)"
                  " WHERE is_change = 0 AND order_key IS NOT NULL"});
  // Only a merge has a target, and the rules only look a target up by value:
  // the entries of every other event would cost each write a page of the
  // index to no purpose. Replaces the full index the schema first made.
  made.push_back({"rest_chain_target", "index",
                  "CREATE INDEX rest_chain_target ON rest_chain(target_key, sequence_no)"
                  " WHERE target_key IS NOT NULL"});
  add_env_version_rules(made);
  return made;
}

}  // namespace

const std::string& order_key_path() {
  static const std::string path = fmt::format("'$.extensions.{}.{}'", kRestaurantExtensionName, kOrderKeyMember);
  return path;
}

// The aggregates are compared one by one, the most frequent first: SQLite
// looks a list of more than two up in a temporary b-tree it builds each time
// the rule runs, and both insert rules run on every outbox insert.
std::string is_chain_event(std::string_view row) {
  return fmt::format(
      "({r}.aggregate_type = 'Tovira Order' OR {r}.aggregate_type = 'Tovira Table'"
      " OR {r}.aggregate_type = 'Tovira Menu Item' OR {r}.aggregate_type = 'Tovira Service Provider'"
      " OR ({r}.aggregate_type = 'Sales Invoice' AND json_extract({r}.payload_json, {path}) IS NOT NULL))",
      fmt::arg("r", row), fmt::arg("path", order_key_path()));
}

std::string chain_order_key(std::string_view row) {
  return fmt::format(
      "(CASE WHEN {r}.aggregate_type = 'Tovira Order' THEN {r}.aggregate_local_id"
      " ELSE json_extract({r}.payload_json, {path}) END)",
      fmt::arg("r", row), fmt::arg("path", order_key_path()));
}

std::string chain_rows_of_order(std::string_view chain, std::string_view key) {
  return fmt::format(
      "({c}.sequence_no IN (SELECT sequence_no FROM sync_outbox WHERE aggregate_type = 'Tovira Order'"
      " AND aggregate_local_id = {k}) OR ({c}.is_change = 0 AND {c}.order_key = {k}) OR {c}.target_key = {k})",
      fmt::arg("c", chain), fmt::arg("k", key));
}

// Only a transfer merges (any other operation leaves a "merge_into" unread),
// and only its payload is parsed for the target: parsing every order change's
// payload would cost each order write more than the rest of the rule that
// adds it to the chain.
std::string chain_target_key(std::string_view row) {
  return fmt::format(
      "(CASE WHEN {r}.aggregate_type = 'Tovira Order' AND {r}.operation = 'transfer'"
      " THEN json_extract({r}.payload_json, '$.merge_into') END)",
      fmt::arg("r", row));
}

std::string put_off_for_good(std::string_view row) {
  return fmt::format(
      "EXISTS (SELECT 1 FROM rest_outbox_put_off p WHERE p.event_id = {r}.event_id"
      " AND CAST(strftime('%s', p.last_at) AS INTEGER) - CAST(strftime('%s', p.first_at) AS INTEGER) >= {secs})",
      fmt::arg("r", row), fmt::arg("secs", kPutOffSecs));
}

std::string put_off_deadline(std::string_view row) {
  return fmt::format(
      "(SELECT strftime('%Y-%m-%dT%H:%M:%fZ', p.first_at, '+{secs} seconds') FROM rest_outbox_put_off p"
      " WHERE p.event_id = {r}.event_id)",
      fmt::arg("r", row), fmt::arg("secs", kPutOffSecs));
}

std::string stuck_closure(std::string_view condition) {
  std::string sql =
      "(WITH RECURSIVE t(event_id, sequence_no, order_key, target_key, via) AS ("
      "SELECT event_id, sequence_no, order_key, target_key, 0 FROM rest_chain WHERE stuck = 1";
  for (const std::string& join : related_joins("x", ">")) {
    sql += fmt::format(" UNION SELECT y.event_id, y.sequence_no, y.order_key, y.target_key, 1 FROM t x {}", join);
  }
  sql += fmt::format(") SELECT event_id FROM t WHERE {})", condition);
  return sql;
}

// A dependency on an event outside the chain holds until that event is done;
// otherwise a held event waits for the newest earlier stuck or held event it
// shares an order with, and a free event for the newest earlier free one.
// Without a stuck event nothing is held and every chain event is free: the
// newest earlier one is the answer, and the closures (each a set of temporary
// tables SQLite builds per statement) are not computed at all.
std::string chain_dependency() {
  return fmt::format(
      "(CASE"
      " WHEN EXISTS (SELECT 1 FROM sync_outbox d"
      " WHERE d.event_id = sync_outbox.depends_on_event_id AND d.state <> 'done'"
      " AND NOT EXISTS (SELECT 1 FROM rest_chain c WHERE c.sequence_no = d.sequence_no))"
      " THEN sync_outbox.depends_on_event_id"
      " WHEN NOT EXISTS (SELECT 1 FROM rest_chain WHERE stuck = 1)"
      " THEN (SELECT z.event_id FROM rest_chain y JOIN rest_chain z ON z.sequence_no < y.sequence_no"
      " WHERE y.sequence_no = sync_outbox.sequence_no ORDER BY z.sequence_no DESC LIMIT 1)"
      " WHEN sync_outbox.event_id IN {held}"
      " THEN (SELECT z.event_id FROM rest_chain z WHERE z.sequence_no IN ({related})"
      " AND z.event_id IN {stuck_or_held} ORDER BY z.sequence_no DESC LIMIT 1)"
      " ELSE (SELECT z.event_id FROM rest_chain y JOIN rest_chain z ON z.sequence_no < y.sequence_no"
      " WHERE y.sequence_no = sync_outbox.sequence_no AND z.event_id NOT IN {stuck_or_held}"
      " ORDER BY z.sequence_no DESC LIMIT 1)"
      " END)",
      fmt::arg("held", stuck_closure("via = 1")), fmt::arg("related", related_earlier()),
      fmt::arg("stuck_or_held", stuck_closure("1")));
}

// The unary plus keeps SQLite from walking every waiting event by state: the
// chain events after `sequence` are the few rows to visit. The condition is
// the bound of the walk, NULL when it does not hold: SQLite would test a
// condition beside the others at every later chain event, the whole backlog
// for the done event at the head of the chain, while a seek past NULL visits
// none.
std::string relink_after(std::string_view sequence, std::string_view only_when) {
  const std::string after =
      only_when.empty() ? std::string(sequence) : fmt::format("(CASE WHEN {} THEN {} END)", only_when, sequence);
  return fmt::format(
      "UPDATE sync_outbox SET depends_on_event_id = {} WHERE +state IN ('pending', 'retry')"
      " AND sequence_no IN (SELECT sequence_no FROM rest_chain WHERE sequence_no > {})",
      chain_dependency(), after);
}

const std::vector<Rule>& rules() {
  static const std::vector<Rule> all = build_rules();
  return all;
}

pos::Result<void> ensure(pos::Connection& connection) {
  int made = 0;
  try {
    pos::Transaction transaction(connection, pos::TransactionKind::deferred);
    // One read of the schema rather than one per rule.
    std::map<std::string, std::pair<std::string, std::optional<std::string>>, std::less<>> stored;
    for (auto& [name, type, sql] : connection.query<std::string, std::string, std::optional<std::string>>(
             "SELECT name, type, sql FROM sqlite_master WHERE type IN ('index', 'trigger')")) {
      stored.emplace(std::move(name), std::pair(std::move(type), std::move(sql)));
    }
    bool dropped = false;
    for (const auto name : kEarlierRules) {
      if (!stored.contains(name)) continue;
      connection.execute_batch(fmt::format("DROP TRIGGER {}", name));
      dropped = true;
    }
    for (const auto& rule : rules()) {
      const auto found = stored.find(rule.name);
      if (found != stored.end() && found->second.second == rule.sql) continue;
      if (found != stored.end()) {
        const auto& type = found->second.first;
        if (type == "index") {
          connection.execute_batch(fmt::format("DROP INDEX {}", rule.name));
        } else if (type == "trigger") {
          connection.execute_batch(fmt::format("DROP TRIGGER {}", rule.name));
        }
      }
      connection.execute_batch(rule.sql);
      ++made;
    }
    // With every rule in place since the last open, the rules have kept the
    // chain and the version all along: an open of a till with many unsent
    // events costs no more than one with none.
    if (made > 0 || dropped) {
      connection.execute_batch(rebuild_chain());
      // Whatever changed while the rules were missing is covered by a new version.
      connection.execute_batch(new_env_version_sql());
    } else if (!connection.query_row<std::int64_t>("SELECT 1 FROM rest_meta WHERE key = ?1", kOutletEnvVersionKey)) {
      connection.execute_batch(new_env_version_sql());
    }
    transaction.commit();
  } catch (const pos::SqliteError& error) {
    return std::unexpected(pos::database_error(error.what()));
  }
  if (made > 0) pos::log_info("restaurant outbox rules created", {{"made", std::to_string(made)}});
  return {};
}

Result<std::vector<ChainedAggregate>> chained_aggregates(pos::Connection& connection) {
  return store_guarded([&] {
    auto rows = connection.query<std::string, std::string, bool>(
        "SELECT o.aggregate_type, o.aggregate_local_id, MAX(c.is_change) FROM rest_chain c "
        "JOIN sync_outbox o ON o.event_id = c.event_id "
        "GROUP BY o.aggregate_type, o.aggregate_local_id ORDER BY MIN(c.sequence_no)");
    std::vector<ChainedAggregate> aggregates;
    aggregates.reserve(rows.size());
    for (auto& [type, local_id, is_change] : rows) {
      aggregates.push_back({std::move(type), std::move(local_id), is_change});
    }
    return aggregates;
  });
}

Result<std::optional<std::string>> newest_chain_event(pos::Connection& connection) {
  return store_guarded([&]() -> std::optional<std::string> {
    auto row = connection.query_row<std::string>("SELECT event_id FROM rest_chain ORDER BY sequence_no DESC LIMIT 1");
    if (!row) return std::nullopt;
    return std::move(std::get<0>(*row));
  });
}

pos::Result<std::optional<std::string>> invoice_chain_dependency(
    pos::Connection& connection, const std::map<std::string, pos::JsonValue, std::less<>>& extensions) {
  const auto found = extensions.find(kRestaurantExtensionName);
  if (found == extensions.end() || !found->second.is_object()) return std::nullopt;
  const pos::JsonValue* order = found->second.find(kOrderKeyMember);
  if (order == nullptr || order->is_null()) return std::nullopt;
  return to_core(newest_chain_event(connection));
}

Result<std::vector<std::string>> chained_order_keys(pos::Connection& connection) {
  return store_guarded([&] {
    auto rows = connection.query<std::string>(
        "SELECT c.order_key FROM rest_chain c JOIN sync_outbox o ON o.event_id = c.event_id "
        "WHERE o.aggregate_type IN ('Tovira Order', 'Sales Invoice') AND c.order_key IS NOT NULL "
        "GROUP BY c.order_key ORDER BY MIN(c.sequence_no)");
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (auto& [key] : rows) keys.push_back(std::move(key));
    return keys;
  });
}

}  // namespace restaurant::outbox

namespace restaurant {
namespace {

pos::Result<std::string> insert_order_event(pos::Connection& db, const QueuedOrderEvent& event, pos::Instant now) {
  if (!event.origin_device_id) {
    return pos::insert_outbox_event(db,
                                    {.label = event.label,
                                     .depends_on_event_id = event.depends_on_event_id,
                                     .aggregate_type = event.aggregate_type,
                                     .operation = event.operation,
                                     .aggregate_local_id = event.order_local_id,
                                     .payload = event.payload},
                                    now);
  }
  pos::RelayedOutboxEvent relayed{
      .event_id = pos::new_uuid_v7(now),
      .aggregate_type = event.aggregate_type,
      .aggregate_local_id = event.order_local_id,
      .operation = event.operation,
      .payload_json = pos::canonical_json(event.payload),
      .payload_hash = {},
      .depends_on_event_id = event.depends_on_event_id,
      .label = event.label,
      .origin_device_id = *event.origin_device_id,
      .origin_sequence_no = event.origin_sequence_no.value_or(0),
  };
  relayed.payload_hash = pos::sha256_hex(relayed.payload_json);
  TRY(pos::insert_relayed_outbox_event(db, relayed, now));
  return relayed.event_id;
}

}  // namespace

Result<std::string> queue_order_outbox_event(pos::Database& database, const QueuedOrderEvent& event,
                                             pos::TransactionKind kind, pos::Instant now) {
  if (!pos::is_snake_name(event.operation)) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, fmt::format("Invalid event operation \"{}\"", event.operation)));
  }
  return from_core(database.run([&](pos::Connection& db) -> pos::Result<std::string> {
    pos::Transaction transaction(db, kind);
    TRY_ASSIGN(std::string event_id, insert_order_event(db, event, now));
    transaction.commit();
    return event_id;
  }));
}

Result<bool> day_open_needs_queueing(pos::Database& database, std::string_view day_open_local_id) {
  return from_core(database.run([&](pos::Connection& db) -> pos::Result<bool> {
    TRY_ASSIGN(const auto profile, pos::Bootstrap::load_cached(db));
    const pos::JsonValue* settings = profile ? profile->extension("restaurant") : nullptr;
    if (settings == nullptr || !settings->is_object()) return false;
    const pos::JsonValue* sends = settings->find("day_open_sync");
    if (sends == nullptr || !sends->is_bool() || !sends->as_bool()) return false;
    TRY_ASSIGN(const auto queued, pos::last_outbox_event_for(db, "Tovira Day Open", day_open_local_id));
    return !queued.has_value();
  }));
}

}  // namespace restaurant
