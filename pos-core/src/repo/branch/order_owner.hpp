#pragma once

// Whose order it is while the branch master cannot be reached: nobody's, this
// device's, or another device's, with the name this device knows for it.
// Reads only, on the caller's connection; an order that names no device needs
// no read at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

struct OrderOwner {
  enum class Kind : std::uint8_t {
    none,         // the order names no device (absent or blank)
    this_device,  // the order's device is this one, ignoring ASCII case
    other_device,
  };

  Kind kind = Kind::none;
  std::string device_id;            // another device's id, trimmed
  std::optional<std::string> name;  // another device's name, when known

  bool operator==(const OrderOwner&) const = default;
};

// The owner of an order that records `owner_device_id` (the hub-down rule of
// one order). `branch_directory`
// says whether the core keeps the branch's device list (its branch module is
// in use, Registry::branch): only then does a terminal name another device.
Result<OrderOwner> order_owner(Connection& connection, std::optional<std::string_view> owner_device_id,
                               bool branch_directory);

}  // namespace pos
