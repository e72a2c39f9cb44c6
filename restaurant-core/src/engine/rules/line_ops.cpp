/*
 * Applies an event's edits to an order's lines, each op seeing the result of those before it.
 * apply_order_ops picks the rule for an op; the line rules find their line with find_live_line,
 * test its status or paid shares, and only then write. Changes to items, quantities, modifiers or
 * prices end in reopen_billed_order, while kitchen status changes end in refresh_kot_status so
 * that tickets follow their lines. `lines` and `removed` work as a pair: an id taken off moves
 * from one to the other, which lets late or repeated ops be recognised.
 */
#include "restaurant-core/src/engine/rules/line_ops.hpp"

#include <algorithm>
#include <array>
#include <ranges>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "restaurant-core/src/engine/rules/delivery.hpp"
#include "restaurant-core/src/engine/rules/firing.hpp"
#include "restaurant-core/src/engine/rules/order_status.hpp"
#include "restaurant-core/src/engine/rules/share_quantities.hpp"
#include "restaurant-core/src/engine/state/line_values.hpp"

namespace restaurant {

namespace {

// An item group chain longer than this is taken as a loop in the masters.
constexpr std::size_t kMaxGroupChain = 65;

Modifier to_modifier(const ModifierInput& input) {
  // Filled by position, so this order must match the members of Modifier.
  return Modifier{input.group, input.option, input.name, input.price_delta, input.item_code, input.qty};
}

std::vector<Modifier> to_modifiers(std::span<const ModifierInput> inputs) {
  std::vector<Modifier> modifiers;
  modifiers.reserve(inputs.size());
  for (const ModifierInput& input : inputs) modifiers.push_back(to_modifier(input));
  return modifiers;
}

// The next statuses the status op may move a line to.
std::span<const std::string_view> next_statuses(std::string_view from) {
  // Stages may be skipped going forward, and two steps back are allowed: preparing to accepted and
  // ready to preparing. New, served and cancelled match no list and give an empty span. The arrays
  // are static, so the span stays valid after the return.
  static constexpr std::array<std::string_view, 4> kFromSent = {"accepted", "preparing", "ready", "served"};
  static constexpr std::array<std::string_view, 3> kFromAccepted = {"preparing", "ready", "served"};
  static constexpr std::array<std::string_view, 3> kFromPreparing = {"accepted", "ready", "served"};
  static constexpr std::array<std::string_view, 2> kFromReady = {"preparing", "served"};
  if (from == "sent") return kFromSent;
  if (from == "accepted") return kFromAccepted;
  if (from == "preparing") return kFromPreparing;
  if (from == "ready") return kFromReady;
  return {};
}

EngineError void_line(const Line& line) { return EngineError::conflict(fmt::format("item {} is void", line.line_id)); }

// Item name, station and source are not compared, so a repeated add that differs only in these
// still counts as the same line.
bool same_details(const Line& line, const ItemLineInput& input) {
  return line.item_code == input.item_code && line.qty == input.qty && line.rate == input.rate &&
         line.uom == input.uom && line.modifiers == to_modifiers(input.modifiers) && line.notes == input.notes &&
         line.seat == input.seat && line.course == input.course;
}

EngineResult<void> remove_line(OrderState& state, const RemoveOp& op, Notices& notices) {
  TRY(check_order_changeable(state, "remove items"));
  const auto live = std::ranges::find(state.lines, op.line_id, &Line::line_id);
  if (live == state.lines.end()) {
    // A repeated removal succeeds quietly, while an id never seen on this order is not found.
    if (std::ranges::find(state.removed, op.line_id) != state.removed.end()) return {};
    return std::unexpected(
        EngineError::not_found(fmt::format("item {} of order {} has not synced yet", op.line_id, state.local_id)));
  }
  TRY(check_line_removable(*live, "take it off"));
  std::erase_if(state.lines, [&](const Line& line) { return line.line_id == op.line_id; });
  // Remembering the id lets add_line ignore a late add, and find_live_line tell a removed line
  // from one that has not arrived.
  state.removed.push_back(op.line_id);
  reopen_billed_order(state, notices);
  return {};
}

// The qty, notes and modifiers ops: these change only while the line is new.
template <class Value>
EngineResult<void> change_billed_field(OrderState& state, std::string_view line_id, std::string_view field,
                                       Value Line::*member, Value value, const RuleContext& ctx, Notices& notices) {
  TRY(check_order_changeable(state, "change items"));
  TRY_ASSIGN(Line* const line, find_live_line(state, line_id));
  // Comes before the status check, so setting the value a line already has succeeds even when the
  // kitchen has the line.
  if (line->*member == value) return {};
  TRY(check_line_removable(*line, fmt::format("change its {}", field)));
  // Share quantities depend on the quantity, so they are worked out from the new `value` before it
  // is stored. If it cannot be split, the op fails and the line keeps its old quantity.
  if constexpr (std::is_same_v<Value, pos::Decimal>) {
    if (line->share_count != 0) {
      TRY_ASSIGN(line->share_qtys, split_line_shares(*line, line->share_count, ctx, value));
    }
  }
  line->*member = std::move(value);
  // Notes have no effect on amounts, so they leave a billed order as it is.
  if (field != "notes") reopen_billed_order(state, notices);
  return {};
}

// The seat and course ops: a served item can still move.
template <class Value>
EngineResult<void> change_place_field(OrderState& state, std::string_view line_id, Value Line::*member,
                                      const Value& value) {
  TRY(check_order_changeable(state, "change items"));
  TRY_ASSIGN(Line* const line, find_live_line(state, line_id));
  // Unlike in change_billed_field, a void line is refused even when the value would stay the same.
  if (line->status == "cancelled") return std::unexpected(void_line(*line));
  line->*member = value;
  return {};
}

EngineResult<void> apply_status_op(OrderState& state, const StatusOp& op, const RuleContext& ctx) {
  // Void is the one order status refused here; the other line ops ask check_order_changeable
  // instead.
  if (state.status == "void")
    return std::unexpected(EngineError::conflict(fmt::format("order {} is void", state.local_id)));
  const std::string at = event_time_text(ctx, op.at);
  // Each ticket is refreshed once, after all lines have moved, so its status is judged on the
  // final state. Two lines of one ticket going ready together give one refresh that finds both
  // finished.
  std::vector<std::string> kots;
  for (const std::string& line_id : op.line_ids) {
    TRY_ASSIGN(Line* const line, find_live_line(state, line_id));
    if (line->status == op.status) continue;
    // Both calls view the same static array, so their iterators can be compared. For a new, served
    // or cancelled line both are the end of an empty span, and the move is refused.
    if (std::ranges::find(next_statuses(line->status), op.status) == next_statuses(line->status).end()) {
      if (line->status == "new") {
        return std::unexpected(
            EngineError::conflict(fmt::format("item {} has not been sent to the kitchen", line->line_id)));
      }
      return std::unexpected(EngineError::conflict(
          fmt::format("item {} is {}; it cannot become {}", line->line_id, line->status, op.status)));
    }
    set_line_status(*line, op.status, at);
    if (line->kot && std::ranges::find(kots, *line->kot) == kots.end()) kots.push_back(*line->kot);
  }
  for (const std::string& kot : kots) refresh_kot_status(state, kot, at);
  return {};
}

EngineResult<void> apply_split_op(OrderState& state, const SplitOp& op, const RuleContext& ctx) {
  TRY(check_order_changeable(state, "share items"));
  TRY_ASSIGN(Line* const line, find_live_line(state, op.line_id));
  if (line->status == "cancelled") return std::unexpected(void_line(*line));
  // An unshared line has a share count of 0, never 1, so asking for 1 share or fewer undoes a
  // split. On a line not shared, asking for 1 gives 0 and changes nothing.
  const auto shares = op.shares < 2 ? 0U : static_cast<std::uint32_t>(op.shares);
  if (shares == line->share_count) return {};
  // Paid shares belong to the current split, so neither the number of shares nor their quantities
  // may move under them.
  if (!line->paid_shares.empty()) {
    return std::unexpected(
        EngineError::conflict(fmt::format("item {}: {} of its {} shares are already invoiced; the split cannot change",
                                          line->line_id, line->paid_shares.size(), line->share_count)));
  }
  if (shares == 0) {
    line->share_qtys.clear();
  } else {
    TRY_ASSIGN(line->share_qtys, split_line_shares(*line, shares, ctx, line->qty));
  }
  // Set only once the quantities are in place, so a failed split leaves the old count and the old
  // quantities together.
  line->share_count = shares;
  return {};
}

EngineResult<void> apply_price_op(OrderState& state, const PriceOp& op, const RuleContext& ctx, Notices& notices) {
  TRY(check_order_changeable(state, "change prices"));
  TRY_ASSIGN(Line* const line, find_live_line(state, op.line_id));
  // Tested before the comparison of rates, so an approver without the right role fails the op even
  // when the price would not change. An op that names no approver skips this test.
  if (op.approved_by && !is_outlet_approver(ctx.env, *op.approved_by)) {
    return std::unexpected(EngineError::permission(
        fmt::format("{} may not approve price changes at this outlet (needs the Restaurant Manager role and to work "
                    "at the outlet)",
                    *op.approved_by)));
  }
  // An unchanged rate returns before the checks below, so a repeat succeeds even on a void or
  // partly paid line.
  if (op.rate == line->rate) return {};
  // The kitchen statuses are no obstacle: a line already sent can still change price, though not
  // quantity or modifiers.
  if (line->status == "cancelled") return std::unexpected(void_line(*line));
  if (!line->paid_shares.empty()) {
    return std::unexpected(EngineError::conflict(
        fmt::format("item {} has a share a bill already paid; its price cannot change", line->line_id)));
  }
  line->rate = op.rate;
  reopen_billed_order(state, notices);
  return {};
}

}  // namespace

// Ops run in list order, so an add may be followed by a change to the same line. The first failure
// ends the run and leaves the ops before it applied to `state`.
EngineResult<void> apply_order_ops(OrderState& state, std::span<const OrderOp> ops, const RuleContext& ctx,
                                   Notices& notices) {
  for (const OrderOp& op : ops) {
    TRY(std::visit(
        [&](const auto& o) -> EngineResult<void> {
          using Op = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<Op, AddOp>) {
            return add_line(state, o.line, ctx, notices);
          } else if constexpr (std::is_same_v<Op, RemoveOp>) {
            return remove_line(state, o, notices);
          } else if constexpr (std::is_same_v<Op, QtyOp>) {
            return change_billed_field(state, o.line_id, "qty", &Line::qty, o.qty, ctx, notices);
          } else if constexpr (std::is_same_v<Op, NotesOp>) {
            return change_billed_field(state, o.line_id, "notes", &Line::notes, o.notes, ctx, notices);
          } else if constexpr (std::is_same_v<Op, ModifiersOp>) {
            return change_billed_field(state, o.line_id, "modifiers", &Line::modifiers, to_modifiers(o.modifiers), ctx,
                                       notices);
          } else if constexpr (std::is_same_v<Op, SeatOp>) {
            return change_place_field(state, o.line_id, &Line::seat, o.seat);
          } else if constexpr (std::is_same_v<Op, CourseOp>) {
            return change_place_field(state, o.line_id, &Line::course, o.course);
          } else if constexpr (std::is_same_v<Op, StatusOp>) {
            return apply_status_op(state, o, ctx);
          } else if constexpr (std::is_same_v<Op, HeaderOp>) {
            return apply_header_op(state, o, ctx, notices);
          } else if constexpr (std::is_same_v<Op, ConfirmOp>) {
            return apply_confirm_op(state, ctx, notices);
          } else if constexpr (std::is_same_v<Op, BillOp>) {
            return apply_bill_op(state, o, ctx, notices);
          } else if constexpr (std::is_same_v<Op, ReopenOp>) {
            return apply_reopen_op(state, ctx, notices);
          } else if constexpr (std::is_same_v<Op, KotOp>) {
            return apply_kot_op(state, o, ctx);
          } else if constexpr (std::is_same_v<Op, SplitOp>) {
            return apply_split_op(state, o, ctx);
          } else if constexpr (std::is_same_v<Op, DeliveryAddressOp>) {
            return apply_delivery_address_op(state, o, ctx);
          } else if constexpr (std::is_same_v<Op, DeliveryDriverOp>) {
            return apply_delivery_driver_op(state, o, ctx);
          } else if constexpr (std::is_same_v<Op, DeliveryStatusOp>) {
            return apply_delivery_status_op(state, o, ctx);
          } else {
            // An op type added to the variant without a branch above stops the build here instead
            // of being taken for a price change.
            static_assert(std::is_same_v<Op, PriceOp>);
            return apply_price_op(state, o, ctx, notices);
          }
        },
        op));
  }
  return {};
}

EngineResult<void> check_line_amounts(const OrderState& state, std::uint32_t places) {
  pos::Decimal subtotal;
  for (const Line& line : state.lines) {
    auto amount = line_amount(line);
    // A failed amount is carried over into `sum`, so the test of `sum` below covers both failures
    // and `*amount` is read only when it holds a value.
    auto sum = amount ? subtotal.add(*amount) : amount;
    // The running total is tested as well as the line. If the limit were 100, lines of 60 and 50
    // would fail at the second, and the message names that line although it fits by itself.
    if (!sum || !billable_amount(*amount, places) || !billable_amount(*sum, places)) {
      return std::unexpected(EngineError::validation(
          fmt::format("The amount of line {} ({}) is too large to bill", line.line_id, line.item_code)));
    }
    subtotal = *sum;
  }
  return {};
}

EngineResult<void> add_line(OrderState& state, const ItemLineInput& input, const RuleContext& ctx, Notices& notices) {
  TRY(check_order_changeable(state, "add items"));
  // Removal is final for an id: an add that arrives after it must not bring the line back, so it
  // ends with a notice and no error.
  if (std::ranges::find(state.removed, input.line_id) != state.removed.end()) {
    notices.push_back(fmt::format("Item {} was removed earlier; add ignored", input.line_id));
    return {};
  }
  const auto live = std::ranges::find(state.lines, input.line_id, &Line::line_id);
  if (live != state.lines.end()) {
    // The input is compared with the line as it stands now, after any edits made since it was
    // added.
    if (!same_details(*live, input)) {
      return std::unexpected(EngineError::conflict(
          fmt::format("item {} is already on order {} with different details", input.line_id, state.local_id)));
    }
    notices.push_back(fmt::format("Item {} is already on the order", input.line_id));
    return {};
  }
  std::optional<std::string> station = input.station;
  // A station named by the sender must be enabled. Otherwise one is chosen, and none is a valid
  // outcome: fire_by_station marks such a line ready without a ticket.
  if (station) {
    TRY(check_kitchen_station(ctx.env, *station));
  } else {
    station = station_for_item(ctx, input.item_code);
  }
  Line line;
  line.line_id = input.line_id;
  line.item_code = input.item_code;
  line.item_name = input.item_name;
  line.uom = input.uom;
  line.qty = input.qty;
  line.rate = input.rate;
  line.modifiers = to_modifiers(input.modifiers);
  line.notes = input.notes;
  line.seat = input.seat;
  line.course = input.course;
  line.station = std::move(station);
  line.source = input.source ? input.source : std::optional<std::string>(state.source);
  line.status = "new";
  state.lines.push_back(std::move(line));
  reopen_billed_order(state, notices);
  return {};
}

// Live means still in `lines`, void lines included, so callers test for cancelled themselves. A
// removed id gives a conflict and an unknown one not_found. The pointer leads into `state.lines`;
// do not hold it while lines are added or erased.
EngineResult<Line*> find_live_line(OrderState& state, std::string_view line_id) {
  const auto live = std::ranges::find(state.lines, line_id, &Line::line_id);
  if (live != state.lines.end()) return &*live;
  if (std::ranges::find(state.removed, line_id) != state.removed.end()) {
    return std::unexpected(
        EngineError::conflict(fmt::format("item {} was removed from order {}", line_id, state.local_id)));
  }
  return std::unexpected(
      EngineError::not_found(fmt::format("item {} of order {} has not synced yet", line_id, state.local_id)));
}

// `action` ends the sentence of the error, as in "item L1 is with the kitchen (sent); void it with
// a reason to take it off". For a void line it is not used.
EngineResult<void> check_line_removable(const Line& line, std::string_view action) {
  if (line.status == "new") return {};
  if (line.status == "cancelled") return std::unexpected(void_line(line));
  return std::unexpected(EngineError::conflict(
      fmt::format("item {} is with the kitchen ({}); void it with a reason to {}", line.line_id, line.status, action)));
}

bool is_kitchen_status(std::string_view status) {
  return status == "sent" || status == "accepted" || status == "preparing" || status == "ready" || status == "served";
}

// Does not check whether the move is allowed; callers do that first. Going back to an earlier
// stage clears both times, so the next ready gets a fresh one.
void set_line_status(Line& line, std::string_view status, const std::string& at) {
  line.status = std::string(status);
  if (status == "sent" || status == "accepted" || status == "preparing") {
    line.ready_at.reset();
    line.served_at.reset();
  } else if (status == "ready") {
    if (!line.ready_at) line.ready_at = at;
  } else if (status == "served") {
    // A line served straight from sent at 12:05 gets 12:05 for both times; one that was ready at
    // 12:00 keeps 12:00 as its ready time.
    if (!line.ready_at) line.ready_at = at;
    if (!line.served_at) line.served_at = at;
  }
}

// Tries a station listing the item, then one listing its nearest group, then a default station,
// and otherwise gives none. Within a step the lowest sort_order wins and the name breaks ties, so
// the order of the stations in `env` does not matter. Disabled stations never take part.
std::optional<std::string> station_for_item(const RuleContext& ctx, std::string_view item_code) {
  std::vector<const StationRoute*> stations;
  for (const StationRoute& station : ctx.env.stations) {
    if (station.disabled == 0) stations.push_back(&station);
  }
  std::ranges::sort(stations, [](const StationRoute* a, const StationRoute* b) {
    return std::tie(a->sort_order, a->name) < std::tie(b->sort_order, b->name);
  });

  const auto lists = [](const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
  };
  for (const StationRoute* station : stations) {
    if (lists(station->items, item_code)) return station->name;
  }

  // A station naming the item itself wins, so the item's groups are read
  // only when none does.
  std::vector<std::string> chain;
  const bool any_groups = std::ranges::any_of(stations, [](const StationRoute* s) { return !s->item_groups.empty(); });
  if (any_groups) {
    // A failed lookup is treated like an item without a group: the chain stays empty and the
    // choice falls to the default station.
    if (const auto item = pos::item_by_code(ctx.db, item_code); item && *item && (*item)->item_group) {
      chain.push_back(*(*item)->item_group);
    }
  }
  // Climbs from the item's own group to its parents, nearest first. It ends at a group that is
  // unknown or has no parent, or when the parent is already in the chain, so A under B under A
  // gives {A, B}.
  while (!chain.empty() && chain.size() < kMaxGroupChain) {
    const auto known = std::ranges::find(ctx.env.item_groups, chain.back(), &ItemGroup::name);
    if (known == ctx.env.item_groups.end() || !known->parent_item_group) break;
    if (std::ranges::find(chain, *known->parent_item_group) != chain.end()) break;
    chain.push_back(*known->parent_item_group);
  }
  // Groups are the outer loop, so nearness beats sort_order: for an item in Cola under Drinks, a
  // station listing Cola is taken before one with a lower sort_order listing Drinks.
  for (const std::string& group : chain) {
    for (const StationRoute* station : stations) {
      if (lists(station->item_groups, group)) return station->name;
    }
  }
  for (const StationRoute* station : stations) {
    if (station->is_default != 0) return station->name;
  }
  return std::nullopt;
}

// One matching role is enough. When the outlet names no approver roles, the default role is the
// one that counts; a user missing from cashier_names is refused in either case.
bool is_outlet_approver(const OutletEnv& env, std::string_view user) {
  const auto staff = env.cashier_names.find(std::string(user));
  if (staff == env.cashier_names.end()) return false;
  return std::ranges::any_of(staff->second, [&](const std::string& role) {
    if (env.void_approver_roles.empty()) return role == kDefaultVoidApproverRole;
    return std::ranges::find(env.void_approver_roles, role) != env.void_approver_roles.end();
  });
}

std::vector<std::string> line_ids_of(std::span<const Line> lines) {
  std::vector<std::string> ids;
  ids.reserve(lines.size());
  for (const Line& line : lines) ids.push_back(line.line_id);
  return ids;
}

// Gives one pair per id, in the order given. A failed lookup reads as no name, just like an
// invoice that has none yet.
std::vector<std::pair<std::string, std::optional<std::string>>> invoice_erp_names(
    pos::Connection& db, std::span<const std::string> invoice_ids) {
  std::vector<std::pair<std::string, std::optional<std::string>>> names;
  names.reserve(invoice_ids.size());
  for (const std::string& id : invoice_ids) {
    auto name = pos::sales_invoice_erp_name(db, id);
    names.emplace_back(id, name ? std::move(*name) : std::nullopt);
  }
  return names;
}

// The quantity is passed apart from the line so that change_billed_field can split one it has not
// stored yet. The line itself supplies the unit and the id for the message.
EngineResult<std::vector<pos::Decimal>> split_line_shares(const Line& line, std::uint32_t shares,
                                                          const RuleContext& ctx, const pos::Decimal& qty) {
  // The line's own unit comes first, then the item's stock unit. With neither, the shares are
  // worked out without a unit.
  std::optional<std::string> unit = line.uom;
  if (!unit) {
    if (const auto item = pos::item_by_code(ctx.db, line.item_code); item && *item) unit = (*item)->stock_uom;
  }
  // Stays false when the unit is unknown or its lookup fails, so whole shares are asked for only
  // when the catalog says so.
  bool whole = false;
  if (unit) {
    const auto must_be_whole = pos::uom_must_be_whole(ctx.db, *unit);
    whole = must_be_whole && *must_be_whole;
  }
  auto quantities = share_quantities(qty, shares, ctx.env.qty_precision, whole, unit);
  if (!quantities) {
    return std::unexpected(
        EngineError::validation(fmt::format("item {}: {}", line.line_id, quantities.error().message)));
  }
  return std::move(*quantities);
}

}  // namespace restaurant
