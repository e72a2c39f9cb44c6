// A terminal's guards towards its outlet hub: what the hub last said about
// this device's confirmation (kept in `rest_meta`), the refusals of work the
// till must not do on its own while the hub is away, and the queue report
// that tells the hub which orders still have changes waiting here.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/repo/branch/order_owner.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/records/reports/report.hpp"
#include "restaurant-core/src/records/setup/device_type.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kHubAccessKey = "hub_access";
constexpr std::string_view kNotConfirmedByHub = "has not confirmed this device";
constexpr std::string_view kDeviceReport = "device_report";
constexpr std::string_view kCreate = "create";

constexpr std::string_view kRemovedFromHub =
    "This device was removed from the outlet hub: it cannot take orders or print kitchen tickets. A manager lets it "
    "back in on the hub till";
constexpr std::string_view kNotConfirmed =
    "A manager has not confirmed this device on the outlet hub: it cannot take orders or print kitchen tickets while "
    "the hub is not reachable. Try again when the hub is back";

bool says_not_confirmed(std::string_view hub_error) { return hub_error.find(kNotConfirmedByHub) != std::string::npos; }

// Confirmed as a device that takes orders, or confirmed without a type.
bool confirmed_for_orders(const std::optional<HubAccess>& access) {
  if (!access || !access->confirmed) return false;
  if (!access->confirmed_type) return true;
  const std::optional<DeviceType> type = parse_device_type(*access->confirmed_type);
  return type && takes_orders(*type);
}

RestaurantError another_devices_order(const std::optional<std::string>& owner_name) {
  if (owner_name) {
    return {ErrorCode::offline,
            fmt::format("This order belongs to {0}. The outlet hub is not reachable: until it is back this device "
                        "works only on the orders it opened. Ask at {0}, or open a new order here",
                        *owner_name)};
  }
  return {ErrorCode::offline,
          "This order was opened on another device. The outlet hub is not reachable: until it is back this device "
          "works only on the orders it opened. Ask at that device, or open a new order here"};
}

// A removed or unconfirmed terminal takes no orders behind the hub's back.
Result<void> check_device_on_hub(const RestaurantService& service) {
  TRY_ASSIGN(const pos::CoreContext context, from_core(service.app().load_context()));
  if (context.hub_status.link && context.hub_status.link->revoked) {
    return std::unexpected(RestaurantError(ErrorCode::permission, kRemovedFromHub));
  }
  TRY_ASSIGN(const std::optional<HubAccess> access, service.hub_access());
  if (!confirmed_for_orders(access)) {
    pos::log_warn("hub down and this device is not known to be confirmed: refused");
    return std::unexpected(RestaurantError(ErrorCode::permission, kNotConfirmed));
  }
  return {};
}

}  // namespace

Result<std::optional<HubAccess>> RestaurantService::hub_access() const {
  TRY_ASSIGN(const std::optional<std::string> stored,
             job_result(app().db_task([](pos::Connection& db) { return rest_meta_get(db, kHubAccessKey); })));
  if (!stored) return std::nullopt;
  // A record that does not read is as good as none.
  auto access = pos::read_json_text(*stored, read_hub_access);
  if (!access) return std::nullopt;
  return std::move(*access);
}

void RestaurantService::store_hub_access(bool confirmed, std::optional<std::string> confirmed_type) const {
  const std::string text = hub_access_to_json(HubAccess{.confirmed = confirmed,
                                                        .confirmed_type = std::move(confirmed_type),
                                                        .checked_at = pos::format_utc_millis(clock().now())});
  const auto stored =
      job_result(app().db_task([&](pos::Connection& db) { return rest_meta_set(db, kHubAccessKey, text); }));
  if (!stored) pos::log_warn(fmt::format("hub confirmation not kept: {}", stored.error().message));
}

void RestaurantService::note_hub_not_confirmed(std::string_view hub_error) const {
  if (!says_not_confirmed(hub_error)) return;
  pos::log_info("the outlet hub says no manager confirmed this device");
  store_hub_access(false, std::nullopt);
}

Result<void> RestaurantService::guard_offline_order_change(std::string_view operation,
                                                           std::span<const std::string> order_local_ids) const {
  if (device_role() == pos::DeviceRole::terminal) TRY(check_device_on_hub(*this));
  if (operation == kCreate) return {};

  const bool branch_directory = app().registry().branch;
  for (const std::string& local_id : order_local_ids) {
    // An order this till lacks ("Order {} not found") is refused as any
    // failed read is: nothing is changed or held for it here.
    auto order = load_order(local_id);
    if (!order) return std::unexpected(std::move(order).error());

    const std::optional<std::string_view> device =
        order->device ? std::optional<std::string_view>(*order->device) : std::nullopt;
    TRY_ASSIGN(
        const pos::OrderOwner owner,
        from_core(app().db_task([&](pos::Connection& db) { return pos::order_owner(db, device, branch_directory); })));
    if (owner.kind == pos::OrderOwner::Kind::this_device) continue;
    pos::log_info("another device's order refused: hub down",
                  {{"order", local_id}, {"op", operation}, {"owner", owner.device_id}});
    return std::unexpected(another_devices_order(owner.name));
  }
  return {};
}

Result<void> RestaurantService::check_bill_allowed_offline(std::string_view order_local_id) const {
  const std::string local_id(order_local_id);
  return guard_offline_order_change("bill", std::span(&local_id, 1));
}

Result<void> RestaurantService::send_queue_report() const {
  if (device_role() != pos::DeviceRole::terminal) return {};
  TRY_ASSIGN(const std::vector<std::string> unsent,
             job_result(app().db_task([](pos::Connection& db) { return outbox::chained_order_keys(db); })));
  pos::JsonValue ids = pos::JsonValue::array();
  for (const std::string& id : unsent) ids.push_back(id);
  pos::JsonValue report = pos::JsonValue::object();
  report.set("unsent", std::move(ids));

  auto answer = outlet_hub().call_hub_extension(kRestaurantExtensionName, kDeviceReport, report);
  if (answer) {
    auto read = read_report_answer(*answer);
    if (!read) return std::unexpected(serialization_error(read.error().text()));
    // Confirmed only when the hub names the type a manager confirmed.
    const bool confirmed = read->confirmed_type.has_value();
    store_hub_access(confirmed, std::move(read->confirmed_type));
    return {};
  }

  const pos::CoreError& failure = answer.error();
  const bool not_confirmed = says_not_confirmed(failure.message);
  // The hub out of reach is the usual state of a till working on its own.
  if (failure.kind == pos::CoreErrorKind::offline && !not_confirmed) return {};
  note_hub_not_confirmed(failure.message);
  if (not_confirmed) return {};
  return std::unexpected(RestaurantError::from_core(failure));
}

}  // namespace restaurant
