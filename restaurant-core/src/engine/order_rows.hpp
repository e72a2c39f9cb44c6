#pragma once

// What the order list and the order road ask of a stored order beside its
// state: whether the list still shows it, whether one of its changes was
// refused, and the local id an event payload names.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Whether a "Tovira Order" event of the order is refused (blocked).
Result<bool> order_has_refused_change(pos::Connection& db, std::string_view local_id);

// Live orders are listed; a void one while it has a kitchen ticket and was
// changed at or after `cut_off`; any other (closed) one while a ticket is
// still open, or a cancelled one changed at or after `cut_off`. Times are
// the stored UTC texts, compared as text.
bool order_row_listed(const StoredOrder& order, std::string_view cut_off);

// The value's "local_id", trimmed, when it is an object holding a non-blank
// string there.
std::optional<std::string> json_local_id(const pos::JsonValue& value);

}  // namespace restaurant
