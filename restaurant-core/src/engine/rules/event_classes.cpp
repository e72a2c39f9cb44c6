/*
 * Both classifiers settle void, transfer and close from the operation name and at most one payload
 * member, and scan the op list of an update through any_op, which stops at the first match.
 * op_merge_into is their shared test for a merge, so a transfer falls in both classes or in
 * neither.
 */
#include "restaurant-core/src/engine/rules/event_classes.hpp"

#include <algorithm>
#include <array>

#include "pos-core/src/base/text.hpp"

namespace restaurant {
namespace {

constexpr std::array<std::string_view, 6> kChargingOps = {"add", "remove", "qty", "modifiers", "split", "price"};

// The op objects of an update whose "op" is a text; other entries are skipped.
template <class Match>
bool any_op(const pos::JsonValue& payload, Match&& match) {
  const auto* ops = payload.find("ops");
  if (ops == nullptr || !ops->is_array()) return false;
  return std::ranges::any_of(ops->items(), [&](const pos::JsonValue& op) {
    const auto* name = op.find("op");
    return name != nullptr && name->is_string() && match(name->as_string(), op);
  });
}

}  // namespace

bool event_changes_charges(std::string_view operation, const pos::JsonValue& payload) {
  if (operation == "void") return true;
  // Only a merge counts: {"merge_into": "B2"} gives true, while a new table or waiter alone gives
  // false.
  if (operation == "transfer") return op_merge_into(payload).has_value();
  if (operation != "update") return false;
  return any_op(payload, [](std::string_view name, const pos::JsonValue& op) {
    // A header op changes charges only through the order type (null included).
    if (name == "header") return op.find("order_type") != nullptr;
    return std::ranges::find(kChargingOps, name) != kChargingOps.end();
  });
}

bool event_touches_whole_bill(std::string_view operation, const pos::JsonValue& payload) {
  if (operation == "void") {
    const auto* lines = payload.find("line_ids");
    // A line_ids that is empty or not a list names no lines, so the void counts as one of the
    // whole order: [] gives true, ["L1"] gives false.
    return lines == nullptr || !lines->is_array() || lines->items().empty();
  }
  if (operation == "close") return true;
  if (operation == "transfer") return op_merge_into(payload).has_value();
  if (operation != "update") return false;
  return any_op(payload, [](std::string_view name, const pos::JsonValue&) { return name == "bill"; });
}

std::optional<std::string> op_merge_into(const pos::JsonValue& payload) {
  const auto* target = payload.find("merge_into");
  if (target == nullptr || !target->is_string()) return std::nullopt;
  const auto trimmed = pos::trim(target->as_string());
  if (trimmed.empty()) return std::nullopt;
  // The trimmed view points into the payload, so the caller gets its own copy.
  return std::string(trimmed);
}

std::vector<std::string> event_order_ids(const pos::JsonValue& payload, std::span<const std::string_view> keys) {
  std::vector<std::string> ids;
  for (const auto key : keys) {
    const auto* value = payload.find(key);
    // Unusable keys leave no gap in the result, so positions in it need not match those in keys.
    // Repeats are kept.
    if (value == nullptr || !value->is_string() || pos::is_blank(value->as_string())) continue;
    ids.emplace_back(pos::trim(value->as_string()));
  }
  return ids;
}

}  // namespace restaurant
