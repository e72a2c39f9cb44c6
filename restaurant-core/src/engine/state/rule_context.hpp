#pragma once

// What every order rule works with: the connection of the event's
// transaction, the outlet, whether the event arrived late from a paired
// device, and who made it.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/rfc3339.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"

namespace restaurant {

// The device that made an order event. `late` marks a paired device's change
// the hub applies after the fact, with fewer checks.
struct EventOrigin {
  std::string device;
  std::string device_short;  // possibly empty
  bool late = false;
};

struct RuleContext {
  pos::Connection& db;
  const OutletEnv& env;
  bool late = false;
};

// Remarks the rules make about what they accepted ("Item l1 is already on the
// order"); logged by the event, never failures.
using Notices = std::vector<std::string>;

// A time the engine records inside an order's state: UTC with only the
// fraction digits it needs. Orders compare such times by instant, never as
// text, so the width may vary.
inline std::string engine_time_text(pos::Instant now) {
  return pos::format_rfc3339({.instant = now, .offset_minutes = 0});
}

// The time an op records: its own `at` as sent, else the event's time.
inline std::string event_time_text(const RuleContext& ctx, const std::optional<std::string>& at) {
  return at ? *at : engine_time_text(ctx.env.now);
}

}  // namespace restaurant
