#pragma once

// Orders as read from their stored text, kept for the text of each order this
// process last saved or read: reading a state from the same text again gives
// a copy of the kept one instead of parsing it (most order writes read the
// order the write before saved, and a bill reads the order as the last write
// saved it). A kept state is used only for exactly the text it came from,
// compared whole, so it is never stale: not after a rolled-back save, another
// process's write or a second database file.

#include <optional>
#include <string>
#include <string_view>

#include "restaurant-core/src/engine/state/order_state.hpp"

namespace restaurant {

// The state `text` reads as, when one is kept for that text.
std::optional<OrderState> recall_order_state(std::string_view text);

// The same, no longer kept: for a caller about to change the state, which
// keeps what it saves instead. Spares the copy.
std::optional<OrderState> take_order_state(std::string_view text);

// Keeps `state` as what `text` reads as, in place of any text kept for the
// same order. The state must be the one the text was read from or written
// from (a state's text form reads back as it). A caller done with them hands
// both over rather than having them copied.
void keep_order_state(std::string text, OrderState state);

}  // namespace restaurant
