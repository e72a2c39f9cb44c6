#pragma once

// An outlet hub's database as its billing checks read it: orders opened by
// devices, and the hub's registry of paired devices (`hub_terminal`).

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"

namespace restaurant::testing {

// A dine-in order in `status`, opened by `device` (none: no device recorded).
inline void save_device_order(pos::Connection& db, std::string_view local_id, std::optional<std::string> device,
                              std::string_view status, pos::Instant now) {
  OrderState state;
  state.local_id = std::string(local_id);
  state.device = std::move(device);
  state.status = std::string(status);
  state.source = "pos";
  state.order_type = "dine_in";
  if (auto saved = save_order_state(db, state, now); !saved) throw std::runtime_error(saved.error().message);
}

struct PairedTerminal {
  std::string_view terminal_id;
  std::string_view device_id;
  std::string_view name;
  std::optional<std::string> confirmed_type = std::nullopt;  // none: not confirmed yet
  std::optional<std::string> last_seen_at = std::nullopt;
  bool revoked = false;
  std::string_view paired_at = "2026-01-01T00:00:00.000Z";
};

inline void pair_terminal(pos::Connection& db, const PairedTerminal& terminal) {
  db.execute(
      "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, last_seen_at, revoked, "
      "paired_at, updated_at, claimed_type, registered_type, confirmed_type) "
      "VALUES (?1, ?2, 's', 'h', ?3, ?4, ?5, ?6, ?6, ?7, ?7, ?7)",
      terminal.terminal_id, terminal.name, terminal.device_id, terminal.last_seen_at, terminal.revoked ? 1 : 0,
      terminal.paired_at, terminal.confirmed_type);
}

}  // namespace restaurant::testing
