#pragma once

// Values kept for one open connection, each under a kind of the keeper's own:
// given back while the connection stays open and dropped as it closes, so a
// connection opened later never finds what an earlier one kept. A keeper
// checks its value against a version of what it was read from before using
// it.

#include <cstdint>
#include <memory>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// The value kept for the connection under `kind` (the address of a constant
// of the keeper's own), or none.
std::shared_ptr<const void> kept_for_connection(const Connection& connection, const void* kind);

// Keeps the value in place of any kept under `kind`.
void keep_for_connection(const Connection& connection, const void* kind, std::shared_ptr<const void> value);

// The database as one connection sees it: rows it changed, commits of any
// other connection, and the schema. Equal marks mean nothing was written in
// between.
struct DataMark {
  std::int64_t changed = 0;
  std::int64_t others = 0;
  std::int64_t schema = 0;
  bool operator==(const DataMark&) const = default;
};

Result<DataMark> data_mark(Connection& connection);

// A value computed between the marks `before` and `after` may be kept under
// `after`: nothing was written meanwhile, and no transaction is open, whose
// rollback would take rows back without moving the mark.
bool keepable_between(const Connection& connection, const DataMark& before, const DataMark& after);

namespace detail {
// Drops every value kept for the connection; the connection calls it as it
// closes.
void forget_connection(const void* handle);
}  // namespace detail

}  // namespace pos
