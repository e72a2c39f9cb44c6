/*
 * Answers three separate questions about orders: a database lookup for blocked changes, a pure
 * rule for list visibility, and a reader for a payload's id.
 */
#include "restaurant-core/src/engine/order_rows.hpp"

#include <algorithm>
#include <tuple>

#include "pos-core/src/base/text.hpp"
#include "restaurant-core/src/engine/order_write.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

Result<bool> order_has_refused_change(pos::Connection& db, std::string_view local_id) {
  return store_guarded([&] {
    return db
        .query_row<std::int64_t>(
            "SELECT 1 FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 AND state = 'blocked' "
            "LIMIT 1",
            "Tovira Order", local_id)
        .has_value();
  });
}

bool order_row_listed(const StoredOrder& order, std::string_view cut_off) {
  const OrderState& state = order.state;
  if (is_live_order_status(state.status)) return true;
  // Text order matches time order only while both texts share one format.
  const bool recent = order.modified >= cut_off;
  const auto has_ticket = [&](std::string_view status) {
    return std::ranges::any_of(state.kots, [&](const Kot& kot) { return kot.status == status; });
  };
  // Void orders are settled here, so an open ticket does not keep an old one listed.
  if (state.status == "void") return !state.kots.empty() && recent;
  // An open ticket has no age limit, while a cancelled one counts only if the order itself, not
  // the ticket, changed recently.
  return has_ticket("open") || (has_ticket("cancelled") && recent);
}

std::optional<std::string> json_local_id(const pos::JsonValue& value) {
  if (!value.is_object()) return std::nullopt;
  const pos::JsonValue* local_id = value.find("local_id");
  if (local_id == nullptr || !local_id->is_string()) return std::nullopt;
  const std::string_view trimmed = pos::trim(local_id->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace restaurant
