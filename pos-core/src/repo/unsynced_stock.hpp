#pragma once

// What the branch's sales not yet accepted by the back office took from stock:
// this till's own sales and returns still to push, and on the hub its
// terminals' ones. The reads run on the caller's connection and write
// nothing; the running figure of this till's unsent lines is added to as each
// invoice is stored.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// A quantity as stored, its blanks trimmed; `fallback` when it does not read.
Decimal stored_quantity_or(std::string_view text, Decimal fallback);

// The stock quantity (lines' qty times conversion factor, terminals' stock
// quantities) of the item taken in the warehouse; a line without a warehouse
// counts for every warehouse. Unreadable quantities count 0, unreadable
// factors 1; returns count negative.
Result<Decimal> unsynced_stock_use(Connection& connection, std::string_view item_code, std::string_view warehouse);

// The same, per batch number, over the lines that name a batch.
Result<std::map<std::string, Decimal>> batch_qty_in_use(Connection& connection, std::string_view item_code,
                                                        std::string_view warehouse);

// A line's stock units in billionths, as the running figure holds them; none
// when they are not exact at that scale or do not fit.
std::optional<std::int64_t> stock_units_nano(const Decimal& qty, const Decimal& conversion_factor);

// One stored line as the running figure takes it: its stock units in
// billionths, none when it holds them inexactly.
struct UnsyncedStockLine {
  std::string_view item_code;
  std::optional<std::string_view> warehouse;
  std::optional<std::int64_t> nano;
};

// Adds the lines of an invoice just stored unsent to the running figure,
// inside the caller's transaction: one write per item and warehouse, the
// sum its lines added one by one would leave. Whatever stores invoice lines
// calls it; lines stored any other way do not count.
Result<void> add_unsynced_stock(Connection& connection, std::span<const UnsyncedStockLine> lines);

}  // namespace pos
