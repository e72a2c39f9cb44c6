/*
 * Fills in what an order event may leave out before it is applied. A fire is validated and then
 * takes one of two paths: tickets it names are completed, otherwise the order's new lines are
 * grouped by station and each group with a station becomes a ticket. Both paths draw printed
 * numbers from the same daily counter, and a failure there ends the call with the error instead of
 * events. Voids and creates are stamped directly in the caller's payload.
 */
#include "restaurant-core/src/engine/fire_prep.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "restaurant-core/src/engine/kot_seq.hpp"
#include "restaurant-core/src/engine/rules/event_validation.hpp"

namespace restaurant {
namespace {

// Prefix "K" and sequence 12 give "K12". Each call asks the counter for a number, so it is made
// only for a ticket that lacks one.
Result<std::string> next_printed_no(pos::Connection& db, const OutletEnv& env) {
  TRY_ASSIGN(const auto seq, next_kot_seq(db, env.today));
  return fmt::format("{}{}", env.kot_prefix, seq);
}

bool missing_or_null(const pos::JsonValue& object, std::string_view key) {
  const auto* value = object.find(key);
  return value == nullptr || value->is_null();
}

Result<pos::JsonValue> complete_tickets(pos::Connection& db, const OutletEnv& env, pos::JsonValue payload) {
  // The tickets are edited in a copy, which replaces the original once each is filled. The pointer
  // is not tested here: the caller must have found "kots" already.
  auto kots = *payload.find("kots");
  for (auto& kot : kots.items()) {
    if (missing_or_null(kot, "local_id")) kot.set("local_id", pos::new_uuid_v4());
    if (missing_or_null(kot, "printed_no")) {
      TRY_ASSIGN(auto printed_no, next_printed_no(db, env));
      kot.set("printed_no", std::move(printed_no));
    }
  }
  payload.set("kots", std::move(kots));
  return payload;
}

struct StationGroup {
  // Points into a line of the order state, so a group must not outlive that state.
  const std::optional<std::string>* station;
  pos::JsonValue line_ids = pos::JsonValue::array();
};

// The new lines to fire, grouped by station in the order of each group's
// first line.
std::vector<StationGroup> group_new_lines(const OrderState& state,
                                          const std::optional<std::vector<std::string>>& named) {
  std::vector<StationGroup> groups;
  for (const auto& line : state.lines) {
    if (line.status != "new") continue;
    // Without named ids every new line fires; with them, an id that matches no new line adds
    // nothing.
    if (named && std::find(named->begin(), named->end(), line.line_id) == named->end()) continue;
    // Two absent stations compare equal, so all lines without one share a group: lines A (grill),
    // B (none), C (grill) give [A, C] and [B].
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const StationGroup& g) { return *g.station == line.station; });
    if (group == groups.end()) group = groups.insert(groups.end(), StationGroup{&line.station});
    group->line_ids.push_back(line.line_id);
  }
  return groups;
}

// {"local_id", the payload's "fired_at" when not null, `key`: `value`}.
pos::JsonValue build_fire_event(std::string_view order_local_id, const pos::JsonValue& payload, std::string_view key,
                                pos::JsonValue value) {
  auto event = pos::JsonValue::object();
  if (const auto* fired_at = payload.find("fired_at"); fired_at != nullptr && !fired_at->is_null()) {
    event.set("fired_at", *fired_at);
  }
  event.set(key, std::move(value));
  event.set("local_id", order_local_id);
  return event;
}

}  // namespace

Result<std::vector<pos::JsonValue>> prepare_fire_event(pos::Connection& db, const OutletEnv& env,
                                                       const OrderState& state, const pos::JsonValue& payload) {
  TRY_ASSIGN(const auto event, validate_order_event("fire", payload));
  const auto* fire = std::get_if<FireInput>(&event);
  if (fire == nullptr) return std::unexpected(RestaurantError(ErrorCode::internal, "not a fire event"));

  const auto* kots = payload.find("kots");
  if (kots != nullptr && kots->is_array()) {
    TRY_ASSIGN(auto completed, complete_tickets(db, env, payload));
    return std::vector{std::move(completed)};
  }

  auto groups = group_new_lines(state, fire->line_ids);
  // With nothing new to fire the payload goes on as sent, and no printed number is taken.
  if (groups.empty()) return std::vector{payload};

  auto tickets = pos::JsonValue::array();
  std::optional<pos::JsonValue> unrouted;
  for (auto& group : groups) {
    // At most one group has no station, so this assignment cannot overwrite an earlier one.
    if (!group.station->has_value()) {
      unrouted = std::move(group.line_ids);
      continue;
    }
    auto ticket = pos::JsonValue::object();
    ticket.set("line_ids", std::move(group.line_ids));
    ticket.set("local_id", pos::new_uuid_v4());
    TRY_ASSIGN(auto printed_no, next_printed_no(db, env));
    ticket.set("printed_no", std::move(printed_no));
    tickets.push_back(std::move(ticket));
  }

  std::vector<pos::JsonValue> events;
  // Lines A and C on the grill and B without station give two events: "kots" with one ticket
  // first, then "line_ids" with B. Either is left out when it would be empty.
  if (!tickets.items().empty()) events.push_back(build_fire_event(state.local_id, payload, "kots", std::move(tickets)));
  if (unrouted) events.push_back(build_fire_event(state.local_id, payload, "line_ids", std::move(*unrouted)));
  return events;
}

void stamp_op_actor(std::string_view kind, pos::JsonValue& payload, const std::optional<std::string>& actor,
                    std::string_view now) {
  if (!payload.is_object()) return;
  // An empty string counts as unset, just like null, and gets overwritten.
  const auto is_set = [&](std::string_view key) {
    const auto* value = payload.find(key);
    return value != nullptr && !value->is_null() && !(value->is_string() && value->as_string().empty());
  };
  if (kind == "void") {
    if (actor && !is_set("voided_by")) payload.set("voided_by", *actor);
  } else if (kind == "create") {
    if (actor && !is_set("waiter")) payload.set("waiter", *actor);
    if (!is_set("opened_at")) payload.set("opened_at", now);
  }
}

}  // namespace restaurant
