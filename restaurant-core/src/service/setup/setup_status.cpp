#include "restaurant-core/src/service/setup/setup_status.hpp"

#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/gateway/item_catalog.hpp"
#include "restaurant-core/src/gateway/kept_directory.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/setup/site_address.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

pos::JsonValue device_value(const SetupDeviceView& device) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("deviceId", device.device_id);
  out.set("deviceShort", device.device_short);
  out.set("deviceName", device.device_name);
  out.set("serverUrl", device.server_url);
  out.set("siteName", pos::json_or_null(device.site_name));
  out.set("user", device.user);
  return out;
}

// People type a site as its bare host; such an address means https.
std::string with_scheme(std::string_view address) {
  const std::string_view trimmed = pos::trim(address);
  if (trimmed.find("://") != std::string_view::npos) return std::string(address);
  return "https://" + std::string(trimmed);
}

// The sites this till knows the names of from what it keeps.
struct KeptSites {
  std::optional<KnownSite> setup_site;
  std::optional<KeptServerDirectory> directory;
};

Result<KeptSites> load_kept_sites(pos::Connection& db) {
  KeptSites kept;
  TRY_ASSIGN(kept.setup_site, kept_setup_site(db));
  TRY_ASSIGN(kept.directory, kept_server_directory(db));
  return kept;
}

// The site's display name: the setup site's when it is the till's server,
// else a known site's, else the name the till was set up under. The server
// address has its scheme already.
std::optional<std::string> resolve_site_name(const KnownSites& sites, const std::optional<KnownSite>& setup_site,
                                             std::string_view server_url,
                                             const std::optional<std::string>& setup_name) {
  if (setup_site) {
    const auto site = normalize_site_url(with_scheme(setup_site->url));
    const auto server = normalize_site_url(server_url);
    if (site.has_value() == server.has_value() && (!site || *site == *server)) return setup_site->name;
  }
  if (auto known = site_name_for(sites, server_url)) return known;
  if (setup_name && !pos::is_blank(*setup_name)) return setup_name;
  return std::nullopt;
}

}  // namespace

std::string SetupStatusView::to_json() const {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("configured", configured);
  out.set("device", device ? device_value(*device) : pos::JsonValue(nullptr));
  out.set("outlet", pos::json_or_null(outlet));
  out.set("session", session.to_value());
  out.set("hub", hub.to_value());
  out.set("appVersion", app_version);
  out.set("defaultServerUrl", pos::json_or_null(default_server_url));
  return pos::write_json(out);
}

HubStatusView build_hub_status_view(const pos::SyncStatus& sync, const pos::HubStatus& link,
                                    const RestaurantSharedState& shared, const KnownSites& sites) {
  HubStatusView view;
  view.role = link.role;
  if (link.role == pos::DeviceRole::terminal) {
    view.hub_reachable = link.link && link.link->online;
    if (link.link) view.hub_address = link.link->address;
    view.revoked = link.link && link.link->revoked;
  } else if (link.service) {
    if (!link.service->addresses.empty()) view.hub_address = link.service->addresses.front();
    view.devices_online = link.service->devices_online;
  }
  view.server_reachable = sync.online;
  view.pending = static_cast<std::int64_t>(sync.pending);
  view.blocked = static_cast<std::int64_t>(sync.blocked);
  view.last_synced_at = sync.last_sync;
  view.auth_required = sync.auth_refused;
  view.stalled = sync.overdue;
  if (sync.last_error) view.sync_error = mask_site_urls(sites, *sync.last_error);
  view.charges = shared.charge_problems.load();
  return view;
}

bool restaurant_mode_on(const pos::Bootstrap& profile) {
  const pos::JsonValue* settings = profile.extension("restaurant");
  if (settings == nullptr || !settings->is_object()) return false;
  const pos::JsonValue* enabled = settings->find("enabled");
  return enabled != nullptr && enabled->is_bool() && enabled->as_bool();
}

LockStateView lock_state_view(const pos::SessionCashier& session,
                              const std::map<std::string, std::vector<std::string>>& roles) {
  LockStateView view;
  view.locked = session.locked;
  if (session.staff) {
    view.staff = restaurant_staff_entry(session.staff->user, session.staff->full_name, session.staff->has_pin, roles);
  }
  return view;
}

Result<SetupStatusView> RestaurantService::setup_status() const {
  auto loaded = app_->load_context();
  if (!loaded) return std::unexpected(RestaurantError::from_core(loaded.error()));
  const pos::CoreContext& context = *loaded;
  store_hub_link_state(context.hub_status);

  TRY_ASSIGN(const auto roles, job_result(app_->db_task([](pos::Connection& db) { return cashier_names(db); })));
  // The session's own events name the signed-in cashier's roles from these.
  if (RestaurantStatusListener* listener = status_listener()) listener->set_staff_roles(roles);

  SetupStatusView view;
  view.configured = context.configured && context.bootstrap && restaurant_mode_on(*context.bootstrap);
  if (const auto& registered = context.registration) {
    TRY_ASSIGN(const KeptSites kept,
               job_result(app_->db_task([](pos::Connection& db) { return load_kept_sites(db); })));
    if (kept.directory) {
      for (const ServerEntry& entry : kept.directory->servers) remember_site_name(known_sites_, entry.url, entry.name);
    }
    const std::optional<KnownSite>& setup_site = kept.setup_site;
    if (setup_site) remember_site_name(known_sites_, with_scheme(setup_site->url), setup_site->name);
    const std::string server = with_scheme(registered->server_url);
    auto site_name = resolve_site_name(known_sites_, setup_site, server, registered->workspace);
    if (site_name) remember_site_name(known_sites_, server, *site_name);
    view.device = SetupDeviceView{.device_id = registered->device_id,
                                  .device_short = registered->device_short,
                                  .device_name = registered->device_name,
                                  .server_url = registered->server_url,
                                  .site_name = std::move(site_name),
                                  .user = registered->erp_user};
  }
  if (view.configured && context.bootstrap) view.outlet = context.bootstrap->profile.name;
  view.session = lock_state_view(context.session, roles);
  view.hub = build_hub_status_view(context.sync_status, context.hub_status, *shared_, known_sites_);
  view.app_version = context.app_version;
  view.default_server_url = context.default_server_url;
  return view;
}

}  // namespace restaurant
