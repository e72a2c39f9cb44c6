/*
 * Finds an item's rate in a given unit, first from a price stored for that unit, then by
 * converting the stock unit's price. Having no usable price or factor is a success holding none;
 * database failures and amounts out of range are errors.
 */
#include "pos-core/src/repo/item_rate.hpp"

#include <tuple>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {}  // namespace

// A blank currency or validity date on a price row matches anything, and both end dates are
// inclusive. Dates compare as text, so `today` must have the stored format. An exact unit beats a
// blank one even when the blank one is newer; then the latest `valid_from` wins, with undated rows
// last, and the name settles ties. Of prices from 2024-01-01 and 2024-06-01, a sale on 2024-07-01
// gets the second.
Result<std::optional<std::int64_t>> item_price_rate(Connection& connection, std::string_view item_code,
                                                    std::string_view uom, bool blank_uom_matches,
                                                    std::string_view currency, std::string_view today) {
  return sqlite_guarded([&]() -> Result<std::optional<std::int64_t>> {
    const auto row = connection.query_row<std::int64_t>(
        "SELECT price_list_rate_minor FROM item_price WHERE item_code = ?1 AND disabled = 0 "
        "AND (uom = ?2 OR (?3 = 1 AND (uom IS NULL OR uom = ''))) "
        "AND (currency IS NULL OR currency = '' OR currency = ?4) "
        "AND (valid_from IS NULL OR valid_from = '' OR valid_from <= ?5) "
        "AND (valid_upto IS NULL OR valid_upto = '' OR valid_upto >= ?5) "
        "ORDER BY CASE WHEN uom = ?2 THEN 0 ELSE 1 END, COALESCE(valid_from, '') DESC, name LIMIT 1",
        item_code, uom, blank_uom_matches, currency, today);
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

Result<std::optional<Decimal>> uom_conversion_factor(Connection& connection, const ItemRow& item,
                                                     std::string_view uom) {
  // The stock unit is its own measure, so it needs no `item_uom` row.
  if (uom == item.stock_uom) return Decimal::from_int(1);
  return sqlite_guarded([&]() -> Result<std::optional<Decimal>> {
    const auto row = connection.query_row<std::string>(
        "SELECT conversion_factor FROM item_uom WHERE item_code = ?1 AND uom = ?2", item.item_code, uom);
    if (!row) return std::nullopt;
    const auto factor = Decimal::parse(std::get<0>(*row));
    // A factor that does not parse, or is zero or negative, counts as no factor, so it cannot
    // yield a free or negative rate.
    if (!factor || *factor <= Decimal{}) return std::nullopt;
    return *factor;
  });
}

// A price stored for the unit itself wins over any conversion. Otherwise, with precision 2, a
// stock price of 250 minor units is 2.50, and a factor of 12 makes the rate 30.00.
Result<std::optional<Decimal>> resolve_item_rate(Connection& connection, const ItemRow& item, std::string_view uom,
                                                 std::string_view currency, std::uint32_t precision,
                                                 std::string_view today) {
  const bool stock_unit = uom == item.stock_uom;
  TRY_ASSIGN(const auto own, item_price_rate(connection, item.item_code, uom, stock_unit, currency, today));
  if (own) return amount_in_range(Decimal::from_minor_units(*own, precision));
  // The first lookup already accepted blank units for the stock unit, so there is nothing left to
  // convert from.
  if (stock_unit) return std::nullopt;
  TRY_ASSIGN(const auto factor, uom_conversion_factor(connection, item, uom));
  if (!factor) return std::nullopt;
  TRY_ASSIGN(const auto stock_rate, item_price_rate(connection, item.item_code, item.stock_uom, true, currency, today));
  if (!stock_rate) return std::nullopt;
  TRY_ASSIGN(const Decimal per_stock_unit, amount_in_range(Decimal::from_minor_units(*stock_rate, precision)));
  TRY_ASSIGN(const Decimal rate, amount_in_range(per_stock_unit.mul(*factor)));
  // Rounded once, after the multiplication, so that a fractional factor works on the unrounded
  // product.
  return rate.round_dp(precision);
}

}  // namespace pos
