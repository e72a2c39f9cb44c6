#pragma once

// The outcome of firing an order: the order after the fire, its tickets and
// how they printed, as the outlet hub answers a terminal.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"

namespace restaurant {

struct FireResult {
  OrderRecord order;
  std::vector<KotRecord> kots;      // the tickets of this fire, in the order's ticket order
  std::vector<PrintedKot> printed;  // empty when nothing printed
  bool already_printed = false;     // the hub had taken this change before and printed nothing again

  // Firing several orders gathers one result: the latest order, the tickets
  // and print outcomes of every fire in the order they came, and "already
  // printed" when any fire was.
  static FireResult absorb(std::optional<FireResult> so_far, FireResult next);

  // {"order","kots","printed","alreadyPrinted"} in that order, the order and
  // its tickets in their stored form.
  std::string serialize() const;

  bool operator==(const FireResult&) const = default;
};

// An object ("order", "kots" and "printed" required, "alreadyPrinted" a
// boolean defaulting to false, other keys skipped) or an array in that order
// whose last value may run off the end.
pos::JsonResult<FireResult> read_fire_result(const pos::JsonValue& value);

}  // namespace restaurant
