#pragma once

// Who holds an order, as the outlet hub's offline handling names it: this
// device, or another one with the name this device knows for it. The job runs
// on its own turn of the database and only reads.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

struct OrderHolder {
  bool this_device = false;
  std::string device_id;            // as given; empty for this device
  std::optional<std::string> name;  // another device's name, when known

  bool operator==(const OrderHolder&) const = default;
};

// On a branch hub the name comes from its paired terminals, on a terminal
// from the branch's device list when `want_name`; a standalone till, or a
// device without a profile, names no other device.
Result<OrderHolder> order_holder(Connection& connection, std::string_view device_id, bool want_name);
Result<OrderHolder> order_holder_job(Database& database, std::string_view device_id, bool want_name);

}  // namespace pos
