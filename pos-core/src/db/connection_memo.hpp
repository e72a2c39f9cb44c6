#pragma once

// Values kept for one open connection, each under a kind of the keeper's own:
// given back while the connection stays open and dropped as it closes, so a
// connection opened later never finds what an earlier one kept. A keeper
// checks its value against a version of what it was read from before using
// it.

#include <memory>

#include "pos-core/src/db/sqlite.hpp"

namespace pos {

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
