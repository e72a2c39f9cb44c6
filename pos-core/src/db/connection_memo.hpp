#pragma once

// Values kept for one open connection, each under a kind of the keeper's own:
// given back while the connection stays open and dropped as it closes, so a
// connection opened later never finds what an earlier one kept. A keeper
// checks its value against the connection's data stamp before using it.

#include <cstdint>
#include <memory>

#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// What the connection sees of its database, as far as a kept value needs:
// the data version moves with every commit of another connection, the total
// of changes with every row this connection writes (committed or not) and the
// schema version with every change of the schema. Taken inside a transaction
// it holds for the transaction's reads. Throws SqliteError.
struct DataStamp {
  std::int64_t data_version = 0;
  std::int64_t schema_version = 0;
  std::int64_t total_changes = 0;

  bool operator==(const DataStamp&) const = default;
};
DataStamp data_stamp(Connection& connection);

// Whether the connection holds a write transaction open: what it reads may
// be its own writes, which a rollback takes back while the stamp stays, so a
// value read then serves that transaction alone and is not kept.
bool in_write_transaction(const Connection& connection);

// The value kept for the connection under `kind` (the address of a constant
// of the keeper's own), or none.
std::shared_ptr<const void> kept_for_connection(const Connection& connection, const void* kind);

// Keeps the value in place of any kept under `kind`.
void keep_for_connection(const Connection& connection, const void* kind, std::shared_ptr<const void> value);

namespace detail {
// Drops every value kept for the connection; the connection calls it as it
// closes.
void forget_connection(const void* handle);
}  // namespace detail

}  // namespace pos
