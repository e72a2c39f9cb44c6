/*
 * Counts by updating the key's row first and inserting one only when nothing matched, with the SQL
 * text built once per counter.
 */
#include "pos-core/src/db/row_counter.hpp"

#include <optional>
#include <tuple>

#include <fmt/core.h>

namespace pos {

// SQL parameters stand for values only, so the identifiers are formatted in and just the key is
// bound.
RowCounter::RowCounter(std::string_view table, std::string_view key_column, std::string_view value_column)
    : update_(fmt::format("UPDATE {0} SET {2} = {2} + 1 WHERE {1} = ?1", table, key_column, value_column)),
      insert_(fmt::format("INSERT INTO {0} ({1}, {2}) VALUES (?1, 1)", table, key_column, value_column)),
      select_(fmt::format("SELECT {2} FROM {0} WHERE {1} = ?1", table, key_column, value_column)) {}

std::int64_t RowCounter::next(Connection& connection, std::string_view key) const {
  std::optional<Transaction> own;
  if (!connection.in_transaction()) own.emplace(connection, TransactionKind::immediate);
  connection.execute(update_, key);
  std::int64_t value = 1;
  // No row changed means a new key, stored as 1; an existing 4 becomes 5 and is read back.
  if (connection.changes() == 0) {
    connection.execute(insert_, key);
  } else {
    value = std::get<0>(*connection.query_row<std::int64_t>(select_, key));
  }
  if (own) own->commit();
  return value;
}

}  // namespace pos
