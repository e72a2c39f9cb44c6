#pragma once

// Charge checks: the order lines a bill saw, kept per sales invoice and later
// compared with the hub's finished order. Every function runs on the caller's
// connection inside its job and opens no transaction of its own.

#include <cstdint>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// The charge checks in state 'gap': bills that did not charge everything
// their order holds, until a manager dismisses them.
Result<std::int64_t> count_charge_gaps(pos::Connection& connection);

}  // namespace restaurant
