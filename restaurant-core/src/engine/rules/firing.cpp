/*
 * Moves order lines onto kitchen tickets and keeps both in step. A fire either follows the tickets
 * in the input or groups lines by station; each new ticket comes from new_kot, mark_line_sent
 * points its lines at it, and it is then appended to the order. The link runs both ways: a line
 * holds the local id of its current ticket, and a ticket keeps the line ids it was made with.
 * Bump, recall and refresh_kot_status go by the line's side of that link, so a line sent again
 * counts for its newer ticket.
 */
#include "restaurant-core/src/engine/rules/firing.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "restaurant-core/src/engine/rules/line_ops.hpp"

namespace restaurant {
namespace {

bool status_in(std::string_view status, std::initializer_list<std::string_view> statuses) {
  return std::ranges::find(statuses, status) != statuses.end();
}

std::int64_t count_new_lines(const OrderState& state) {
  return std::ranges::count(state.lines, std::string_view("new"), &Line::status);
}

// Takes copies so that both can be sorted. Order does not matter but repeats do: {a, b} equals {b,
// a}, while {a, a, b} differs from {a, b}.
bool same_line_ids(std::vector<std::string> a, std::vector<std::string> b) {
  std::ranges::sort(a);
  std::ranges::sort(b);
  return a == b;
}

// Without tickets in the input: the chosen lines go out one ticket per
// station; lines without a station are ready at once.
EngineResult<void> fire_by_station(OrderState& state, const FireInput& input, const std::string& at,
                                   std::vector<std::string>& made, Notices& notices) {
  std::vector<Line*> chosen;
  // Naming a line the kitchen already has gives just a notice, so a repeated fire still succeeds.
  // An unknown, removed or void line fails the whole call.
  if (input.line_ids) {
    for (const auto& id : *input.line_ids) {
      TRY_ASSIGN(Line * line, find_live_line(state, id));
      if (line->status == "new") {
        chosen.push_back(line);
      } else if (line->status == "cancelled") {
        return std::unexpected(EngineError::conflict(fmt::format("item {} is void", id)));
      } else {
        notices.push_back(fmt::format("Item {} was already sent", id));
      }
    }
  } else {
    for (auto& line : state.lines) {
      if (line.status == "new") chosen.push_back(&line);
    }
  }

  // Pointers into `lines` stay valid: only `kots` grows below.
  std::vector<std::pair<std::optional<std::string>, std::vector<Line*>>> groups;
  // Groups keep the order in which stations first appear: lines for Bar, Grill, Bar make a Bar
  // ticket with the first and third line, then a Grill ticket. Lines without a station share one
  // group, since two empty optionals compare equal.
  for (Line* line : chosen) {
    auto group = std::ranges::find_if(groups, [&](const auto& g) { return g.first == line->station; });
    if (group == groups.end()) group = groups.insert(groups.end(), {line->station, {}});
    group->second.push_back(line);
  }

  for (auto& [station, lines] : groups) {
    if (!station) {
      for (Line* line : lines) {
        // Must come before set_line_status: it clears ready_at, which the change to ready then
        // fills with `at`.
        mark_line_sent(*line, std::nullopt, at, false);
        set_line_status(*line, "ready", at);
      }
      notices.push_back(fmt::format("{} item(s) have no kitchen station and are ready to serve", lines.size()));
      continue;
    }
    std::vector<std::string> ids;
    for (const Line* line : lines) ids.push_back(line->line_id);
    Kot kot = new_kot(std::nullopt, station, std::move(ids), nullptr, at);
    // The id may have just been generated by new_kot, and it has to be read before `kot` is moved
    // into the list.
    for (Line* line : lines) mark_line_sent(*line, kot.local_id, at, false);
    made.push_back(kot.local_id);
    state.kots.push_back(std::move(kot));
  }
  return {};
}

EngineResult<void> fire_tickets(OrderState& state, const std::vector<KotInput>& inputs, const RuleContext& ctx,
                                const std::string& at, std::vector<std::string>& made, Notices& notices) {
  for (std::size_t index = 0; index < inputs.size(); ++index) {
    const KotInput& input = inputs[index];
    if (input.local_id) {
      // A known id makes this input a repeat, also when the ticket was made earlier in this loop.
      // Only the line ids are compared; a different rush flag or station goes unnoticed and
      // changes nothing.
      if (const Kot* existing = find_kot_by_id(state, *input.local_id)) {
        if (!same_line_ids(existing->line_ids, input.line_ids)) {
          return std::unexpected(
              EngineError::conflict(fmt::format("kitchen ticket {} already exists with other items", *input.local_id)));
        }
        notices.push_back(fmt::format("Kitchen ticket {} was already sent", *input.local_id));
        continue;
      }
    }

    std::vector<Line*> lines;
    for (const auto& id : input.line_ids) {
      TRY_ASSIGN(Line * line, find_live_line(state, id));
      lines.push_back(line);
    }
    // All lines of the ticket are checked before one is changed, so a ticket is refused as a
    // whole. Tickets made in earlier rounds stay in `state`.
    for (Line* line : lines) {
      const std::string& id = line->line_id;
      if (line->status == "cancelled") {
        return std::unexpected(EngineError::conflict(fmt::format("item {} is void", id)));
      }
      // A refire needs a line that has been sent, served ones included; a plain send needs a new
      // one. Since mark_line_sent changes the status, a line listed on two tickets of one call
      // passes the second time only with refire.
      if (input.refire) {
        if (!is_kitchen_status(line->status)) {
          return std::unexpected(
              EngineError::conflict(fmt::format("item {} was never sent; send it without refire", id)));
        }
      } else if (line->status != "new") {
        return std::unexpected(EngineError::conflict(
            fmt::format("item {} was already sent to the kitchen; use refire to send it again", id)));
      }
    }

    std::optional<std::string> station;
    if (input.station) {
      TRY(check_kitchen_station(ctx.env, *input.station));
      station = input.station;
    } else {
      const auto station_of = [](const Line* line) -> const std::optional<std::string>& { return line->station; };
      // Comparing neighbours is enough to show that all stations are equal. No station counts as a
      // value of its own, so Grill next to none is refused, while lines that all have none get a
      // ticket without a station, unlike in fire_by_station.
      if (std::ranges::adjacent_find(lines, std::ranges::not_equal_to{}, station_of) != lines.end()) {
        return std::unexpected(EngineError::validation(
            fmt::format("kots[{}] has items of several stations; send one ticket per station", index)));
      }
      if (!lines.empty()) station = lines.front()->station;
    }

    Kot kot = new_kot(input.local_id, std::move(station), input.line_ids, &input, at);
    for (Line* line : lines) mark_line_sent(*line, kot.local_id, at, input.refire);
    made.push_back(kot.local_id);
    state.kots.push_back(std::move(kot));
  }
  return {};
}

}  // namespace

EngineResult<std::vector<std::string>> fire_order(OrderState& state, const FireInput& input, const RuleContext& ctx,
                                                  Notices& notices) {
  if (!is_live_order_status(state.status)) {
    return std::unexpected(EngineError::conflict(
        fmt::format("order {} is {}; nothing can be sent to the kitchen", state.local_id, state.status)));
  }
  const std::string at = event_time_text(ctx, input.fired_at);
  const std::int64_t new_before = count_new_lines(state);

  std::vector<std::string> made;
  if (input.kots) {
    TRY(fire_tickets(state, *input.kots, ctx, at, made, notices));
  } else {
    TRY(fire_by_station(state, input, at, made, notices));
  }

  // Runs even when no line was sent, so a fire that succeeds is enough to confirm a draft.
  if (state.status == "draft") {
    state.status = "open";
    notices.emplace_back("QR order confirmed by sending it to the kitchen");
  }
  // An empty `made` alone does not prove that nothing happened: two new lines without a station
  // make no ticket, yet the count drops from 2 to 0, and the notice is left out.
  if (made.empty() && count_new_lines(state) == new_before) notices.emplace_back("Nothing to send");
  return made;
}

EngineResult<void> apply_kot_op(OrderState& state, const KotOp& op, const RuleContext& ctx) {
  Kot* kot = find_kot_by_id(state, op.kot);
  if (!kot) {
    return std::unexpected(EngineError::not_found(
        fmt::format("kitchen ticket {} of order {} has not synced yet", op.kot, state.local_id)));
  }
  const std::string at = event_time_text(ctx, op.at);
  switch (op.action) {
    case KotAction::printed:
      // A reprint keeps the first print time and just raises the count.
      if (!kot->printed_at) kot->printed_at = at;
      ++kot->print_count;
      return {};
    case KotAction::rush: kot->rush = op.rush; return {};
    case KotAction::bump:
    case KotAction::recall: break;
  }
  // Checked after the switch, so printing and rush still work on a void ticket while bump and
  // recall do not.
  if (kot->status == "cancelled") {
    return std::unexpected(EngineError::conflict(fmt::format("kitchen ticket {} is void", op.kot)));
  }
  if (op.action == KotAction::bump) {
    // Lines already ready or served keep their status and times, and a line since refired onto
    // another ticket is not touched.
    for (auto& line : state.lines) {
      if (line.kot == kot->local_id && status_in(line.status, {"sent", "accepted", "preparing"})) {
        set_line_status(line, "ready", at);
      }
    }
    kot->status = "bumped";
    if (!kot->bumped_at) kot->bumped_at = at;
    return {};
  }
  // Recalling a ticket that is not bumped changes nothing, so a repeated recall succeeds.
  if (kot->status != "bumped") return {};
  for (auto& line : state.lines) {
    // Going back to preparing clears ready_at in set_line_status. Served lines stay served.
    if (line.kot == kot->local_id && line.status == "ready") set_line_status(line, "preparing", at);
  }
  kot->status = "open";
  kot->bumped_at = std::nullopt;
  return {};
}

Kot new_kot(std::optional<std::string> local_id, std::optional<std::string> station, std::vector<std::string> line_ids,
            const KotInput* input, const std::string& fired_at) {
  Kot kot;
  // Keeping the sender's id is what lets fire_tickets recognise the same ticket when it is sent
  // again.
  kot.local_id = local_id ? std::move(*local_id) : pos::new_uuid_v4();
  kot.station = std::move(station);
  kot.line_ids = std::move(line_ids);
  kot.status = "open";
  kot.fired_at = fired_at;
  // The printed number comes only from the sender's ticket; `kot_no` is the
  // hub's to give.
  if (input) {
    kot.rush = input->rush;
    kot.refire = input->refire;
    kot.printed_no = input->printed_no;
    kot.printed_at = input->printed_at;
    // A ticket that arrives with a print time counts as printed once, so the next kot_printed
    // makes it 2.
    kot.print_count = input->printed_at ? 1 : 0;
  }
  return kot;
}

// A line sent again starts over: its link moves to the new ticket and its ready and served times
// are cleared. The old ticket still lists the line's id.
void mark_line_sent(Line& line, const std::optional<std::string>& kot, const std::string& at, bool refire) {
  line.status = "sent";
  line.kot = kot;
  line.sent_at = at;
  line.ready_at = std::nullopt;
  line.served_at = std::nullopt;
  if (refire) line.refired = true;
}

EngineResult<void> check_kitchen_station(const OutletEnv& env, std::string_view station) {
  const bool enabled = std::ranges::any_of(
      env.stations, [&](const StationRoute& route) { return route.name == station && route.disabled == 0; });
  if (enabled) return {};
  return std::unexpected(
      EngineError::validation(fmt::format("station {} is not an enabled kitchen station of this outlet", station)));
}

void refresh_kot_status(OrderState& state, std::string_view kot_local_id, const std::string& at) {
  Kot* kot = find_kot_by_id(state, kot_local_id);
  // Cancelled is final here: the ticket is not opened again, whatever its lines do later.
  if (!kot || kot->status == "cancelled") return;
  bool any_live = false;
  bool all_finished = true;
  for (const auto& line : state.lines) {
    // An empty link is unequal to an id, so lines sent without a ticket are skipped too. With
    // lines ready, served and cancelled the ticket is bumped; put the ready one back to preparing
    // and it opens again.
    if (line.kot != kot->local_id || line.status == "cancelled") continue;
    any_live = true;
    if (!status_in(line.status, {"ready", "served"})) all_finished = false;
  }
  if (!any_live) {
    kot->status = "cancelled";
  } else if (all_finished) {
    // A ticket that is already bumped keeps its first bumped_at.
    if (kot->status != "bumped") {
      kot->status = "bumped";
      kot->bumped_at = at;
    }
  } else if (kot->status == "bumped") {
    kot->status = "open";
    kot->bumped_at = std::nullopt;
  }
}

// The pointer leads into `state.kots`, so do not hold it while tickets are added.
Kot* find_kot_by_id(OrderState& state, std::string_view kot_local_id) {
  const auto found = std::ranges::find(state.kots, kot_local_id, &Kot::local_id);
  return found == state.kots.end() ? nullptr : &*found;
}

const Kot* find_kot_by_id(const OrderState& state, std::string_view kot_local_id) {
  const auto found = std::ranges::find(state.kots, kot_local_id, &Kot::local_id);
  return found == state.kots.end() ? nullptr : &*found;
}

std::vector<std::string> kot_ids_of(std::span<const Kot> kots) {
  std::vector<std::string> ids;
  ids.reserve(kots.size());
  for (const auto& kot : kots) ids.push_back(kot.local_id);
  return ids;
}

}  // namespace restaurant
