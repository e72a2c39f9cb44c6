/*
 * Builds the one configuration the core is opened with, from the services and settings of the
 * start-up. Fixed restaurant values (profile, document kinds, device types, expense table) are
 * joined with objects that hold state: the pull handler and the relay hook get the same shared
 * state, and the settle hook is the very object in AppConfig. A caller must therefore keep using
 * that AppConfig's pointers, since a fresh state object would not see what these handlers report.
 */
#include "restaurant-core/src/service/core_config.hpp"

#include <array>
#include <chrono>
#include <span>
#include <string_view>

#include "restaurant-core/src/engine/pulled_orders.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/migrations.hpp"

namespace restaurant {

namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, 6> kOrderOperations = {"create", "update", "fire", "void", "transfer", "close"};
constexpr std::array<std::string_view, 1> kUpsert = {"upsert"};
constexpr std::array<std::string_view, 3> kQrRequestOperations = {"approve", "reject", "done"};
constexpr std::array<std::string_view, 1> kSubmit = {"submit"};

// Static storage matters here: device_types returns a span over this array, which must outlive
// each caller's use of it.
constexpr std::array<std::string_view, 3> kDeviceTypes = {"restaurant_pos", "waiter", "kds"};

class RestaurantTerminalAccess final : public pos::AppProfile {
 public:
  std::span<const std::string_view> device_types() const override { return kDeviceTypes; }
};

class RestaurantExpenseHost final : public pos::ExpenseHost {
 public:
  std::string_view expense_table() const override { return "rest_expense"; }
};

pos::ApplicationProfile restaurant_profile() {
  return {
      .primary_method_prefix = "tovira_pos_api.api.",
      .extra_method_prefixes = {std::string(kRestaurantMethodPrefix)},
      .app_identifier = "com.tovira.restaurant",
      .database_file_name = "tovira-restaurant.db",
      .mdns_service_type = "_tovira-restaurant._tcp.local.",
      .update_check_method = "tovira_restaurant.api.update.check",
      .update_download_method = "tovira_restaurant.api.update.download",
      .product_device_type = "restaurant_pos",
  };
}

}  // namespace

std::vector<std::shared_ptr<const pos::OutboxPushHandler>> restaurant_document_kinds() {
  return {
      std::make_shared<pos::NamedDocumentKind>("Tovira Order", kOrderOperations, "rest_order"),
      std::make_shared<pos::NamedDocumentKind>("Tovira Table", kUpsert),
      std::make_shared<pos::NamedDocumentKind>("Tovira Menu Item", kUpsert),
      std::make_shared<pos::NamedDocumentKind>("Tovira Service Provider", kUpsert),
      std::make_shared<pos::NamedDocumentKind>("Tovira QR Request", kQrRequestOperations),
      std::make_shared<pos::NamedDocumentKind>("Tovira Day Open", kSubmit),
  };
}

pos::CoreConfig restaurant_core_config(const AppConfig& config) {
  pos::Extensions extensions;
  extensions.pull_entities = {std::make_shared<PulledOrdersHandler>(config.shared)};
  extensions.document_kinds = restaurant_document_kinds();
  extensions.expense_host = std::make_shared<RestaurantExpenseHost>();
  extensions.module_migrations = {restaurant_module()};
  extensions.hub_extensions = {std::make_shared<RestaurantHubExtension>()};
  // The pointer is passed on, not a new hook, so a pending settlement filled in through
  // config.settle_hook is seen by the core's extender.
  extensions.invoice_extenders = {config.settle_hook};
  extensions.invoice_relays = {std::make_shared<SettleRelayHook>(config.shared)};
  extensions.terminal_access = std::make_shared<RestaurantTerminalAccess>();
  // 900 seconds is a window of 15 minutes, with 20 wrong PINs as its limit.
  extensions.device_pin_cap = pos::DevicePinCap{.window = 900s, .max_wrong_pins = 20};
  extensions.branch_duration = 60s;
  if (config.kds_folder) extensions.static_paths.push_back({"/kds/", *config.kds_folder});

  // A copy, as config is const. The profile and extensions are then replaced whole, so whatever
  // the caller put in those two members of services is dropped.
  pos::CoreConfig core = config.services;
  core.profile = restaurant_profile();
  core.extensions = std::move(extensions);
  // A clock given by the caller is kept, which lets a run supply its own time.
  if (!core.clock) core.clock = std::make_shared<pos::SystemClock>();
  core.payment_terminal = pos::payment_terminal_settings(config.payment_terminal_hosts);
  return core;
}

}  // namespace restaurant
