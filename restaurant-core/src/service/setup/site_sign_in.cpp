// Signing in to a site at set-up: the user's sign-in trades for a key of this
// till's, the key is proven against the site's sync protocol, the site's POS
// Profiles are listed and the site becomes the till's server. Neither the
// password nor the key is ever logged.

#include "restaurant-core/src/service/setup/site_sign_in.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/erp/device_methods.hpp"
#include "pos-core/src/erp/server_url.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "restaurant-core/src/gateway/kept_directory.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/service/erp_result.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

void ProfileModes::replace(std::map<std::string, pos::RestaurantMode, std::less<>> modes) {
  const std::lock_guard lock(mutex_);
  modes_ = std::move(modes);
}

std::optional<pos::RestaurantMode> ProfileModes::find(std::string_view profile) const {
  const std::lock_guard lock(mutex_);
  const auto found = modes_.find(profile);
  if (found == modes_.end()) return std::nullopt;
  return found->second;
}

namespace {

constexpr std::int64_t kNeededSyncProtocol = 1;
constexpr std::size_t kMaxUserNameCharacters = 140;

RestaurantError invalid(std::string message) { return {ErrorCode::validation, std::move(message)}; }

// Trimmed; at most 140 characters, none of them a control character.
Result<std::string> check_user_name(std::string_view user) {
  const std::string_view trimmed = pos::trim(user);
  if (trimmed.empty()) return std::unexpected(invalid("Username is required"));
  if (!pos::is_plain_text_within(trimmed, kMaxUserNameCharacters)) {
    return std::unexpected(invalid("Username contains invalid characters"));
  }
  return std::string(trimmed);
}

std::string version_text(const pos::Capabilities& capabilities) {
  return fmt::format("frappe {} / erpnext {}", capabilities.frappe_version.value_or("?"),
                     capabilities.erpnext_version.value_or("?"));
}

pos::ErpResult<std::vector<pos::PosProfileRow>> list_pos_profiles(const pos::ErpClient& link) {
  TRY_ASSIGN(const pos::JsonValue answer, link.call("device.list_pos_profiles", pos::JsonValue::object()));
  auto rows = pos::read_pos_profile_rows(answer);
  if (!rows) return std::unexpected(pos::ErpError::decode(std::move(rows).error().message));
  return std::move(*rows);
}

// The device's row, made when missing, when this till may connect to the
// server at all.
pos::Result<pos::DeviceProfile> connectable_device(pos::Connection& db, std::string_view server_url, pos::Instant now) {
  TRY_ASSIGN(pos::DeviceProfile device, pos::ensure_device_profile(db, now));
  if (device.role == pos::DeviceRole::terminal) {
    return std::unexpected(pos::CoreError::validation(
        "This till is paired with a branch master; unpair it before connecting to tovira erp"));
  }
  if (const auto registered = pos::registered_device(device); registered && registered->server_url != server_url) {
    return std::unexpected(pos::CoreError::validation(
        fmt::format("This till is registered to {}. Reset the device before connecting to another server.",
                    registered->server_url)));
  }
  return device;
}

// The server link, the site's zone and the audit row, all or nothing.
pos::Result<void> record_device_connected(pos::Connection& db, std::string_view server_url,
                                          const pos::Capabilities& capabilities, std::string_view version,
                                          pos::Instant now) {
  pos::Transaction transaction(db, pos::TransactionKind::immediate);
  TRY(pos::save_server_link(db, server_url, capabilities.user, version, capabilities.features.fawtara,
                            capabilities.features.verify_page, now));
  TRY(pos::refresh_site_timezone(db, capabilities.site_timezone, now));
  pos::JsonValue detail = pos::JsonValue::object();
  detail.set("user", capabilities.user);
  TRY(pos::insert_audit_event(db, "device_connected", "Device", server_url, detail, capabilities.user, now));
  transaction.commit();
  return {};
}

}  // namespace

Result<SiteSignIn> RestaurantService::find_site(const SignInGatewayClient* gateway, const KeptSiteDirectory& directory,
                                                std::string_view user, std::string_view password) const {
  TRY_ASSIGN(const FoundSite found, find_user_site(gateway, directory, user, password));
  return sign_in_to_site(KnownSite{.url = found.url, .name = found.name}, found.user, password);
}

Result<SiteSignIn> RestaurantService::find_site(std::string_view user, std::string_view password) const {
  const StoredSiteDirectory kept(*app_);
  return find_site(links_.gateway ? &*links_.gateway : nullptr, kept, user, password);
}

Result<SiteSignIn> RestaurantService::sign_in_to_site(const KnownSite& site, std::string_view user,
                                                      std::string_view password) const {
  pos::log_info(fmt::format("setup: signing in at {}", site.name));
  // Messages about this address name the site from here on, failures included.
  remember_site_name(known_sites_, site.url, site.name);
  TRY(from_core(seams_.session->require_unlocked(true)));

  auto normal = pos::validate_server_url(site.url);
  if (!normal) return std::unexpected(invalid(std::move(normal).error()));
  const std::string server_url = std::move(*normal);
  TRY_ASSIGN(const std::string user_name, check_user_name(user));
  TRY_ASSIGN(const std::string typed, from_core(pos::check_password_field(password)));
  const pos::Instant now = clock_->now();

  TRY_ASSIGN(const pos::DeviceProfile device,
             from_core(app_->db_task([&](pos::Connection& db) { return connectable_device(db, server_url, now); })));

  const pos::CoreConfig& config = app_->config();
  TRY_ASSIGN(const pos::ErpClient anonymous, from_erp(config.connector->connect_anonymous(server_url)));
  const std::optional<std::string>& device_type = config.profile.product_device_type;
  auto login = pos::login(anonymous, user_name, typed, device.device_id,
                          device_type ? std::optional<std::string_view>(*device_type) : std::nullopt);
  if (!login) return std::unexpected(RestaurantError::from_core(pos::login_error_message(login.error())));
  TRY_ASSIGN(const std::string key, from_core(pos::check_required_text(login->api_key, "API key")));
  TRY_ASSIGN(const std::string secret, from_core(pos::check_required_text(login->api_secret, "API secret")));
  TRY_ASSIGN(pos::ErpClient link, from_erp(config.connector->connect(server_url, key, secret)));

  TRY_ASSIGN(const pos::Capabilities capabilities, from_erp(pos::get_sync_capabilities(link)));
  if (capabilities.protocol_version < kNeededSyncProtocol) {
    return std::unexpected(
        RestaurantError(ErrorCode::server, fmt::format("Server speaks sync protocol {}, this till needs {}",
                                                       capabilities.protocol_version, kNeededSyncProtocol)));
  }
  TRY_ASSIGN(const std::vector<pos::PosProfileRow> rows, from_erp(list_pos_profiles(link)));

  // The new entry is stored before the old one goes, so a failed store leaves
  // the till with the credential it had.
  const std::optional<std::string>& old_url = device.server_url;
  TRY(from_core(app_->background_task([&]() -> pos::Result<void> {
    TRY(config.secret_store->set_secret(server_url, fmt::format("{}:{}", key, secret)));
    if (old_url && *old_url != server_url) TRY(config.secret_store->delete_secret(*old_url));
    return {};
  })));
  app_->keep_pin_key(*login);

  const std::string version = version_text(capabilities);
  TRY(from_core(app_->db_task(
      [&](pos::Connection& db) { return record_device_connected(db, server_url, capabilities, version, now); })));
  app_->set_erp_link(std::move(link));
  app_->set_server_online(true);

  std::map<std::string, pos::RestaurantMode, std::less<>> modes;
  std::vector<PosProfileChoice> profiles;
  profiles.reserve(rows.size());
  for (const pos::PosProfileRow& row : rows) {
    const pos::RestaurantMode mode = pos::restaurant_mode(row);
    modes.insert_or_assign(row.name, mode);
    profiles.push_back({.name = row.name,
                        .company = row.company,
                        .currency = row.currency,
                        .restaurant_mode = mode != pos::RestaurantMode::off,
                        .restaurant_mode_known = mode != pos::RestaurantMode::undecided});
  }
  profile_modes_.replace(std::move(modes));

  TRY(job_result(app_->db_task([&](pos::Connection& db) { return keep_setup_site(db, site); })));

  return SiteSignIn{.user = capabilities.user,
                    .server_version = version,
                    .site_name = site.name,
                    .profiles = std::move(profiles),
                    .fawtara = capabilities.features.fawtara};
}

}  // namespace restaurant
