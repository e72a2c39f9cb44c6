#pragma once

// The facade's look for branch masters on the local network, by the
// application's mDNS service type; the hub layer's browser implements it.

#include <chrono>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/records/device/discovered_hub.hpp"

namespace pos {

class HubBrowsing {
 public:
  virtual ~HubBrowsing() = default;
  // Asks once, then lists what answered for the whole `duration`. Blocking.
  virtual Result<std::vector<DiscoveredHubView>> browse_hubs(std::chrono::milliseconds duration) const = 0;
};

}  // namespace pos
