#pragma once

// One entry of the sync problems screen made from an outbox problem row, and
// the small list helpers that pick values out of payment rows, receipts and
// order lines, each keeping the order of its input.

#include <concepts>
#include <functional>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"

namespace restaurant {

struct SyncProblemView {
  std::string event_id;
  std::string kind;
  std::string local_id;
  std::string label;
  std::optional<std::string> error;
  bool held_back = false;
  bool dismissible = false;
  bool put_off = false;
  bool waits_for_order = false;
  std::string created_at;
  std::optional<pos::JsonValue> charge{};  // written only when present
  bool retryable = false;
  bool refused_by_hub = false;
  bool cancel_refused = false;
  bool facility_refused = false;

  bool operator==(const SyncProblemView&) const = default;
};

// What the problem list knows beside the rows: put-off events with the text
// kept with them, the events waiting for their order, and whether this
// till's refusals come from its outlet hub.
struct SyncProblemSources {
  std::unordered_map<std::string, std::optional<std::string>> put_off{};
  std::unordered_set<std::string> waiting_for_order{};
  bool refusals_from_hub = false;
};

// The short kind label of a document type ("customer", "order", "sale",
// "shift"; any other type is its own label).
std::string sync_problem_kind(std::string_view aggregate_type);

// The entry of a row that is blocked, put off or waiting for its order;
// none for any other row.
std::optional<SyncProblemView> sync_problem_view(const pos::OutboxProblemRow& row, const SyncProblemSources& sources);

// The entry as an object with its keys in screen order.
pos::JsonValue sync_problem_view_json(const SyncProblemView& view);

// The "mode_of_payment" string of every payment row that has one.
std::vector<std::string> payment_modes_of(std::span<const pos::JsonValue> payments);

// The given names, then the string elements of the receipt's "invoices" and
// then "skipped" arrays.
std::vector<std::string> receipt_invoice_names(std::optional<std::span<const std::string>> names,
                                               const pos::JsonValue& receipt);

template <class L>
concept StatusLine = requires(const L& line) {
  { line.line_id } -> std::convertible_to<std::string_view>;
  { line.status } -> std::convertible_to<std::string_view>;
};

// The line a void has just cancelled: the first line of `after` that is
// "cancelled" while the line of the same id in `before` is not, answered as
// the line of that id in `answer`; lines without both partners are passed over.
template <StatusLine A, StatusLine B, StatusLine C>
const C* newly_cancelled_line(std::span<const A> after, std::span<const B> before, std::span<const C> answer) {
  const auto find = [](auto lines, std::string_view id) -> decltype(&lines.front()) {
    for (const auto& line : lines) {
      if (std::string_view(line.line_id) == id) return &line;
    }
    return nullptr;
  };
  for (const A& line : after) {
    if (std::string_view(line.status) != "cancelled") continue;
    const B* earlier = find(before, line.line_id);
    if (earlier == nullptr || std::string_view(earlier->status) == "cancelled") continue;
    if (const C* found = find(answer, line.line_id)) return found;
  }
  return nullptr;
}

// One text of each row (a member or any projection), in order.
template <std::ranges::input_range Rows, class Projection>
std::vector<std::string> gather_texts(const Rows& rows, Projection projection) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.emplace_back(std::invoke(projection, row));
  return out;
}

// A reference to each row, in order; valid while the rows are.
template <std::ranges::input_range Rows>
std::vector<const std::ranges::range_value_t<Rows>*> gather_refs(const Rows& rows) {
  std::vector<const std::ranges::range_value_t<Rows>*> out;
  for (const auto& row : rows) out.push_back(&row);
  return out;
}

// Every row a walk yields, in order: `next` gives the next row, or none at
// the end (or when the walk fails and keeps its error for the caller).
template <class Next>
auto gather_walk(Next next) -> std::vector<typename std::invoke_result_t<Next&>::value_type> {
  std::vector<typename std::invoke_result_t<Next&>::value_type> out;
  while (auto row = next()) out.push_back(std::move(*row));
  return out;
}

}  // namespace restaurant
