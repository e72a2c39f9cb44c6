/*
 * Applies one order event to the stored orders and returns the records of the orders it changed.
 * The payload is validated into one of several input types, and a visitor runs the matching
 * operation, which loads the order, checks it and changes it in memory only. The common end then
 * labels, writes and records each changed state, so an operation that fails has written no order
 * state. Notices gathered on the way are logged after the writes, and the saved states go to the
 * memo last because they are moved there.
 */
#include "restaurant-core/src/engine/apply_event.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/engine/rules/event_validation.hpp"
#include "restaurant-core/src/engine/rules/firing.hpp"
#include "restaurant-core/src/engine/rules/line_ops.hpp"
#include "restaurant-core/src/engine/rules/order_create.hpp"
#include "restaurant-core/src/engine/rules/order_status.hpp"
#include "restaurant-core/src/engine/rules/tables.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state_memo.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

// Used twice in a transfer, for an order whose bill has a paid part or taken payments and for one
// already invoiced; the placeholder is the id of the order being moved.
constexpr std::string_view kPaidBillPart =
    "order {} has a paid bill part; its items cannot be merged or moved to another order (take the rest of its bill "
    "on this order)";

// What an operation hands to the common end.
struct Applied {
  // Written and recorded in this order; a merge puts its target first and its source second.
  std::vector<OrderState> changed;
  // Handed on as the result's tickets; only a create and a fire fill it.
  std::vector<std::string> tickets;
};

bool has_line(const OrderState& state, std::string_view line_id) {
  return std::ranges::any_of(state.lines, [&](const Line& line) { return line.line_id == line_id; });
}

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::ranges::find(ids, id) != ids.end();
}

// One to nine ASCII digits, so the largest value, 999999999, fits a 32-bit integer. Zeros pass
// here and are refused by check_printed_no.
bool is_ticket_sequence(std::string_view seq) {
  return !seq.empty() && seq.size() <= 9 && std::ranges::all_of(seq, pos::is_ascii_digit);
}

// "{short}-{seq}": how a device that prints its own short code numbers tickets.
bool is_device_ticket_number(std::string_view printed) {
  // Splits at the first dash, so "A1-17" matches, while "A-1-2" does not: its rest, "1-2", is not
  // all digits.
  const auto dash = printed.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view head = printed.substr(0, dash);
  return !head.empty() && head.size() <= 20 && std::ranges::all_of(head, pos::is_ascii_alnum) &&
         is_ticket_sequence(printed.substr(dash + 1));
}

// A printed ticket number is the outlet's prefix (the sending device's short
// code and "-" when the outlet sets none) and a sequence from 1.
EngineResult<void> check_printed_no(std::size_t index, std::string_view printed, std::string_view prefix) {
  // The index leads the message so the sender can tell which ticket was refused, as in
  // "kots[0].printed_no ...".
  const auto fail = [&](std::string text) {
    return std::unexpected(EngineError::validation(fmt::format("kots[{}].{}", index, text)));
  };
  const std::string quoted = fmt::format("'{}'", printed);
  const bool own_prefix = printed.starts_with(prefix);
  const std::string_view seq = own_prefix ? printed.substr(prefix.size()) : std::string_view{};
  // Asked before the general format check so that a well-formed number of another device gets its
  // own message. With prefix "T1-", "B2-5" ends here, while plain "17" falls through to the format
  // message.
  if (!own_prefix && is_device_ticket_number(printed)) {
    return fail(fmt::format("printed_no {} must start with this device's prefix {}", quoted, prefix));
  }
  if (!own_prefix || !is_ticket_sequence(seq)) {
    return fail(fmt::format("printed_no {} must be {{device_short}}-{{seq}}, e.g. {}17", quoted, prefix));
  }
  // A sequence of zeros only, such as "T1-000", has the right shape but no ticket has that number;
  // "T1-001" passes.
  if (std::ranges::all_of(seq, [](char c) { return c == '0'; })) {
    return fail(fmt::format("printed_no {}: the sequence starts at 1", quoted));
  }
  return {};
}

Result<void> check_outlet_table(const OutletEnv& env, const std::string& table) {
  if (!env.tables->names.contains(table)) {
    return std::unexpected(EngineError::validation(fmt::format("table {} is not a table of this outlet", table)));
  }
  return {};
}

Result<void> check_waiter(const RuleContext& ctx, const std::string& waiter) {
  if (!is_enabled_user(ctx, waiter)) {
    return std::unexpected(EngineError::validation(fmt::format("waiter {} is not an enabled user", waiter)));
  }
  return {};
}

// The visitor for one event: each call operator handles one input type. It also carries what the
// operations leave for the common end besides Applied: notices, ERP names and the record of a
// repeated create. One run serves one event.
struct EventRun {
  pos::Connection& db;
  const OutletEnv& env;
  const EventOrigin& origin;
  RuleContext ctx;
  Notices notices;
  // Set only by a create whose order exists; stored_record is then filled as well, and the common
  // end returns it without writing.
  bool already_stored = false;
  std::optional<OrderRecord> stored_record;
  // The caller's copy of an order as stored, taken by the first use.
  std::optional<StoredOrder> loaded;
  // The ERP name of each stored order read, for the records of the states
  // saved: saving leaves it as it was.
  std::vector<std::pair<std::string, std::optional<std::string>>> erp_names;

  // Gives the state of an order to change and notes its ERP name for erp_name_of. The caller's
  // copy is used only when its id matches, otherwise the order is loaded from the database.
  Result<OrderState> stored_state(const std::string& local_id) {
    if (!loaded || loaded->state.local_id != local_id) {
      TRY_ASSIGN(loaded, load_order_to_change(db, local_id));
    }
    StoredOrder stored = std::move(*loaded);
    // The copy has been moved from, so it is dropped; a second call for the same order loads it
    // again instead of reading an emptied one.
    loaded.reset();
    erp_names.emplace_back(local_id, std::move(stored.erp_name));
    return std::move(stored.state);
  }

  // None for an order this event creates.
  const std::optional<std::string>& erp_name_of(const std::string& local_id) const {
    // Static because the function returns a reference, which must stay valid when no entry is
    // found.
    static const std::optional<std::string> none;
    const auto found = std::ranges::find(erp_names, local_id, [](const auto& entry) { return entry.first; });
    return found == erp_names.end() ? none : found->second;
  }

  // A repeated create changes nothing: if the order's row exists, its stored record is returned
  // and the new input is not compared with it. This test comes before the other checks, so a
  // resend succeeds even if, say, the table has been taken since.
  Result<Applied> operator()(const CreateInput& input) {
    TRY_ASSIGN(auto existing, load_order_row(db, input.local_id));
    if (existing) {
      TRY_ASSIGN(stored_record, load_order_record(db, env.money_precision, input.local_id));
      already_stored = true;
      return Applied{};
    }
    if (input.outlet && *input.outlet != env.pos_profile) {
      return std::unexpected(EngineError::validation(
          fmt::format("outlet {} is not this device's POS Profile ({})", *input.outlet, env.pos_profile)));
    }
    if (input.table) {
      TRY(check_outlet_table(env, *input.table));
      // Covers left out count as one person for the table check.
      TRY(check_table_free(ctx, *input.table, input.local_id, input.covers.value_or(1), "add the items to that order",
                           notices));
    }
    if (input.waiter) TRY(check_waiter(ctx, *input.waiter));
    // The platform has to be known only when no external order id came with it; with one, an
    // unknown platform is accepted here.
    if (input.source_platform && !input.external_order_id && !service_provider_state(env, *input.source_platform)) {
      return std::unexpected(
          EngineError::validation(fmt::format("unknown service provider {}", *input.source_platform)));
    }
    TRY_ASSIGN(auto state, create_order_state(input, ctx, origin.device, env.pos_profile, notices));
    Applied applied;
    // The ticket ids are read before the state is moved into the result on the next line.
    applied.tickets = kot_ids_of(state.kots);
    applied.changed.push_back(std::move(state));
    return applied;
  }

  Result<Applied> operator()(const UpdateInput& input) {
    TRY_ASSIGN(OrderState state, stored_state(input.local_id));
    const auto covers_before = state.covers;
    TRY(apply_order_ops(state, input.ops, ctx, notices));
    // Seats are checked only when the operations raised the covers. Going from 4 to 3, or leaving
    // them at 4, passes without asking, so an order already over the table's seats can still be
    // edited.
    if (state.table && state.covers > covers_before) {
      TRY(check_table_seats(ctx, *state.table, state.local_id, state.covers));
    }
    Applied applied;
    applied.changed.push_back(std::move(state));
    return applied;
  }

  Result<Applied> operator()(const FireInput& input) {
    // Printed numbers are checked before the order is read, so a badly numbered ticket is refused
    // whatever the order's state. Tickets without a printed number are not checked here.
    if (input.kots) {
      const std::string prefix = kot_number_prefix(env.settings, origin.device_short);
      for (std::size_t i = 0; i < input.kots->size(); ++i) {
        const auto& printed = (*input.kots)[i].printed_no;
        if (printed) TRY(check_printed_no(i, *printed, prefix));
      }
    }
    TRY_ASSIGN(OrderState state, stored_state(input.local_id));
    Applied applied;
    TRY_ASSIGN(applied.tickets, fire_order(state, input, ctx, notices));
    applied.changed.push_back(std::move(state));
    return applied;
  }

  // Voids the whole order when no line ids are given, otherwise just the listed lines. All checks
  // run over the full selection before the first line changes, so a refused void leaves the state
  // as loaded.
  Result<Applied> operator()(const VoidInput& input) {
    TRY_ASSIGN(OrderState state, stored_state(input.local_id));
    const bool whole = !input.line_ids.has_value();
    Applied applied;
    if (state.status == "paid" || state.status == "closed") {
      return std::unexpected(EngineError::conflict(
          fmt::format("order {} is {}; refund it with a return invoice", state.local_id, state.status)));
    }
    // Voiding a void order again as a whole is accepted with a notice and keeps its first reason
    // and time; voiding single lines of it is a conflict.
    if (state.status == "void") {
      if (!whole) return std::unexpected(EngineError::conflict(fmt::format("order {} is void", state.local_id)));
      notices.emplace_back("Order was already void");
      applied.changed.push_back(std::move(state));
      return applied;
    }
    // Applies to the whole order only; a single line of an invoiced order is judged by its own
    // paid shares below.
    if (whole && state.invoiced) {
      return std::unexpected(EngineError::conflict(
          fmt::format("order {} has invoices; refund them with return invoices instead", state.local_id)));
    }
    const std::string void_at = event_time_text(ctx, input.at);
    if (input.voided_by && !is_enabled_user(ctx, *input.voided_by)) {
      return std::unexpected(
          EngineError::validation(fmt::format("voided_by {} is not an enabled user", *input.voided_by)));
    }

    std::vector<std::string> to_void;
    if (whole) {
      to_void = line_ids_of(state.lines);
    } else {
      // An id found in the removed list was taken off by an earlier void, so it is skipped and a
      // resent event still succeeds. An id known to neither list is reported as not synced yet.
      for (const auto& id : *input.line_ids) {
        if (has_line(state, id)) {
          to_void.push_back(id);
        } else if (!contains(state.removed, id)) {
          return std::unexpected(
              EngineError::not_found(fmt::format("item {} of order {} has not synced yet", id, state.local_id)));
        }
      }
    }
    const auto line_of = [&](std::string_view id) {
      return std::ranges::find_if(state.lines, [&](const Line& line) { return line.line_id == id; });
    };
    bool kitchen_has_some = false;
    // A paid share blocks the void unless the line is already cancelled, since such a line is left
    // alone below.
    for (const auto& id : to_void) {
      const Line& line = *line_of(id);
      if (!line.paid_shares.empty() && line.status != "cancelled") {
        return std::unexpected(EngineError::conflict(
            fmt::format("item {} is shared and partly invoiced; refund it with a return invoice", line.line_id)));
      }
      kitchen_has_some = kitchen_has_some || is_kitchen_status(line.status);
    }
    // One kitchen line in the selection is enough to require an approver for the whole event.
    // Without the setting, approved_by is not checked, though it is still stored on the cancelled
    // lines.
    if (env.void_requires_manager_pin && kitchen_has_some) {
      if (!input.approved_by) {
        return std::unexpected(
            EngineError::validation("approved_by is required: items the kitchen has are voided with a manager PIN"));
      }
      if (!is_outlet_approver(env, *input.approved_by)) {
        return std::unexpected(EngineError::permission(
            fmt::format("{} may not approve voids (needs the Restaurant Manager role)", *input.approved_by)));
      }
    }

    std::vector<std::string> tickets_touched;
    // Lines the kitchen never got (status "new") are erased and their ids remembered in removed;
    // others stay, marked cancelled. With A new, B on ticket K1 and C already cancelled, A is
    // erased, B is cancelled and K1 noted, and C keeps its earlier reason and time.
    for (const auto& id : to_void) {
      // Looked up afresh for each id, because erasing a line invalidates iterators into the
      // vector. The ids themselves are copies held by to_void and survive the erase.
      const auto it = line_of(id);
      if (it->status == "cancelled") continue;
      if (it->status == "new") {
        state.lines.erase(it);
        state.removed.push_back(id);
        continue;
      }
      it->status = "cancelled";
      it->void_reason = input.reason;
      it->voided_by = input.voided_by;
      it->approved_by = input.approved_by;
      it->voided_at = void_at;
      if (it->kot && !contains(tickets_touched, *it->kot)) tickets_touched.push_back(*it->kot);
    }
    // Done once per ticket and only after all lines have changed, so that each ticket's status is
    // worked out from their final state.
    for (const auto& kot : tickets_touched) refresh_kot_status(state, kot, void_at);
    // Voiding single lines leaves the order's own status alone, even when no live line remains.
    if (whole) {
      state.status = "void";
      state.void_reason = input.reason;
      state.voided_by = input.voided_by;
      state.closed_at = void_at;
    }
    applied.changed.push_back(std::move(state));
    return applied;
  }

  // Moves an order to another table, gives it another waiter, merges it into another order, or
  // does several of these in one event. The changes are made in that order, so the merge sees the
  // source as already moved.
  Result<Applied> operator()(const TransferInput& input) {
    // Only a merge is stopped by a part-paid bill; a change of table or waiter keeps the items on
    // their order and skips this.
    if (input.merge_into) {
      TRY_ASSIGN(auto bill, load_order_bill(db, input.local_id));
      if (bill && (bill->has_paid_part() || bill->has_taken_payments())) {
        return std::unexpected(RestaurantError::conflict(fmt::format(fmt::runtime(kPaidBillPart), input.local_id)));
      }
    }
    TRY_ASSIGN(OrderState source, stored_state(input.local_id));
    std::optional<OrderState> target;
    if (input.merge_into) {
      // A missing target is not an error yet: it stays empty and merge reports it, after the
      // source has been found changeable.
      TRY_ASSIGN(auto row, load_order_row(db, *input.merge_into));
      if (row) {
        // This load bypasses stored_state, so the ERP name must be noted here or the target's
        // record would be built without it.
        erp_names.emplace_back(row->state.local_id, std::move(row->erp_name));
        target = std::move(row->state);
      }
    }
    // Kept because the move below may overwrite the table, and the seat check after the merge
    // compares with where the source was.
    const auto table_before = source.table;
    TRY(check_order_changeable(source, "move it"));

    // Naming the table the order already has does nothing, so it keeps its letter.
    if (input.table && input.table != source.table) {
      TRY(check_outlet_table(env, *input.table));
      TRY(check_table_free(ctx, *input.table, source.local_id, source.covers, "merge the orders instead", notices));
      // Set before the letter is assigned, as assign_table_letter gets the order but not the table
      // as an argument.
      source.table = input.table;
      source.order_type = "dine_in";
      TRY(assign_table_letter(source, ctx, input.table_seq, notices));
    }
    if (input.waiter && input.waiter != source.waiter) {
      TRY(check_waiter(ctx, *input.waiter));
      source.waiter = input.waiter;
    }
    if (input.merge_into) TRY(merge(source, target, *input.merge_into, input.line_ids));

    // Skipped when the target sits at the table the source came from. Otherwise the target's
    // covers are checked as they stand after the merge: a source of 2 merged whole into a target
    // of 3 asks for 5.
    if (target && target->table && target->table != table_before) {
      TRY(check_table_seats(ctx, *target->table, target->local_id, target->covers));
    }
    Applied applied;
    if (target) applied.changed.push_back(std::move(*target));
    applied.changed.push_back(std::move(source));
    return applied;
  }

  // Moves the listed lines, or the whole order without a list, from source to target. Every check
  // precedes the first moved line. An empty list moves nothing and leaves both orders' statuses as
  // they were.
  Result<void> merge(OrderState& source, std::optional<OrderState>& maybe_target, const std::string& target_id,
                     const std::optional<std::vector<std::string>>& listed) {
    if (!maybe_target) {
      return std::unexpected(EngineError::not_found(fmt::format("order {} has not synced yet", target_id)));
    }
    OrderState& target = *maybe_target;
    // Compared only when both orders name an outlet; an order without one can be merged with
    // either.
    if (source.outlet && target.outlet && *source.outlet != *target.outlet) {
      return std::unexpected(EngineError::validation(fmt::format("order {} belongs to another outlet", target_id)));
    }
    if (target.status != "draft" && target.status != "open" && target.status != "billed") {
      return std::unexpected(
          EngineError::conflict(fmt::format("order {} is {}; items cannot be moved to it", target_id, target.status)));
    }
    const bool whole = !listed.has_value();
    const auto moved = [&](const Line& line) { return whole || contains(*listed, line.line_id); };
    // An invoiced order cannot be merged whole, even with no lines left, nor give up any line it
    // still has. A list matching none of its lines passes, which lets a repeated move reach the
    // notice below.
    if (source.invoiced && (whole || std::ranges::any_of(source.lines, moved))) {
      return std::unexpected(EngineError::conflict(fmt::format(fmt::runtime(kPaidBillPart), source.local_id)));
    }
    // Catches shared lines paid in part. A cancelled line with a paid share is refused as well,
    // unlike in a void.
    for (const auto& line : source.lines) {
      if (!line.paid_shares.empty() && moved(line)) {
        return std::unexpected(EngineError::conflict(
            fmt::format("item {} has a paid share; it cannot be moved to another order", line.line_id)));
      }
    }
    std::vector<std::string> ids;
    if (whole) {
      ids = line_ids_of(source.lines);
    } else {
      for (const auto& id : *listed) {
        if (has_line(source, id)) {
          // A line found only on the target was moved by an earlier event, so it earns a notice
          // and the rest of the list still goes through.
          ids.push_back(id);
        } else if (has_line(target, id)) {
          notices.push_back(fmt::format("Item {} is already on order {}", id, target_id));
        } else {
          return std::unexpected(
              EngineError::not_found(fmt::format("item {} of order {} has not synced yet", id, source.local_id)));
        }
      }
    }
    // A line id must stay unique within an order. The loop above looks at the source first, so an
    // id present on both orders ends up in ids and is refused here.
    for (const auto& id : ids) {
      if (has_line(target, id)) {
        return std::unexpected(EngineError::conflict(fmt::format("item {} exists on both orders", id)));
      }
    }
    if (!ids.empty()) {
      for (const auto& id : ids) {
        const auto it = std::ranges::find_if(source.lines, [&](const Line& line) { return line.line_id == id; });
        // The line is moved out before its emptied slot is erased, and it joins the end of the
        // target's lines.
        target.lines.push_back(std::move(*it));
        source.lines.erase(it);
      }
      // Reached only when lines were added, so merging an order without lines does not reopen a
      // billed target.
      reopen_billed_order(target, notices);
    }
    // Only a whole merge ends the source and adds its covers; after a partial move both orders
    // keep theirs.
    if (whole) {
      target.covers += source.covers;
      source.status = "void";
      source.void_reason = fmt::format("Merged into {}", target_id);
      source.merged_into = target_id;
      source.closed_at = event_time_text(ctx, std::nullopt);
    }
    return {};
  }

  // Closes the order and deletes its bill row. A void order gets a notice and stays void; a closed
  // one keeps its first closing time; a paid one closes without looking at settled_by; any other
  // must pass settle first.
  Result<Applied> operator()(const CloseInput& input) {
    TRY_ASSIGN(OrderState state, stored_state(input.local_id));
    const std::string close_at = event_time_text(ctx, input.at);
    if (state.status == "void") {
      notices.emplace_back("Order is void; nothing to close");
    } else if (state.status != "closed") {
      if (state.status != "paid") TRY(settle(state, input.settled_by, close_at));
      state.status = "closed";
      state.closed_at = close_at;
    }
    // Runs for void and already closed orders too, so no bill row is left behind for them.
    TRY(store_guarded([&] { db.execute("DELETE FROM rest_bill WHERE order_local_id = ?1", state.local_id); }));
    Applied applied;
    applied.changed.push_back(std::move(state));
    return applied;
  }

  // Records the invoices that paid the order, or refuses a close that would
  // drop items nobody paid for.
  Result<void> settle(OrderState& state, const std::vector<std::string>& settled_by, const std::string& close_at) {
    // Without invoices the close passes only if no live line remains or the order was invoiced
    // earlier. With two live lines and one cancelled on an order never invoiced, it is refused
    // with "2 unpaid item(s)".
    if (settled_by.empty()) {
      const auto live = std::ranges::count_if(state.lines, [](const Line& line) { return line.status != "cancelled"; });
      if (live > 0 && !state.invoiced) {
        return std::unexpected(EngineError::conflict(
            fmt::format("order {} has {} unpaid item(s); take payment or void them first", state.local_id, live)));
      }
      return {};
    }
    std::vector<std::string> names;
    // Names are collected aside and assigned only when every invoice has one, so a single unsynced
    // invoice refuses the close with the order unchanged.
    for (auto& [id, name] : invoice_erp_names(db, settled_by)) {
      if (!name) return std::unexpected(EngineError::not_found(fmt::format("invoice {} has not synced yet", id)));
      names.push_back(std::move(*name));
    }
    state.settled_invoices = std::move(names);
    state.invoiced = true;
    // An earlier payment time is kept; otherwise the closing time stands in for it.
    if (!state.paid_at) state.paid_at = close_at;
    return {};
  }
};

// Rebuilds the label from the current table and letter. It is cleared first, so an order that lost
// its table, has no positive sequence, or sits at a table without a label does not keep an old
// one. A table labelled "T4" gives "T4-" and the order's letter.
void set_table_order_label(OrderState& state, const OutletEnv& env) {
  state.table_order_label.reset();
  if (!state.table || !state.table_seq || *state.table_seq <= 0) return;
  const auto label = env.tables->labels.find(*state.table);
  if (label == env.tables->labels.end() || label->second.empty()) return;
  state.table_order_label = fmt::format("{}-{}", label->second, order_letter(*state.table_seq));
}

// Writes all notices of an event as one JSON list. Late changes from a paired device are logged at
// info level, others at debug; an event without notices logs nothing.
void log_notices(const std::string& local_id, const Notices& notices, bool late) {
  if (notices.empty()) return;
  auto list = pos::JsonValue::array();
  for (const auto& notice : notices) list.push_back(notice);
  const std::string text = pos::write_json(list);
  if (late) {
    pos::log_event(pos::LogLevel::info, "a paired device's late change applied",
                   {{"order", local_id}, {"notes", text}});
  } else {
    pos::log_event(pos::LogLevel::debug, "order event applied", {{"order", local_id}, {"notes", text}});
  }
}

}  // namespace

Result<OrderEventResult> apply_order_event(pos::Connection& db, const OutletEnv& env, std::string_view operation,
                                           const pos::JsonValue& payload, const EventOrigin& origin,
                                           std::optional<StoredOrder> loaded, SyncMark named) {
  TRY_ASSIGN(const auto input, validate_order_event(operation, payload));
  // Read through the variant, since each input type has a local_id; it tells the order the event
  // names from the other side of a merge.
  const std::string local_id = std::visit([](const auto& in) { return in.local_id; }, input);

  EventRun run{db, env, origin, RuleContext{db, env, origin.late}, {}, false, std::nullopt, std::move(loaded), {}};
  // std::visit takes the run by reference, so what the operation stores in its members can be read
  // below.
  TRY_ASSIGN(auto applied, std::visit(run, input));
  OrderEventResult result;
  // Nothing was changed, so there is no write, no label and no log entry, just the record as
  // stored.
  if (run.already_stored) {
    result.records.push_back(std::move(*run.stored_record));
    result.already_stored = true;
    return result;
  }
  // Kept in step with applied.changed: entry i is the text written for state i, which the pairing
  // at the end relies on.
  std::vector<std::string> texts;
  texts.reserve(applied.changed.size());
  // All states are checked before the first is written, so bad amounts in a merge's source are
  // found before its target is saved.
  for (const auto& state : applied.changed) TRY(check_line_amounts(state, env.money_precision));
  for (auto& state : applied.changed) {
    set_table_order_label(state, env);
    // Stored as its record writes it, so that the copies the record makes
    // elsewhere are this text.
    hold_in_record_forms(state, env.money_precision);
    const bool named_order = state.local_id == local_id;
    // A create read the order it makes as absent in this transaction.
    const RowBefore before =
        named_order && std::holds_alternative<CreateInput>(input) ? RowBefore::absent : RowBefore::unknown;
    // The caller's sync mark goes only to the order the event names; the other order of a merge
    // keeps the mark it has.
    TRY_ASSIGN(WrittenOrder written,
               write_order_state(db, state, env.now, named_order ? named : SyncMark::kept, before));
    // Uses the saved time the write returned, so the record agrees with the row.
    TRY_ASSIGN(OrderRecord record, order_record_from_state(state, run.erp_name_of(state.local_id),
                                                           std::move(written.saved_at), env.money_precision));
    result.records.push_back(std::move(record));
    texts.push_back(std::move(written.text));
  }
  log_notices(local_id, run.notices, origin.late);
  // The next write of an order most likely reads what this one saved; the
  // states are done with here.
  for (std::size_t i = 0; i < texts.size(); ++i) keep_order_state(std::move(texts[i]), std::move(applied.changed[i]));
  result.tickets = std::move(applied.tickets);
  return result;
}

}  // namespace restaurant
