/*
 * Moves the till onto a POS Profile in three stages: refuse locally, ask the server, then store.
 * The refusals use the lock state, the saved device row, the open shift and the outbox, so a till
 * that may not switch never reaches the server. The server's answer and the profile bootstrap are
 * checked before store_registration writes them in one transaction. The cashier recheck and the
 * sync wake-up come after that commit because they depend on the new rows.
 */
#include "restaurant-core/src/service/setup/till_registration.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/device_methods.hpp"
#include "pos-core/src/payment_terminal/tokens.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/master_data.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sales/shift.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/src/repo/sync/sync_cursor.hpp"
#include "restaurant-core/src/service/erp_result.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/setup/setup_status.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kConnectFirst = "Connect this till to the tovira erp server first";
// Counted in bytes, limit included: a prefix of 24 characters passes and one of 25 is refused.
constexpr std::size_t kMaxOfflinePrefixBytes = 24;

RestaurantError restaurant_mode_off(std::string_view pos_profile) {
  return {ErrorCode::validation,
          fmt::format("Restaurant Mode is off for POS Profile {}; tick it in ERPNext or choose another outlet",
                      pos_profile)};
}

// Plain ASCII ranges keep the answer independent of the locale and also work for bytes above 127,
// which may be negative as char and must not be handed to std::isalnum.
bool offline_prefix_char(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
}

}  // namespace

pos::Result<void> check_register_result(const pos::RegisterResult& result, std::string_view device_id) {
  // The id is compared first, because a registration made out to another device must not be stored
  // here, however well formed the rest is.
  if (result.device_id != device_id)
    return std::unexpected(pos::CoreError::server("Server registered a different device id"));
  const std::string_view prefix = result.offline_prefix;
  // The empty test is needed beside all_of, which is true for an empty range. "T1-" passes; "T 1"
  // fails on the space.
  if (prefix.empty() || prefix.size() > kMaxOfflinePrefixBytes || !std::ranges::all_of(prefix, offline_prefix_char) ||
      pos::trim(result.device_short).empty()) {
    return std::unexpected(pos::CoreError::server("Server returned an invalid device registration"));
  }
  return {};
}

pos::Result<void> store_registration(pos::Connection& connection, const TillRegistration& registration,
                                     const pos::Bootstrap& bootstrap, pos::Instant now) {
  // Held in an optional so that the transaction can be opened inside the guarded lambda and still
  // live until the end of the function. Each TRY below that returns early destroys it uncommitted,
  // which undoes the deletes as well.
  std::optional<pos::Transaction> transaction;
  TRY(pos::sqlite_guarded([&] { transaction.emplace(connection, pos::TransactionKind::immediate); }));
  if (registration.switching) {
    // The new outlet's master data is then pulled from the start.
    TRY(pos::clear_item_catalog(connection));
    TRY(pos::clear_pricing_rules_and_groups(connection));
    TRY(pos::clear_cashiers(connection));
    // The cursors go together with the rows they describe: one left behind would let the next pull
    // resume after data that was just deleted.
    TRY(pos::clear_sync_cursors(connection));
  }
  const pos::RegisterResult& result = registration.result;
  TRY(pos::save_registration(connection, result.device_short, registration.device_name, result.pos_profile,
                             result.offline_prefix, now));
  TRY(pos::save_profile_cache(connection, bootstrap, bootstrap.document.value(), now));
  pos::JsonValue detail = pos::JsonValue::object();
  detail.set("device_short", result.device_short);
  detail.set("pos_profile", result.pos_profile);
  // A view into registration.actor, so the registration must outlive the audit insert; an absent
  // actor stays absent rather than becoming an empty name.
  const auto actor = registration.actor ? std::optional<std::string_view>(*registration.actor) : std::nullopt;
  TRY(pos::insert_audit_event(connection, "device_registered", "Device", result.device_id, detail, actor, now));
  // Commit comes last, after the audit row, so a registration is never kept without its audit
  // event.
  return pos::sqlite_guarded([&] { transaction->commit(); });
}

Result<SetupStatusView> RestaurantService::register_till(std::string_view pos_profile,
                                                         std::string_view device_name) const {
  // An early refusal from the modes already known. Only a mode known to be off stops here; any
  // other result goes on, and the downloaded profile decides at the end.
  if (profile_modes_.find(pos_profile) == pos::RestaurantMode::off) {
    return std::unexpected(restaurant_mode_off(pos_profile));
  }
  TRY(from_core(seams_.session->require_unlocked(true)));
  // The results of these two checks, not the raw arguments, are what is compared with the saved
  // profile, sent to the server and stored.
  TRY_ASSIGN(const std::string profile, from_core(pos::required_text(pos_profile, 140, "POS Profile")));
  TRY_ASSIGN(const std::string name, from_core(pos::required_text(device_name, 64, "Device name")));

  const std::optional<pos::ErpClient> link = app_->erp_link();
  if (!link) return std::unexpected(RestaurantError(ErrorCode::not_configured, std::string(kConnectFirst)));
  TRY_ASSIGN(const std::optional<pos::DeviceProfile> device,
             from_core(app_->db_task([](pos::Connection& db) { return pos::load_device_profile(db); })));
  if (!device || !device->server_url) {
    return std::unexpected(RestaurantError(ErrorCode::not_configured, std::string(kConnectFirst)));
  }
  if (device->role == pos::DeviceRole::terminal) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, "This till gets its POS Profile from the branch master"));
  }

  // True only for a till already registered on a different profile. Registered on "A", asking for
  // "A" again gives false and keeps the catalogue, while "B" gives true; a first registration
  // gives false, so the checks below and the deletes in store_registration are skipped.
  const bool switching = pos::registered_device(*device) && device->pos_profile != profile;
  if (switching) {
    if (device->role == pos::DeviceRole::hub) {
      return std::unexpected(
          RestaurantError(ErrorCode::validation, "Turn off the branch master before switching POS Profile"));
    }
    // An open shift belongs to the old outlet, so it has to be closed while the till is still
    // registered there.
    TRY_ASSIGN(const std::optional<pos::ShiftRow> shift,
               from_core(app_->db_task([](pos::Connection& db) { return pos::current_open_shift(db); })));
    if (shift) {
      return std::unexpected(RestaurantError(
          ErrorCode::validation, fmt::format("Close shift {} before switching POS Profile", shift->shift_number)));
    }
    // Documents still waiting were made under the old profile. A count of 3 refuses the switch and
    // names the 3; only 0 lets it go on.
    TRY_ASSIGN(const pos::OutboxCounts counts,
               from_core(app_->db_task([](pos::Connection& db) { return pos::outbox_counts(db); })));
    if (counts.to_send > 0) {
      return std::unexpected(RestaurantError(
          ErrorCode::validation,
          fmt::format("{} documents have not synced yet; sync before switching POS Profile", counts.to_send)));
    }
  }

  const pos::CoreConfig& config = app_->config();
  const std::optional<std::string>& device_type = config.profile.product_device_type;
  // From here on the server knows the new registration. If a later step fails before the store
  // below commits, the local rows keep the old one, and a repeated call sends the same device id
  // again.
  TRY_ASSIGN(const pos::RegisterResult registered,
             from_erp(pos::register_device(
                 *link, {.device_id = device->device_id,
                         .device_name = name,
                         .pos_profile = profile,
                         .app_version = app_->env().app_version,
                         .platform = app_->env().platform,
                         .device_type = device_type ? std::optional<std::string_view>(*device_type) : std::nullopt})));
  // Must stay ahead of the bootstrap request and the writes, since the prefix and short code are
  // stored exactly as the server sent them.
  TRY(from_core(check_register_result(registered, device->device_id)));
  TRY_ASSIGN(pos::Bootstrap bootstrap, from_erp(pos::get_bootstrap(*link, device->device_id)));
  TRY(from_core(pos::check_pos_profile(bootstrap)));
  TRY(from_core(app_->credential_task([&]() -> pos::Result<void> {
    pos::store_terminal_tokens(app_->database(), *config.secret_store, bootstrap);
    return {};
  })));

  const TillRegistration registration{
      .result = registered, .device_name = name, .actor = device->erp_user, .switching = switching};
  // Read once, so that the registration, the profile cache and the audit row carry the same time.
  const pos::Instant now = clock_->now();
  TRY(from_core(
      app_->db_task([&](pos::Connection& db) { return store_registration(db, registration, bootstrap, now); })));

  // The new outlet's cashiers decide whether PINs lock the till now.
  if (auto rechecked = seams_.session->recheck_cashier(); !rechecked) {
    // Logged rather than returned: the registration is already committed, and an error here would
    // report it as failed.
    pos::log_warn(
        fmt::format("could not check the signed-in cashier after registering: {}", rechecked.error().message));
  }
  // The two server calls above have just succeeded, so the till can be marked online without a
  // separate probe.
  app_->set_server_online(true);
  // Only after the commit, so that the woken sync finds the new profile and, after a switch, no
  // old cursors.
  seams_.events->wake_sync();

  // The profile just stored is the one the till now works with: its
  // restaurant mode is read from it, the registration kept either way.
  if (!restaurant_mode_on(bootstrap)) return std::unexpected(restaurant_mode_off(pos_profile));
  return setup_status();
}

}  // namespace restaurant
