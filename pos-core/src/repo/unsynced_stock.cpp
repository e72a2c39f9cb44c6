/*
 * Works out how much of an item is taken by sales the back office has not accepted, in total or
 * per batch. Writing keeps a running integer figure per item and warehouse in `unsynced_stock`,
 * and the total is normally read from it plus the terminals' open lines. When that figure is not
 * exact, the total is summed again from the stored invoice lines. Batch figures are always summed
 * from the lines, as the running figure knows no batches.
 */
#include "pos-core/src/repo/unsynced_stock.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

// Sales and returns of this till that the back office has not accepted yet;
// with ?3 only the lines of a batch.
constexpr std::string_view kOwnLines =
    "SELECT it.batch_no, it.qty, it.conversion_factor FROM sales_invoice si "
    "JOIN sales_invoice_item it ON it.invoice_local_id = si.local_id "
    "WHERE si.sync_state IN ('local', 'queued', 'error', 'blocked') AND it.item_code = ?1 "
    "AND (?3 = 0 OR it.batch_no IS NOT NULL) AND COALESCE(it.warehouse, ?2) = ?2";
// The terminals' documents the hub holds that are neither synced nor refused.
constexpr std::string_view kBranchLines =
    "SELECT l.batch_no, l.stock_qty FROM branch_stock_line l "
    "JOIN branch_invoice b ON b.local_id = l.invoice_local_id "
    "WHERE b.sync_state NOT IN ('synced', 'refused') AND l.item_code = ?1 "
    "AND (?3 = 0 OR l.batch_no IS NOT NULL) AND COALESCE(l.warehouse, ?2) = ?2";

Result<Decimal> checked(std::expected<Decimal, DecimalError> value, std::string_view item_code) {
  if (!value) return std::unexpected(CoreError::database(fmt::format("stock in use of {} is out of range", item_code)));
  return *value;
}

// One stock unit is 1,000,000,000 in the running figure.
constexpr std::uint32_t kNanoPlaces = 9;

// The running figure of this till's own unsent lines: stock units in
// billionths, and how many lines it could not hold exactly; then whether the
// hub holds any open line of the item, so their lines are read only if so.
const std::string& own_figure_sql() {
  // Built once, on the first call. The embedded branch query brings its own ?3, so callers bind
  // three parameters although the outer query uses two.
  static const std::string sql = fmt::format(
      "SELECT COALESCE(SUM(IIF(typeof(nano) = 'integer', nano, 0)), 0), COALESCE(SUM(inexact), 0), "
      "COALESCE(SUM(typeof(nano) != 'integer'), 0), EXISTS ({}) "
      "FROM unsynced_stock WHERE item_code = ?1 AND (every_warehouse = 1 OR warehouse = ?2)",
      kBranchLines);
  return sql;
}

// `batch_no` is empty for lines without a batch, which appear only when the lines were read with
// `batches_only` false.
struct UseLine {
  Text batch_no;
  Decimal stock_qty;
};

// Gives this till's lines and the terminals' lines in one list, both in stock units. Own lines are
// converted here, so a quantity of 3 with factor 12 becomes 36; the terminals' lines are already
// stored in stock units.
Result<std::vector<UseLine>> use_lines(Connection& connection, std::string_view item_code, std::string_view warehouse,
                                       bool batches_only) {
  TRY_ASSIGN(const auto rows, sqlite_guarded([&] {
               auto own =
                   connection.query<Text, std::string, std::string>(kOwnLines, item_code, warehouse, batches_only);
               auto branch = connection.query<Text, std::string>(kBranchLines, item_code, warehouse, batches_only);
               return std::make_tuple(std::move(own), std::move(branch));
             }));
  const auto& [own, branch] = rows;
  std::vector<UseLine> lines;
  lines.reserve(own.size() + branch.size());
  for (const auto& [batch_no, qty, factor] : own) {
    TRY_ASSIGN(
        Decimal stock,
        checked(stored_quantity_or(qty, Decimal()).mul(stored_quantity_or(factor, Decimal::from_int(1))), item_code));
    lines.push_back({batch_no, stock});
  }
  for (const auto& [batch_no, stock_qty] : branch)
    lines.push_back({batch_no, stored_quantity_or(stock_qty, Decimal())});
  return lines;
}

}  // namespace

Decimal stored_quantity_or(std::string_view text, Decimal fallback) {
  const auto value = Decimal::parse(trim(text));
  return value ? *value : fallback;
}

// Trailing zeros are dropped before the scale is tested, so only real decimals count. 2.5 times 12
// is 30 and gives 30000000000, while 0.0000000001 times 1 needs ten places and gives none.
std::optional<std::int64_t> stock_units_nano(const Decimal& qty, const Decimal& conversion_factor) {
  const auto units = qty.normalized().mul(conversion_factor.normalized());
  if (!units || units->normalized().scale() > kNanoPlaces) return std::nullopt;
  const auto nano = to_minor_units(*units, kNanoPlaces);
  if (!nano) return std::nullopt;
  return *nano;
}

// Sums the lines in memory by item and warehouse, then writes each group. Lines of 2 and 3 units
// and one without an exact figure, all for the same item and warehouse, become a single write of
// nano 5000000000 and inexact 1.
Result<void> add_unsynced_stock(Connection& connection, std::span<const UnsyncedStockLine> lines) {
  struct Group {
    const UnsyncedStockLine* first;
    std::int64_t nano;
    std::int64_t inexact;
    bool overflowed;
  };
  std::vector<Group> groups;
  for (const UnsyncedStockLine& line : lines) {
    // Two lines without a warehouse compare equal here and share a group, apart from lines that
    // name one.
    auto group = std::ranges::find_if(groups, [&](const Group& g) {
      return g.first->item_code == line.item_code && g.first->warehouse == line.warehouse;
    });
    if (group == groups.end()) group = groups.insert(groups.end(), Group{&line, 0, 0, false});
    if (!line.nano) {
      // On overflow the builtin leaves a wrapped value in `nano`, so the flag must stay set and
      // the group's sums must not be written.
      ++group->inexact;
    } else if (__builtin_add_overflow(group->nano, *line.nano, &group->nano)) {
      group->overflowed = true;
    }
  }
  // An item and warehouse sold before has its row: adding to it costs less
  // than an insert that turns into an update.
  constexpr std::string_view kAddToRow =
      "UPDATE unsynced_stock SET nano = nano + ?3, inexact = inexact + ?4 "
      "WHERE item_code = ?1 AND warehouse = COALESCE(?2, '') AND every_warehouse = (?2 IS NULL)";
  constexpr std::string_view kAdd =
      "INSERT INTO unsynced_stock (item_code, warehouse, every_warehouse, nano, inexact) "
      "VALUES (?1, COALESCE(?2, ''), ?2 IS NULL, ?3, ?4) ON CONFLICT (item_code, warehouse, every_warehouse) "
      "DO UPDATE SET nano = nano + excluded.nano, inexact = inexact + excluded.inexact";
  return sqlite_guarded([&] {
    for (const Group& group : groups) {
      const UnsyncedStockLine& first = *group.first;
      if (!group.overflowed) {
        // Zero changed rows means the item and warehouse have no row yet, so the insert creates
        // it.
        if (connection.execute(kAddToRow, first.item_code, first.warehouse, group.nano, group.inexact) == 0) {
          connection.execute(kAdd, first.item_code, first.warehouse, group.nano, group.inexact);
        }
        continue;
      }
      // Past what an integer holds the figure turns to an approximate
      // number, as line by line additions turn it.
      for (const UnsyncedStockLine& line : lines) {
        // Goes back to the original lines, because the group's own sums are not usable after an
        // overflow.
        if (line.item_code != first.item_code || line.warehouse != first.warehouse) continue;
        connection.execute(kAdd, line.item_code, line.warehouse, line.nano.value_or(0), line.nano ? 0 : 1);
      }
    }
  });
}

Result<Decimal> unsynced_stock_use(Connection& connection, std::string_view item_code, std::string_view warehouse) {
  TRY_ASSIGN(const auto figure, sqlite_guarded([&] {
               return connection.query_row<std::int64_t, std::int64_t, std::int64_t, bool>(own_figure_sql(), item_code,
                                                                                           warehouse, false);
             }));
  // The query aggregates without GROUP BY, so it gives a row even for an item never sold, with
  // every figure 0.
  const auto [nano, inexact, overflowed, branch_lines] = *figure;
  // One inexact line or one figure that is no longer an integer makes the stored sum unusable.
  // use_lines reads the terminals' lines too, so this path returns without adding them again.
  if (inexact != 0 || overflowed != 0) {
    TRY_ASSIGN(const auto lines, use_lines(connection, item_code, warehouse, false));
    Decimal total;
    for (const auto& line : lines) {
      TRY_ASSIGN(total, checked(total.add(line.stock_qty), item_code));
    }
    return total;
  }
  // The usual path: 2500000000 becomes 2.5, and the terminals' lines are fetched only when the
  // first query saw some.
  TRY_ASSIGN(Decimal total, checked(Decimal::from_minor_units(nano, kNanoPlaces), item_code));
  total = total.normalized();
  if (!branch_lines) return total;
  TRY_ASSIGN(const auto branch, sqlite_guarded([&] {
               return connection.query<Text, std::string>(kBranchLines, item_code, warehouse, false);
             }));
  for (const auto& [batch_no, stock_qty] : branch) {
    TRY_ASSIGN(total, checked(total.add(stored_quantity_or(stock_qty, Decimal())), item_code));
  }
  return total;
}

Result<std::map<std::string, Decimal>> batch_qty_in_use(Connection& connection, std::string_view item_code,
                                                        std::string_view warehouse) {
  TRY_ASSIGN(const auto lines, use_lines(connection, item_code, warehouse, true));
  std::map<std::string, Decimal> in_use;
  for (const auto& line : lines) {
    // The dereference relies on `batches_only` being true, which keeps lines without a batch out
    // of both queries. A batch seen for the first time starts at 0.
    Decimal& sum = in_use[*line.batch_no];
    TRY_ASSIGN(sum, checked(sum.add(line.stock_qty), item_code));
  }
  return in_use;
}

}  // namespace pos
