/*
 * Tells whether a device id is this device's own and, if not, looks up the name known here for it.
 * The stored profile decides both: its id is compared first, then its role picks where to look.
 */
#include "pos-core/src/repo/branch/order_holder.hpp"

#include <algorithm>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/branch/branch_device.hpp"
#include "pos-core/src/repo/branch/hub_terminal.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

namespace {

// Folds only A to Z, so "Till-A1" equals "TILL-a1", while any other byte must match exactly.
bool same_id_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

Result<OrderHolder> order_holder(Connection& connection, std::string_view device_id, bool want_name) {
  OrderHolder other{.this_device = false, .device_id = std::string(device_id), .name = std::nullopt};
  TRY_ASSIGN(const auto profile, load_device_profile(connection));
  if (!profile) return other;
  if (same_id_ascii_case(trim(device_id), trim(profile->device_id))) {
    return OrderHolder{.this_device = true, .device_id = {}, .name = std::nullopt};
  }
  // The lookups take the trimmed id, but the result keeps the id as given. Only the terminal's
  // lookup heeds `want_name`; a hub looks the name up either way.
  switch (profile->role) {
    case DeviceRole::standalone: break;
    case DeviceRole::hub: {
      TRY_ASSIGN(other.name, hub_terminal_name(connection, trim(device_id)));
      break;
    }
    case DeviceRole::terminal: {
      if (want_name) {
        TRY_ASSIGN(other.name, branch_device_name(connection, trim(device_id)));
      }
      break;
    }
  }
  return other;
}

Result<OrderHolder> order_holder_job(Database& database, std::string_view device_id, bool want_name) {
  return database.run([&](Connection& connection) { return order_holder(connection, device_id, want_name); });
}

}  // namespace pos
