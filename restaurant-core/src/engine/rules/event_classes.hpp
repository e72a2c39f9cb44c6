#pragma once

// What kind of change an order event is, read from its operation name and raw
// payload before it is validated or applied. Any payload shape is accepted: a
// payload that is not an object simply matches less. Nothing here fails.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/json/value.hpp"

namespace restaurant {

// The event changes what the guest is charged.
bool event_changes_charges(std::string_view operation, const pos::JsonValue& payload);

// The event concerns the bill as a whole rather than some of its lines.
bool event_touches_whole_bill(std::string_view operation, const pos::JsonValue& payload);

// The trimmed "merge_into" text; none when absent, not a text or blank.
std::optional<std::string> op_merge_into(const pos::JsonValue& payload);

// The trimmed, non-blank texts under `keys`, in the order of the keys; with
// local_id then merge_into, the event's own order first, then its target.
std::vector<std::string> event_order_ids(const pos::JsonValue& payload, std::span<const std::string_view> keys);

}  // namespace restaurant
