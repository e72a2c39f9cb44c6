#pragma once

// A till finding branch masters: those advertised on the local network, one
// at a typed address (probed without trusting its certificate yet, asking
// only "hub.info"), and a terminal's own master at a new address after it
// stopped answering at the old one. Blocking.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/seams/branch_master_finder.hpp"
#include "pos-core/src/app/seams/hub_browsing.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/hub/client/offline.hpp"
#include "pos-core/src/records/device/discovered_hub.hpp"

namespace pos {

// How long one look for masters listens.
inline constexpr std::chrono::milliseconds kHubBrowseTime = std::chrono::seconds(2);

// The facade's browser: the one its master finder looks with; none without
// such a finder.
std::shared_ptr<const HubBrowsing> hub_browser(const PosApp& app);

// The masters that answered within two seconds, in the browser's order.
Result<std::vector<DiscoveredHubView>> discover_hubs(PosApp& app);

// The master at the typed address: its name (the address when "hub.info"
// gives none) and the fingerprint of the certificate it showed. Offline "No
// Tovira POS branch master answered at {}. Check the address and that both
// PCs are on the same network." when no certificate was shown.
Result<DiscoveredHubView> probe_hub(PosApp& app, std::string_view address);

// Follows a terminal's master that moved: at most one look every 120 seconds
// (the time of the last one read and set in one lock hold), then the same
// fingerprint at a new address, proven by the terminal's credential there,
// before the credential, the profile and the link move. Never fails: a
// failure is logged and answers false. The sync, `call_branch_master` and
// `push_document_now` all look through the core's one finder.
class MdnsMasterFinder final : public BranchMasterFinder {
 public:
  // Browses with `browser` (the system's multicast socket in the application).
  explicit MdnsMasterFinder(std::shared_ptr<const HubBrowsing> browser) : browser_(std::move(browser)) {}

  bool rediscover_branch_master(PosApp& app) override;
  const std::shared_ptr<const HubBrowsing>& browser() const { return browser_; }

 private:
  const std::shared_ptr<const HubBrowsing> browser_;
  std::mutex mutex_;
  std::optional<Instant> last_attempt_;
};

}  // namespace pos
