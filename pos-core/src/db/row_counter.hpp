#pragma once

// A counter kept as one row per key of a table: a key column and an integer
// value that counts from 1.

#include <cstdint>
#include <string>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"

namespace pos {

class RowCounter {
 public:
  // Identifiers of the schema, never outside input.
  RowCounter(std::string_view table, std::string_view key_column, std::string_view value_column);

  // Counts one more under `key` (a new key starts at 1) and gives the count.
  // Inside the caller's transaction, or in one of its own: another connection
  // never counts between the count and its read. Throws SqliteError.
  //
  // An update and a read rather than an upsert with RETURNING, which gathers
  // its one row in a temporary table first and costs several times as much.
  std::int64_t next(Connection& connection, std::string_view key) const;

 private:
  std::string update_;
  std::string insert_;
  std::string select_;
};

}  // namespace pos
