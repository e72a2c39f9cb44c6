#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/qr/qr_store.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

Result<std::optional<QrSettings>> RestaurantService::load_qr_settings() const {
  return job_result(app_->db_task([](pos::Connection& db) { return read_qr_settings(db); }));
}

Result<QrSettings> RestaurantService::require_qr_ordering() const {
  TRY_ASSIGN(std::optional<QrSettings> settings, load_qr_settings());
  if (!settings || !settings->accepting) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "QR ordering is not available on this outlet"));
  }
  return std::move(*settings);
}

Result<QrStoredRequest> RestaurantService::load_stored_qr_request(std::string_view name) const {
  return job_result(app_->db_task([name](pos::Connection& db) { return read_stored_qr_request(db, name); }));
}

Result<QrRequestView> RestaurantService::qr_request_view(std::string_view name) const {
  TRY_ASSIGN(const std::optional<QrSettings> settings, load_qr_settings());
  TRY_ASSIGN(const QrStoredRequest stored, load_stored_qr_request(name));
  return build_qr_request_view(stored, clock_->now(),
                               qr_expire_minutes(settings ? settings->expire_minutes : std::nullopt));
}

Result<std::vector<QrRequestView>> RestaurantService::stored_qr_list() const {
  TRY_ASSIGN(const std::optional<QrSettings> settings, load_qr_settings());
  if (!settings || !settings->accepting) return std::vector<QrRequestView>{};
  const std::int64_t expire_minutes = qr_expire_minutes(settings->expire_minutes);
  const pos::Instant now = clock_->now();
  return job_result(
      app_->db_task([&](pos::Connection& db) { return list_stored_qr_requests(db, expire_minutes, now); }));
}

Result<std::vector<QrRequestView>> RestaurantService::qr_list() const {
  TRY(acting_user_after_idle_check());
  if (device_role() != pos::DeviceRole::terminal) return stored_qr_list();
  // A terminal sees the hub's list or none: its own table is not the outlet's.
  TRY_ASSIGN(const HubReply reply, seams_.hub->call_outlet_hub("qr_list", pos::JsonValue::object()));
  if (reply.hub_away) {
    return std::unexpected(RestaurantError(
        ErrorCode::offline,
        "QR orders are approved on the outlet hub, which cannot be reached now. Try again when it is back"));
  }
  auto views = read_qr_request_views(reply.answer);
  if (!views) return std::unexpected(RestaurantError(ErrorCode::validation, views.error().message));
  return std::move(*views);
}

}  // namespace restaurant
