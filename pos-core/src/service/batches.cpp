/*
 * Splits the quantities of batch-tracked cart lines over the stock batches of their items, keeping
 * the remaining stock in memory for the run. allocate_batches walks the lines in order, checks
 * decimals against the unit, and loads an item's pool through load_pool when that item first
 * appears. named_batch or earliest_batches then picks shares without changing the pool, and
 * allocate_batches deducts them afterwards, so a line that ends with a problem leaves the stock as
 * it was for the lines behind it. Quantities exist both in the line's unit and in stock units, and
 * qty_in_line_unit converts from the second to the first.
 */
#include "pos-core/src/service/batches.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/device/settings.hpp"
#include "pos-core/src/records/masters/stock_record.hpp"
#include "pos-core/src/repo/batch_stock.hpp"
#include "pos-core/src/repo/unsynced_stock.hpp"

namespace pos {

namespace {

// A bootstrap qty_precision from 10 up is not taken as a limit.
constexpr std::int64_t kQtyPrecisionBound = 10;

// Gives a count of days, so two results can be subtracted across month and year ends. The fixed
// offsets 0, 5 and 8 rely on the shape normalize_date returns.
std::optional<std::chrono::sys_days> calendar_day(const std::optional<std::string>& text) {
  const auto date = normalize_date(text);  // "YYYY-MM-DD" of a valid date, or none
  if (!date) return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t size) {
    int value = 0;
    std::from_chars(date->data() + at, date->data() + at + size, value);
    return value;
  };
  return std::chrono::sys_days{std::chrono::year(number(0, 4)) / number(5, 2) / number(8, 2)};
}

// One batch of an item as this allocation sees it.
struct PoolEntry {
  // row.qty keeps the quantity as it was read; allocation compares and reduces `available` alone.
  BatchRow row;
  Decimal available;  // stock units: the batch's quantity less what unsynced sales took and earlier lines took
  bool expired = false;
  bool near_expiry = false;

  bool valid() const { return !row.disabled && !expired; }
};
using Pool = std::vector<PoolEntry>;

// The pool keeps the order of item_batch_rows, and earliest_batches takes from the front, so that
// order decides which batch is sold first.
Result<Pool> load_pool(Connection& connection, std::string_view item_code, std::string_view warehouse,
                       std::string_view posting_date, std::uint32_t near_expiry_days) {
  TRY_ASSIGN(auto rows, item_batch_rows(connection, item_code));
  Pool pool;
  if (rows.empty()) return pool;
  TRY_ASSIGN(const auto in_use, batch_qty_in_use(connection, item_code, warehouse));
  pool.reserve(rows.size());
  for (auto& row : rows) {
    const auto used = in_use.find(row.batch_no);
    // This can fall below zero when unsynced sales took more than the row holds; the comparisons
    // with zero then treat the batch as empty.
    TRY_ASSIGN(Decimal available, amount_in_range(used == in_use.end() ? row.qty : row.qty.sub(used->second)));
    const auto status = batch_expiry_status(row.expiry_date, posting_date, near_expiry_days);
    // The row is moved away here, so its quantity and expiry status have to be worked out before
    // this point.
    pool.push_back({std::move(row), available, status.expired, status.near_expiry});
  }
  return pool;
}

BatchShare share_of(const PoolEntry& entry, Decimal qty, Decimal stock_qty) {
  return {entry.row.batch_no, entry.row.expiry_date, qty, stock_qty, entry.near_expiry};
}

// A share with the position of its batch in the pool, so the caller can deduct the stock once the
// whole line has succeeded.
struct Taken {
  std::size_t entry;
  BatchShare share;
};

// Holds shares or a problem, not both: when `problem` is set, `taken` is empty.
struct LineResult {
  std::vector<Taken> taken;
  std::optional<std::string> problem;
};

// The order of the checks picks the message: a disabled batch reads as not available even if it
// has also expired, and expiry is reported before a shortage.
LineResult named_batch(const Pool& pool, const PricedLine& line, std::string_view batch_no, const Decimal& stock,
                       std::uint32_t decimals) {
  const auto found = std::find_if(pool.begin(), pool.end(), [&](const PoolEntry& entry) {
    return entry.row.batch_no == batch_no && !entry.row.disabled;
  });
  if (found == pool.end()) return {{}, fmt::format("Batch {} is not available for {}", batch_no, line.item.item_name)};
  if (found->expired) return {{}, fmt::format("Batch {} expired on {}", batch_no, found->row.expiry_date.value_or(""))};
  if (found->available < stock) {
    // The shortage is told in the line's unit: 30 stock units at factor 12 without decimals read
    // as 2.
    const Decimal held = qty_in_line_unit(found->available, line.conversion_factor, decimals);
    return {{}, fmt::format("Only {} in batch {}", held.to_normalized_string(), batch_no)};
  }
  return {{{static_cast<std::size_t>(found - pool.begin()), share_of(*found, line.qty, stock)}}, std::nullopt};
}

// Example with 5 boxes of 12 (60 stock units) and no decimals: a first batch of 30 units gives 2
// boxes (24 units), leaving 3 boxes and 36 units to find. A second batch of 100 covers that and
// gives the last 3. The 6 odd units stay in the first batch.
Result<LineResult> earliest_batches(const Pool& pool, const PricedLine& line, const Decimal& stock,
                                    std::uint32_t decimals) {
  const Decimal zero;
  const Decimal& factor = line.conversion_factor;
  Decimal remaining = line.qty;
  Decimal remaining_stock = stock;
  LineResult result;
  for (std::size_t k = 0; k < pool.size() && remaining > zero; ++k) {
    const PoolEntry& entry = pool[k];
    if (!entry.valid() || entry.available <= zero) continue;
    // The last share takes exactly what is left in both units, so the shares add up to the line
    // without a rounding gap.
    if (entry.available >= remaining_stock) {
      result.taken.push_back({k, share_of(entry, remaining, remaining_stock)});
      remaining = zero;
      break;
    }
    const Decimal qty = qty_in_line_unit(entry.available, factor, decimals);
    // The batch holds less than one sellable step, such as 5 units at factor 12 in whole boxes, so
    // the next one is tried.
    if (qty <= zero) continue;
    TRY_ASSIGN(const Decimal qty_stock, amount_in_range(qty.mul(factor)));
    result.taken.push_back({k, share_of(entry, qty, qty_stock)});
    TRY_ASSIGN(remaining, amount_in_range(remaining.sub(qty)));
    TRY_ASSIGN(remaining_stock, amount_in_range(remaining_stock.sub(qty_stock)));
  }
  // A line quantity of zero or below also leaves here, with no shares and no problem.
  if (remaining <= zero) return result;

  // Short: say what the valid batches can still give, or that only expired stock is left.
  result.taken.clear();
  // Summed batch by batch, as the loop above sells: two batches of 18 units at factor 12 give 1 +
  // 1 = 2 whole boxes, although 36 units together would make 3.
  Decimal valid_qty;
  bool valid_stock = false;
  bool expired_stock = false;
  for (const PoolEntry& entry : pool) {
    if (entry.row.disabled || entry.available <= zero) continue;
    if (entry.expired) {
      expired_stock = true;
      continue;
    }
    valid_stock = true;
    TRY_ASSIGN(valid_qty, amount_in_range(valid_qty.add(qty_in_line_unit(entry.available, factor, decimals))));
  }
  if (!valid_stock && expired_stock) {
    result.problem = fmt::format("All stock of {} is expired", line.item.item_name);
  } else {
    result.problem = fmt::format("Only {} in valid batches", valid_qty.to_normalized_string());
  }
  return result;
}

}  // namespace

BatchAllocation batch_allocation(const BatchShare& share) {
  return {share.batch_no, share.expiry_date, share.qty.to_normalized_string(), share.near_expiry};
}

// With 7 near-expiry days, an expiry 7 days after posting is near and one 8 days after is not.
// Expiry on the posting day itself leaves 0 days, which is near but not expired.
ExpiryStatus batch_expiry_status(const std::optional<std::string>& expiry_date, std::string_view posting_date,
                                 std::uint32_t near_expiry_days) {
  const auto expiry = calendar_day(expiry_date);
  const auto posting = calendar_day(std::string(posting_date));
  if (!expiry || !posting) return {};
  if (*expiry < *posting) return {.expired = true};
  const auto days_left = (*expiry - *posting).count();
  return {.near_expiry = near_expiry_days != 0 && days_left <= near_expiry_days};
}

Decimal qty_in_line_unit(const Decimal& stock, const Decimal& factor, std::uint32_t decimals) {
  const Decimal zero;
  if (stock <= zero || factor <= zero) return zero;
  // A quotient past the decimal range cannot be sold in this unit anyway.
  const auto quotient = stock.div(factor);
  if (!quotient) return zero;
  const Decimal exact = quotient->normalized();
  // Multiplying back must give the stock again, which rules out a rounded quotient. 10 units at
  // factor 4 with one decimal pass as 2.5; 10 at factor 3 with two decimals go on to be cut to
  // 3.33, which uses 9.99.
  if (exact.scale() <= decimals) {
    const auto back = exact.mul(factor);
    if (back && *back == stock) return exact;
  }
  // Multiples of 10^-places times the factor stay within 28 places, so they are exact.
  const std::uint32_t factor_places = factor.normalized().scale();
  const std::uint32_t places = std::min(decimals, Decimal::kMaxScale - factor_places);
  Decimal cut = exact.trunc_dp(places);
  const auto fits = [&](const Decimal& qty) {
    const auto product = qty.mul(factor);
    return product && *product <= stock;
  };
  // The quotient is rounded to 28 digits and may lie just above the true one: one step down then fits.
  if (!fits(cut)) {
    const auto step = Decimal::from_minor_units(1, places);
    const auto lower = step ? cut.sub(*step) : std::unexpected(step.error());
    if (!lower || !fits(*lower)) return zero;
    cut = *lower;
  }
  return cut > zero ? cut.normalized() : zero;
}

Result<std::map<std::uint32_t, BatchOutcome>> allocate_batches(Connection& connection, const Bootstrap& bootstrap,
                                                               std::span<PricedLine> lines,
                                                               std::string_view posting_date) {
  std::map<std::uint32_t, BatchOutcome> outcomes;
  if (std::none_of(lines.begin(), lines.end(), [](const PricedLine& line) { return line.batch_tracked; }))
    return outcomes;

  TRY_ASSIGN(const Settings settings, Settings::load(connection));
  std::optional<std::uint32_t> profile_places;
  if (bootstrap.settings && bootstrap.settings->qty_precision) {
    const std::int64_t precision = *bootstrap.settings->qty_precision;
    if (precision >= 0 && precision < kQtyPrecisionBound) profile_places = static_cast<std::uint32_t>(precision);
  }
  std::map<std::string, Pool, std::less<>> pools;
  std::map<std::string, bool, std::less<>> whole_units;

  for (PricedLine& line : lines) {
    if (!line.batch_tracked) continue;
    // The entry is created even when nothing is wrong, so a tracked line without problem or note
    // still has an outcome.
    BatchOutcome& outcome = outcomes[line.line_no];
    // Clearing comes before the checks, so a line that fails below keeps no shares from an earlier
    // run.
    line.batches.clear();

    auto whole = whole_units.find(line.uom);
    if (whole == whole_units.end()) {
      TRY_ASSIGN(const bool must_be_whole, uom_must_be_whole(connection, line.uom));
      whole = whole_units.emplace(line.uom, must_be_whole).first;
    }
    const std::optional<std::uint32_t> places = whole->second ? std::optional<std::uint32_t>(0) : profile_places;
    // Without a limit the typed quantity is not checked, but splitting still uses whole units: 2.5
    // over batches of 2 and 5 at factor 1 becomes 2 and 0.5.
    const std::uint32_t decimals = places.value_or(0);
    // Normalizing first lets 2.00 pass for a unit that must be whole.
    if (places && line.qty.normalized().scale() > *places) {
      outcome.problem = fmt::format("Quantity must have at most {} decimals", *places);
      continue;
    }
    TRY_ASSIGN(const Decimal stock, amount_in_range(line.qty.mul(line.conversion_factor)));

    auto pool = pools.find(line.item.item_code);
    if (pool == pools.end()) {
      TRY_ASSIGN(Pool loaded, load_pool(connection, line.item.item_code, bootstrap.profile.warehouse, posting_date,
                                        settings.near_expiry_days));
      pool = pools.emplace(line.item.item_code, std::move(loaded)).first;
    }

    const std::string_view named = line.batch_no ? trim(*line.batch_no) : std::string_view();
    LineResult result;
    // A batch number of blanks only counts as none and falls to the automatic choice.
    if (!named.empty()) {
      result = named_batch(pool->second, line, named, stock, decimals);
    } else {
      TRY_ASSIGN(result, earliest_batches(pool->second, line, stock, decimals));
    }
    if (result.problem) {
      outcome.problem = std::move(result.problem);
      continue;
    }
    for (Taken& taken : result.taken) {
      PoolEntry& entry = pool->second[taken.entry];
      // Later lines of the item see the reduced stock: after a line of 10 units from a batch of
      // 15, the next finds 5.
      TRY_ASSIGN(entry.available, amount_in_range(entry.available.sub(taken.share.stock_qty)));
      line.batches.push_back(std::move(taken.share));
    }
    // The note names just the first near-expiry share, even if several batches qualify.
    const auto near = std::find_if(line.batches.begin(), line.batches.end(),
                                   [](const BatchShare& share) { return share.near_expiry; });
    if (near != line.batches.end())
      outcome.note = fmt::format("Batch {} expires on {}", near->batch_no, near->expiry_date.value_or(""));
  }
  return outcomes;
}

}  // namespace pos
