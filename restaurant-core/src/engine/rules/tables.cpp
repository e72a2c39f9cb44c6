/*
 * Decides whether an order may sit at a table and which letter it gets there. Both questions rest
 * on reads of the other live orders at that table, which leave out the order being handled by its
 * local id, so it never competes with itself. With several orders per table allowed, guests are
 * weighed against seats and letters are given; otherwise one other order is enough to make the
 * table taken. A late event is let through where a current one gets a conflict.
 */
#include "restaurant-core/src/engine/rules/tables.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/db/guard.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"

namespace restaurant {
namespace {

// Engine times keep the sender's offset and 0 to 9 fraction digits, so the
// opening times are ordered as instants, never as text.
const std::string& orders_at_table_sql() {
  // The text is built once, on the first call, with the live-order filter spliced in; table and
  // local id are bound on each query.
  static const std::string sql = fmt::format(
      "SELECT local_id, COALESCE(json_extract(state_json, '$.covers'), 1), json_extract(state_json, '$.table_seq') "
      "FROM rest_order WHERE table_name = ?1 AND local_id != ?2 AND {} "
      "ORDER BY julianday(json_extract(state_json, '$.opened_at')), local_id",
      live_order_filter_sql());
  return sql;
}

const std::string& other_order_at_table_sql() {
  static const std::string sql = fmt::format(
      "SELECT local_id FROM rest_order WHERE table_name = ?1 AND local_id != ?2 AND {} ORDER BY local_id LIMIT 1",
      live_order_filter_sql());
  return sql;
}

constexpr std::string_view kNextLetterText = "the outlet hub gives the next letter";

// An order with no or one cover still takes a seat.
std::int64_t guests_of(std::int64_t covers) { return std::max<std::int64_t>(covers, 1); }

// What a refusal or notice needs to say about a full table. `guests` includes the order that is
// asking, while `rows` holds just the others.
struct OverCapacity {
  std::vector<TableOrderRow> rows;
  std::int64_t guests = 0;
  std::int64_t seats = 0;

  std::string order_ids() const {
    std::vector<std::string_view> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) ids.emplace_back(row.local_id);
    return fmt::format("{}", fmt::join(ids, ", "));
  }
};

std::optional<OverCapacity> table_over_capacity(const RuleContext& ctx, std::string_view table,
                                                std::string_view local_id, std::int64_t covers) {
  auto rows = orders_at_table(ctx.db, table, local_id);
  // A lone order may have more guests than the table has seats.
  if (rows.empty()) return std::nullopt;
  // Counts the asking order with its new covers plus the others. On 4 seats, others with 2 and 0
  // covers and a new order of 2 make 2 + 1 + 2 = 5 guests, which is over.
  std::int64_t guests = guests_of(covers);
  for (const auto& row : rows) guests += guests_of(row.covers);
  // A table without a seat count has 0 seats here, so it takes a first order but no second one.
  const std::int64_t seats = table_seats(ctx.env, table).value_or(0);
  if (seats >= guests) return std::nullopt;
  return OverCapacity{std::move(rows), guests, seats};
}

}  // namespace

Result<void> check_table_seats(const RuleContext& ctx, std::string_view table, std::string_view local_id,
                               std::int64_t covers) {
  // A late event passes without a read and without a notice, unlike in check_table_free.
  if (!ctx.env.multi_order_tables || ctx.late) return {};
  if (auto over = table_over_capacity(ctx, table, local_id, covers)) {
    return std::unexpected(
        RestaurantError::conflict(fmt::format("table {} has no free seats: {} guests on {} seats with order(s) {}",
                                              table, over->guests, over->seats, over->order_ids())));
  }
  return {};
}

Result<void> check_table_free(const RuleContext& ctx, std::string_view table, std::string_view local_id,
                              std::int64_t covers, std::string_view action, Notices& notices) {
  // The two modes are exclusive: when tables may be shared, another order alone is no obstacle and
  // only the seats count.
  if (ctx.env.multi_order_tables) {
    auto over = table_over_capacity(ctx, table, local_id, covers);
    if (!over) return {};
    if (ctx.late) {
      notices.push_back(fmt::format("Table {} has {} guests on {} seats with order(s) {}", table, over->guests,
                                    over->seats, over->order_ids()));
      return {};
    }
    return std::unexpected(
        RestaurantError::conflict(fmt::format("table {} has no free seats: {} guests on {} seats with order(s) {}; {}",
                                              table, over->guests, over->seats, over->order_ids(), action)));
  }
  // In single-order mode covers play no part; the order with the lowest local id is named in the
  // message.
  auto other = other_order_at_table(ctx.db, table, local_id);
  if (!other) return {};
  if (ctx.late) {
    notices.push_back(fmt::format("Table {} also has order {}; both stay at the table", table, *other));
    return {};
  }
  return std::unexpected(
      RestaurantError::conflict(fmt::format("table {} already has order {}; {}", table, *other, action)));
}

Result<std::optional<std::int64_t>> assign_table_letter(OrderState& state, const RuleContext& ctx,
                                                        std::optional<std::int64_t> asked, Notices& notices) {
  // Letters have a meaning only where orders share a table, so a number left from before is
  // cleared.
  if (!state.table || !ctx.env.multi_order_tables) {
    state.table_seq = std::nullopt;
    return std::nullopt;
  }
  const std::string& table = *state.table;
  // With no usable number asked, the next letter is taken. The result is empty because nothing the
  // sender asked for was replaced.
  if (!asked || *asked <= 0) {
    state.table_seq = next_table_letter(ctx.db, table, state.local_id);
    return std::nullopt;
  }
  const std::int64_t n = *asked;
  state.table_seq = n;
  const auto rows = orders_at_table(ctx.db, table, state.local_id);
  // Compares optionals, so a stored order without a letter never matches the asked number.
  const auto taken = std::ranges::find(rows, std::optional<std::int64_t>(n), &TableOrderRow::table_seq);
  if (taken == rows.end()) return std::nullopt;
  if (!ctx.late) {
    return std::unexpected(RestaurantError::conflict(fmt::format(
        "table {} already has order {} with letter {}; {}", table, taken->local_id, order_letter(n), kNextLetterText)));
  }
  // A late order's device has already printed the asked letter, so the order is kept under a new
  // one and the notice names both.
  const std::int64_t replacement = next_table_letter(ctx.db, table, state.local_id);
  state.table_seq = replacement;
  notices.push_back(
      fmt::format("Table {} also has order {} with letter {}: this order is now {} here (its device printed {})", table,
                  taken->local_id, order_letter(n), order_letter(replacement), order_letter(n)));
  // The asked number, not the new one, goes back to the caller; the replacement is in
  // `state.table_seq`.
  return n;
}

std::string order_letter(std::int64_t n) {
  // Digits come out last first, hence the reverse. For 28, d is 27: 27 % 26 = 1 gives B and n
  // becomes 1, which gives A, so the result is "AB". Taking 1 off before each step is what lets Z
  // be 26 without a zero digit.
  std::string letters;
  while (n > 0) {
    const std::int64_t d = n - 1;
    letters.push_back(static_cast<char>('A' + d % 26));
    if (d < 26) break;
    n = d / 26;
  }
  std::ranges::reverse(letters);
  return letters;
}

std::vector<TableOrderRow> orders_at_table(pos::Connection& db, std::string_view table, std::string_view local_id) {
  auto rows = pos::sqlite_guarded([&] {
    std::vector<TableOrderRow> read;
    for (auto& [id, covers, seq] :
         db.query<std::string, std::int64_t, std::optional<std::int64_t>>(orders_at_table_sql(), table, local_id)) {
      read.push_back({std::move(id), covers, seq});
    }
    return read;
  });
  // A failed read looks the same as an empty table, so seat checks then pass and the next letter
  // is A.
  return rows ? std::move(*rows) : std::vector<TableOrderRow>{};
}

std::optional<std::string> other_order_at_table(pos::Connection& db, std::string_view table,
                                                std::string_view local_id) {
  auto row =
      pos::sqlite_guarded([&] { return db.query_row<std::string>(other_order_at_table_sql(), table, local_id); });
  // Two cases end here: the read failed, or it worked and found no row.
  if (!row || !*row) return std::nullopt;
  return std::get<0>(std::move(**row));
}

std::int64_t next_table_letter(pos::Connection& db, std::string_view table, std::string_view local_id) {
  std::vector<std::int64_t> used;
  for (const auto& row : orders_at_table(db, table, local_id)) {
    // Orders without a letter are at the table but use up none.
    if (row.table_seq) used.push_back(*row.table_seq);
  }
  return first_free_letter(used);
}

std::optional<std::int64_t> table_seats(const OutletEnv& env, std::string_view table) {
  // `env.tables` is dereferenced without a test, so it must be set before seats are asked for.
  const auto found = env.tables->seats.find(std::string(table));
  if (found == env.tables->seats.end()) return std::nullopt;
  return found->second;
}

std::int64_t first_free_letter(std::span<const std::int64_t> used) {
  const auto is_used = [&](std::int64_t n) { return std::ranges::find(used, n) != used.end(); };
  // Only 1 to 26 count for the highest, so a lone 27 in use still gives 1. With 1 and 3 in use the
  // answer is 4, not the gap at 2, so a letter freed in the middle is not handed out again
  // straight away.
  std::int64_t highest_single = 0;
  for (const std::int64_t n : used) {
    if (n >= 1 && n <= 26) highest_single = std::max(highest_single, n);
  }
  if (highest_single < 26) return highest_single + 1;
  // Reached once Z is in use. With 1 and 26 taken the scan gives 2; with 1 to 26 all taken it
  // gives 27, "AA".
  for (std::int64_t n = 1; n <= 701; ++n) {
    if (!is_used(n)) return n;
  }
  // 702, "ZZ", is the ceiling, returned whenever 1 to 701 are all in use.
  return 702;
}

}  // namespace restaurant
