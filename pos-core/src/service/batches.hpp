#pragma once

// Batch allocation of a priced cart: which stock batches each batch-tracked
// line is sold from, counted net of what unsynced sales already took. Reads
// on the caller's connection (inside its database job) and writes nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/sales/quoted_line.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/src/service/priced_line.hpp"

namespace pos {

// The share as line views and stored invoices carry it; qty without trailing zeros.
BatchAllocation batch_allocation(const BatchShare& share);

// How allocation ended for one line: a problem (the line then has no shares),
// else an optional near-expiry note.
struct BatchOutcome {
  std::optional<std::string> problem;
  std::optional<std::string> note;

  bool operator==(const BatchOutcome&) const = default;
};

// (expired, near expiry) of a batch on the posting date ("%Y-%m-%d"). A batch
// expiring on the posting date is still sold; near expiry is within
// `near_expiry_days` days, never with 0 days. An expiry or posting date that
// does not read as a date gives (false, false).
struct ExpiryStatus {
  bool expired = false;
  bool near_expiry = false;

  bool operator==(const ExpiryStatus&) const = default;
};
ExpiryStatus batch_expiry_status(const std::optional<std::string>& expiry_date, std::string_view posting_date,
                                 std::uint32_t near_expiry_days);

// The most of a line's unit (at most `decimals` decimals) that `stock` stock
// units hold exactly: stock ÷ factor when that is exact, else the quotient cut
// down to the step whose multiples of `factor` stay exact, never above the
// stock. Zero when the stock or the factor is not above zero.
Decimal qty_in_line_unit(const Decimal& stock, const Decimal& factor, std::uint32_t decimals);

// Replaces the shares of every batch-tracked line, in order, from one pool per
// item (loaded once, shared by the item's lines, so a later line sees what an
// earlier one took), and gives each such line's outcome by line number. A named
// batch serves the whole line or it fails; otherwise the batches that expire
// first are taken, undated ones last, expired and disabled ones never. Other
// lines are left alone; without a batch-tracked line nothing is read. Fails
// only on database errors (settings, units, batches and their use) and on
// quantities past the decimal range ("amount out of range").
Result<std::map<std::uint32_t, BatchOutcome>> allocate_batches(Connection& connection, const Bootstrap& bootstrap,
                                                               std::span<PricedLine> lines,
                                                               std::string_view posting_date);

}  // namespace pos
