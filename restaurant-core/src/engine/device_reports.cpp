/*
 * Keeps one queue report per device in a mutex-guarded map. Both methods normalise the id before
 * taking the lock, so " T1 " and "t1" share an entry, and a lookup returns a copy that outlives
 * the unlock.
 */
#include "restaurant-core/src/engine/device_reports.hpp"

#include <utility>

#include "restaurant-core/src/engine/hold_override.hpp"

namespace restaurant {

void DeviceReportMemory::keep(std::string_view device_id, OwnerReport report) {
  std::string key = trim_lowercase(device_id);
  const std::lock_guard lock(mutex_);
  reports_.insert_or_assign(std::move(key), std::move(report));
}

std::optional<OwnerReport> DeviceReportMemory::latest(std::string_view device_id) const {
  const std::string key = trim_lowercase(device_id);
  const std::lock_guard lock(mutex_);
  const auto found = reports_.find(key);
  if (found == reports_.end()) return std::nullopt;
  return found->second;
}

}  // namespace restaurant
