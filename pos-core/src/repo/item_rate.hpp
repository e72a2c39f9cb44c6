#pragma once

// The price-list rate of an item in a unit, and the units' conversion
// factors. Reads only, on the caller's connection; none opens a transaction.

#include <cstdint>
#include <optional>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/catalog.hpp"

namespace pos {

// The enabled `item_price` row of the item valid on `today` ("%Y-%m-%d", compared
// as text) in the currency (or in none), for exactly `uom`, or with
// `blank_uom_matches` also for a row without a unit; a row of the unit itself
// first, then the latest `valid_from`, then by name. Its rate in minor units.
Result<std::optional<std::int64_t>> item_price_rate(Connection& connection, std::string_view item_code,
                                                    std::string_view uom, bool blank_uom_matches,
                                                    std::string_view currency, std::string_view today);

// Stock units per one `uom`: 1 for the stock unit, else the item's `item_uom`
// row; none without a row, or for a factor that is not a decimal above 0.
Result<std::optional<Decimal>> uom_conversion_factor(Connection& connection, const ItemRow& item, std::string_view uom);

// The price-list rate of one `uom` of the item at `precision`: the unit's own
// price, else the stock unit's price times the unit's factor, rounded to the
// precision ties to even. None when neither is found.
Result<std::optional<Decimal>> resolve_item_rate(Connection& connection, const ItemRow& item, std::string_view uom,
                                                 std::string_view currency, std::uint32_t precision,
                                                 std::string_view today);

}  // namespace pos
