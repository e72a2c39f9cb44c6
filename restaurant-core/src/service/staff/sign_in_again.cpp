// Signing in again once the site refused the till's key: the till's own site
// user signs in with a password, and the key the site hands out replaces the
// stored one. Nothing is stored until both the sign-in and the new link
// succeeded; neither the password nor the key is ever logged.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/device_methods.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "restaurant-core/src/service/erp_result.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

RestaurantError not_set_up() { return {ErrorCode::not_configured, "This till is not set up yet"}; }

}  // namespace

Result<HubStatusView> RestaurantService::sign_in_again(std::string_view password) const {
  // Checked first, so a refused password costs neither a database read nor a call to the site.
  TRY_ASSIGN(const std::string typed, from_core(pos::check_password_field(password)));

  TRY_ASSIGN(const std::optional<pos::DeviceProfile> device,
             from_core(app_->db_task([](pos::Connection& db) { return pos::load_device_profile(db); })));
  const auto registered = device ? pos::registered_device(*device) : std::nullopt;
  // Covers a missing profile as well as one without a registration; past this line device holds a
  // value and may be dereferenced.
  if (!registered) return std::unexpected(not_set_up());
  if (device->role == pos::DeviceRole::terminal) {
    return std::unexpected(RestaurantError(
        ErrorCode::validation, "This till signs in through its branch master; unpair it and pair it again"));
  }
  const std::string& server_url = registered->server_url;
  const std::string erp_user = device->erp_user.value_or("");

  const pos::CoreConfig& config = app_->config();
  TRY_ASSIGN(const pos::ErpClient anonymous, from_erp(config.connector->connect_anonymous(server_url)));
  const std::optional<std::string>& device_type = config.profile.product_device_type;
  auto login = pos::login(anonymous, erp_user, typed, device->device_id,
                          device_type ? std::optional<std::string_view>(*device_type) : std::nullopt);
  if (!login) return std::unexpected(RestaurantError::from_core(pos::login_error_message(login.error())));
  // The site's answer decides who signed in, not the name sent. The comparison is exact, so a name
  // differing in letter case is refused too.
  if (login->user != erp_user) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation,
                        fmt::format("This till belongs to {}; sign in as that user or reset the device", erp_user)));
  }
  // Key and secret each pass the required-text check before use, so a sign-in that brought no
  // usable pair ends here with the old secret still stored.
  TRY_ASSIGN(const std::string key, from_core(pos::check_required_text(login->api_key, "API key")));
  TRY_ASSIGN(const std::string secret, from_core(pos::check_required_text(login->api_secret, "API secret")));
  TRY_ASSIGN(pos::ErpClient link, from_erp(config.connector->connect(server_url, key, secret)));

  // Both parts are stored as one text under the server's address: key "k1" and secret "s1" become
  // "k1:s1".
  TRY(from_core(app_->background_task(
      [&] { return config.secret_store->set_secret(server_url, fmt::format("{}:{}", key, secret)); })));
  app_->keep_pin_key(*login);

  const pos::Instant now = clock_->now();
  pos::JsonValue detail = pos::JsonValue::object();
  detail.set("user", erp_user);
  TRY(from_core(app_->db_task([&](pos::Connection& db) {
    return pos::insert_audit_event(db, "signed_in_again", "Device", server_url, detail, erp_user, now);
  })));

  // The new link goes in before the auth-required state is cleared, and sync is woken last, so the
  // pass it starts finds both in place. An error in any earlier step returns before this and
  // leaves the running link as it was.
  app_->set_erp_link(std::move(link));
  app_->clear_auth_required();
  seams_.events->wake_sync();
  // Reads the context afresh and also hands its hub state to the status listener.
  return link_status();
}

}  // namespace restaurant
