/*
 * Keeps the log from which terminals pull stock and batch changes. stock_for_item and
 * relay_item_batches turn local rows into JSON records with net quantities, and put_relay_record
 * stores each as the newest entry of its name. Terminals read by `seq`: relay_log_page returns
 * what lies after their cursor, and last_relay_seq gives the current end. Writers call one another
 * inside the caller's transaction, so an error part way leaves earlier entries for the caller to
 * roll back.
 */
#include "pos-core/src/repo/branch/hub_relay_log.hpp"

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/unsynced_stock.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

// The quantity the hub serves: its stored figure (unreadable as 0) less what
// the branch's unsynced sales took.
Result<std::string> net_quantity(const std::string& stored, const Decimal& in_use, std::string_view item_code) {
  // The result may fall below zero: 12 stored less 15 in use gives -3. A subtraction that fails
  // becomes an error naming the item, which stops the caller's whole run.
  const auto net = stored_quantity_or(stored, Decimal()).sub(in_use);
  if (!net) return std::unexpected(CoreError::database(fmt::format("stock of {} is out of range", item_code)));
  return net->to_normalized_string();
}

}  // namespace

Result<std::vector<RelayEntry>> relay_log_page(Connection& connection, std::string_view entity, std::int64_t cursor,
                                               std::uint32_t limit) {
  return sqlite_guarded([&] {
    // Entities share one `seq` column, so a page of one entity can have gaps. With cursor 40 and
    // limit 2, entries 41, 45 and 47 all come back, and 47 tells that the page is not the last.
    auto statement = connection.prepare(
        "SELECT seq, name, record_json, tombstone FROM hub_relay_log WHERE entity = ?1 AND seq > ?2 "
        "ORDER BY seq LIMIT ?3");
    // In 64 bits: the largest limit plus one still asks for rows.
    statement.bind(entity, cursor, std::int64_t{limit} + 1);
    std::vector<RelayEntry> entries;
    while (statement.step()) entries.push_back(read_relay_entry(statement.row()));
    return entries;
  });
}

Result<std::int64_t> last_relay_seq(Connection& connection) {
  return sqlite_guarded([&] {
    // MAX over an empty table is NULL, which COALESCE turns into 0. The figure covers the whole
    // log, not one entity.
    const auto row = connection.query_row<std::int64_t>("SELECT COALESCE(MAX(seq), 0) FROM hub_relay_log");
    return row ? std::get<0>(*row) : std::int64_t{0};
  });
}

// Reads by position, so a statement passed here must select the columns in this order.
RelayEntry read_relay_entry(const Row& row) {
  return RelayEntry{.seq = row.get<std::int64_t>(0),
                    .name = row.get<std::string>(1),
                    .record_json = row.get<std::optional<std::string>>(2),
                    .tombstone = row.get<std::int64_t>(3) != 0};
}

Result<void> put_relay_record(Connection& connection, std::string_view entity, std::string_view name,
                              const JsonValue* record, Instant now) {
  // A null `record` makes both the NULL text and the tombstone flag of 1, so the two agree.
  const Text json = record != nullptr ? Text(write_json(*record)) : std::nullopt;
  return sqlite_guarded([&] {
    // Deleting and inserting, rather than updating in place, moves the entry to the end. An entry
    // that kept its old `seq` would be missed by a terminal whose cursor is already past it.
    connection.execute("DELETE FROM hub_relay_log WHERE entity = ?1 AND name = ?2", entity, name);
    connection.execute(
        "INSERT INTO hub_relay_log (entity, name, record_json, tombstone, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
        entity, name, json, record != nullptr ? 0 : 1, format_utc_millis(now));
  });
}

// Works row by row, so an item in three warehouses gets three entries. An item without snapshot
// rows gets no stock entry, and its earlier ones stay, but its batches are still relayed.
Result<void> stock_for_item(Connection& connection, std::span<const std::string> item_codes, Instant now) {
  for (const std::string& item_code : item_codes) {
    TRY_ASSIGN(
        const auto rows, sqlite_guarded([&] {
          return connection.query<std::string, std::string, std::string, std::string, std::string, Text, std::int64_t>(
              "SELECT name, item_code, warehouse, actual_qty, reserved_qty, modified_server, disabled "
              "FROM stock_snapshot WHERE item_code = ?1",
              item_code);
        }));
    for (const auto& [name, code, warehouse, actual_qty, reserved_qty, modified, disabled] : rows) {
      if (disabled != 0) {
        // A disabled row needs no quantity, so the tombstone is written before the unsynced use is
        // looked up.
        TRY(put_relay_record(connection, "stock", name, nullptr, now));
        continue;
      }
      // Looked up per row because each row has its own warehouse. The use lowers `actual_qty`
      // alone; `reserved_qty` goes out as stored.
      TRY_ASSIGN(const Decimal in_use, unsynced_stock_use(connection, code, warehouse));
      TRY_ASSIGN(std::string net, net_quantity(actual_qty, in_use, code));
      // Members in ascending order of their names.
      JsonValue record = JsonValue::object();
      record.set("actual_qty", std::move(net));
      record.set("item_code", code);
      record.set("modified", json_or_null(modified));
      record.set("name", name);
      record.set("reserved_qty", reserved_qty);
      record.set("warehouse", warehouse);
      TRY(put_relay_record(connection, "stock", name, &record, now));
    }
  }
  return relay_item_batches(connection, item_codes, now);
}

// Unlike a stock row, a disabled batch is relayed as a full record carrying its `disabled` value,
// not as a tombstone.
Result<void> relay_item_batches(Connection& connection, std::span<const std::string> item_codes, Instant now) {
  TRY_ASSIGN(const auto profile, Bootstrap::load_cached(connection));
  const std::string warehouse = profile ? profile->profile.warehouse : std::string();
  for (const std::string& item_code : item_codes) {
    TRY_ASSIGN(const auto rows, sqlite_guarded([&] {
                 return connection.query<std::string, std::string, Text, Text, std::int64_t, std::string, Text>(
                     "SELECT batch_no, item_code, expiry_date, manufacturing_date, disabled, qty, modified_server "
                     "FROM batch WHERE item_code = ?1",
                     item_code);
               }));
    if (rows.empty()) continue;
    // One lookup serves the item's batches, keyed by batch number, since they share the profile's
    // warehouse.
    TRY_ASSIGN(const auto in_use, batch_qty_in_use(connection, item_code, warehouse));
    for (const auto& [batch_no, code, expiry_date, manufacturing_date, disabled, qty, modified] : rows) {
      const auto used = in_use.find(batch_no);
      // A batch missing from the map has no unsynced use, so its stored quantity goes out less
      // zero.
      TRY_ASSIGN(std::string net, net_quantity(qty, used != in_use.end() ? used->second : Decimal(), code));
      // Members in ascending order of their names.
      JsonValue record = JsonValue::object();
      record.set("disabled", disabled);
      record.set("expiry_date", json_or_null(expiry_date));
      record.set("item_code", code);
      record.set("manufacturing_date", json_or_null(manufacturing_date));
      record.set("modified", json_or_null(modified));
      record.set("name", batch_no);
      record.set("qty", std::move(net));
      TRY(put_relay_record(connection, "batch", batch_no, &record, now));
    }
  }
  return {};
}

// Removes tombstones as well as records; last_relay_seq then answers 0.
Result<void> clear_relay_log(Connection& connection) {
  return sqlite_guarded([&] { connection.execute("DELETE FROM hub_relay_log"); });
}

}  // namespace pos
