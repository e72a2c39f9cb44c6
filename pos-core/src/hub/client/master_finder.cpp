/*
 * Finds branch masters on the network and moves a paired terminal's link when its master turns up
 * elsewhere. Browsing and probing a typed address store nothing; they hand back what they saw. The
 * move loads the profile, browses, picks a candidate through find_moved_master, proves it with one
 * call, and then changes the secret, the profile and the running link in that order. The finder
 * object adds a minimum gap between looks, guarded by its mutex.
 */
#include "pos-core/src/hub/client/master_finder.hpp"

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/app/upstream.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/hub/client/status.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/repo/branch/hub_link.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

namespace {

// A look at 10:00:00 turns away a call at 10:01:59; one at 10:02:00 looks again.
constexpr auto kRediscoveryGap = std::chrono::seconds(120);

// A missing browser is an error and not an empty list, so a till that cannot look is told apart
// from one that found nothing.
Result<std::vector<DiscoveredHubView>> browse(const HubBrowsing* browser) {
  if (browser == nullptr) {
    return std::unexpected(CoreError::database("mDNS: this till does not browse for branch masters"));
  }
  return browser->browse_hubs(kHubBrowseTime);
}

bool filled(const std::optional<std::string>& text) { return text && !is_blank(*text); }

// The profile of a terminal that can follow its master; none otherwise.
std::optional<DeviceProfile> followable_terminal(std::optional<DeviceProfile> device) {
  if (!device || device->role != DeviceRole::terminal) return std::nullopt;
  // follow_moved_master dereferences the URL, address and fingerprint without another check, so a
  // blank or absent one has to stop here.
  if (!filled(device->server_url) || !filled(device->device_short) || !filled(device->pos_profile) ||
      !filled(device->offline_prefix) || !filled(device->hub_fingerprint) || !filled(device->hub_address)) {
    return std::nullopt;
  }
  return device;
}

// Moves the link; false when there is nowhere to move, an error when a step failed.
Result<bool> follow_moved_master(PosApp& app, const HubBrowsing* browser, Instant now) {
  TRY_ASSIGN(std::optional<DeviceProfile> loaded,
             app.db_task([](Connection& connection) { return load_device_profile(connection); }));
  const std::optional<DeviceProfile> device = followable_terminal(std::move(loaded));
  if (!device) return false;
  TRY_ASSIGN(const std::vector<DiscoveredHubView> hubs, browse(browser));
  std::vector<FoundMaster> found;
  for (const DiscoveredHubView& hub : hubs) found.push_back({hub.name, hub.address, hub.fingerprint});
  const std::optional<MasterAddress> moved = find_moved_master(found, *device->hub_fingerprint, *device->hub_address);
  if (!moved) return false;

  SecretStore& store = *app.config().secret_store;
  const std::optional<ApiCredential> credential = stored_credential(store, *device);
  if (!credential) return false;
  auto master = connect_branch_master(moved->base_url, *device->hub_fingerprint, credential, app.config().profile,
                                      link_options(app));
  if (!master) return std::unexpected(core_error_from_erp(master.error()));
  // One call with the till's credential must succeed before anything is stored; a refusal leaves
  // the old secret, profile and link as they were.
  if (auto answered = master->link.call("sync.get_sync_capabilities", JsonValue::object()); !answered) {
    return std::unexpected(core_error_from_erp(answered.error()));
  }
  // The secret is stored under the new URL while the old entry still stands. If the profile cannot
  // be saved, the new entry is removed and the old address keeps its credential; the old entry
  // goes only after the save.
  TRY(store.set_secret(moved->base_url, join_api_token(*credential)));
  auto saved = app.db_task([&](Connection& connection) {
    return save_hub_address(connection, moved->address, moved->base_url, *device->hub_address, now);
  });
  if (!saved) {
    (void)store.delete_secret(moved->base_url);
    return std::unexpected(std::move(saved.error()));
  }
  (void)store.delete_secret(*device->server_url);
  log_info("branch master moved", {{"from", *device->hub_address}, {"to", moved->address}});
  // The running link changes only once the database holds the new address. The refresh comes last,
  // so a status built by it can see the new link and contact.
  app.set_erp_link(std::move(master->link));
  app.set_server_online(true);
  (void)app.sync_status().mark_server_contact(now);
  refresh_hub_status(app);
  return true;
}

}  // namespace

std::shared_ptr<const HubBrowsing> hub_browser(const PosApp& app) {
  const auto finder = std::dynamic_pointer_cast<const MdnsMasterFinder>(app.config().branch_master_finder);
  return finder ? finder->browser() : nullptr;
}

Result<std::vector<DiscoveredHubView>> discover_hubs(PosApp& app) { return browse(hub_browser(app).get()); }

Result<DiscoveredHubView> probe_hub(PosApp& app, std::string_view address) {
  TRY_ASSIGN(const MasterAddress master, parse_master_address(address));
  const auto verifier = PinnedVerifier::accept_any();
  // No credential goes to a master not yet trusted: "hub.info" alone.
  auto client =
      ErpHttpClient::with_token(master.base_url, std::nullopt, hub_tls_client_config(verifier), link_options(app));
  if (!client) return std::unexpected(core_error_from_erp(client.error()));
  const ApplicationProfile& profile = app.config().profile;
  client->set_prefixes(
      MethodPrefixes{.default_prefix = profile.primary_method_prefix, .further = profile.extra_method_prefixes});
  // A failed call does not end the probe: the verifier may have seen a certificate even though
  // hub.info was refused, and the fingerprint is what decides. The answer only supplies a name.
  const auto answer = client->call("hub.info", JsonValue::object());
  const std::optional<std::string> seen = verifier->seen_fingerprint();
  if (!seen) {
    return std::unexpected(CoreError::offline(fmt::format(
        "No Tovira POS branch master answered at {}. Check the address and that both PCs are on the same network.",
        master.address)));
  }
  std::string name = master.address;
  if (answer && answer->is_object()) {
    const JsonValue* given = answer->find("name");
    if (given != nullptr && given->is_string() && !is_blank(given->as_string())) name = given->as_string();
  }
  return DiscoveredHubView{
      .name = std::move(name), .address = master.address, .fingerprint = fingerprint_display(*seen)};
}

bool MdnsMasterFinder::rediscover_branch_master(PosApp& app) {
  const Instant now = app.clock().now();
  {
    // The time is stamped before the look, so a failed one also uses up the gap and a second
    // thread gets false at once. The lock is dropped before the network work, which would
    // otherwise hold that thread up.
    const std::lock_guard lock(mutex_);
    if (last_attempt_ && now - *last_attempt_ < kRediscoveryGap) return false;
    last_attempt_ = now;
  }
  auto moved = follow_moved_master(app, browser_.get(), now);
  if (!moved) {
    log_info(fmt::format("branch master not found at another address: {}", moved.error().message));
    return false;
  }
  return *moved;
}

}  // namespace pos
