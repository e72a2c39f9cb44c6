#pragma once

// The hub's memory of the latest queue report of each paired device: the
// orders it still has changes queued for, and when it said so.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "restaurant-core/src/engine/owner_presence.hpp"

namespace restaurant {

// Device ids are compared trimmed and with ASCII letters in lower case. The
// lock is held for the map work only.
class DeviceReportMemory {
 public:
  // Replaces the device's earlier report.
  void keep(std::string_view device_id, OwnerReport report);
  std::optional<OwnerReport> latest(std::string_view device_id) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, OwnerReport> reports_;
};

}  // namespace restaurant
