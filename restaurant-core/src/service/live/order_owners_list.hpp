#pragma once

// Whether this terminal is cut off from its outlet hub, and the open orders
// another device holds, which it may not change while it is: from this
// till's own data, without asking the hub.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

class RestaurantService;

struct ElsewhereOrder {
  std::string local_id;
  std::optional<std::string> table;
  std::optional<std::string> device_id;  // none when the order names no device
  std::optional<std::string> name;       // that device's name as this till has it

  bool operator==(const ElsewhereOrder&) const = default;
};

struct OrderOwners {
  bool cut_off = false;
  std::vector<ElsewhereOrder> elsewhere;

  bool operator==(const OrderOwners&) const = default;
  // {"cutOff", "elsewhere": [{"localId", "table", "deviceId", "name"}]}.
  pos::JsonValue to_json() const;
};

// Off a terminal: not cut off, nothing elsewhere, nothing read.
Result<OrderOwners> order_owners(const RestaurantService& service);

}  // namespace restaurant
