#pragma once

// Orders at a dine-in table: whether a table has room for another order, the
// letter (A, B, ...) that tells several orders at one table apart, and the
// reads of the other live orders there. The reads run on the caller's
// connection; their failures count the table as free.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/engine/state/rule_context.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Another live order at a table, read from its stored state.
struct TableOrderRow {
  std::string local_id;
  std::int64_t covers = 1;  // 1 when the state has none
  std::optional<std::int64_t> table_seq;

  bool operator==(const TableOrderRow&) const = default;
};

// Conflict "table {} has no free seats: ..." when several orders per table are
// allowed, the event is not late and the guests would outnumber the seats.
Result<void> check_table_seats(const RuleContext& ctx, std::string_view table, std::string_view local_id,
                               std::int64_t covers);

// Whether an order may come to `table`; `action` ends the conflict ("add the
// items to that order", "merge the orders instead"). A late event gets a
// notice instead of the conflict.
Result<void> check_table_free(const RuleContext& ctx, std::string_view table, std::string_view local_id,
                              std::int64_t covers, std::string_view action, Notices& notices);

// Sets the state's `table_seq`: the asked number when it is free, else the
// next free one. Gives the asked number back when a late event had to replace
// it; a taken asked number otherwise fails with a conflict.
Result<std::optional<std::int64_t>> assign_table_letter(OrderState& state, const RuleContext& ctx,
                                                        std::optional<std::int64_t> asked, Notices& notices);

// Bijective base 26: 1 "A", 26 "Z", 27 "AA", 702 "ZZ"; empty below 1.
std::string order_letter(std::int64_t n);

// The other live orders at `table`, oldest opened first (by instant), ties by
// local id; empty when the read fails.
std::vector<TableOrderRow> orders_at_table(pos::Connection& db, std::string_view table, std::string_view local_id);

// The lowest local id of another live order at `table`; none when there is
// none or the read fails.
std::optional<std::string> other_order_at_table(pos::Connection& db, std::string_view table, std::string_view local_id);

// The first free letter number among the other orders at `table`.
std::int64_t next_table_letter(pos::Connection& db, std::string_view table, std::string_view local_id);

// The seat count the outlet holds for `table`, none when it holds none.
std::optional<std::int64_t> table_seats(const OutletEnv& env, std::string_view table);

// Goes on after the highest single letter in use; reuses a freed single letter
// only past Z, and takes double letters only when A to Z are all used.
std::int64_t first_free_letter(std::span<const std::int64_t> used);

}  // namespace restaurant
