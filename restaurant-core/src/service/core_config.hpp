#pragma once

// The restaurant's core configuration: the restaurant identity and
// registrations, with the services and settings the start-up hands over.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/app/config.hpp"
#include "pos-core/src/records/payment_terminal_settings.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/service/settle_hooks.hpp"

namespace restaurant {

// What the start-up gives the open besides the data folder.
struct AppConfig {
  // The platform services of this run (a secret store is required; the
  // system clock serves when none is given). The restaurant's identity and
  // registrations replace its profile and extensions.
  pos::CoreConfig services;
  std::string app_version;
  std::string platform;
  std::optional<std::string> default_server_url;
  // The kitchen display pages, served under "/kds/" when present.
  std::optional<std::filesystem::path> kds_folder;
  pos::PaymentTerminalHosts payment_terminal_hosts;
  // What the restaurant's pull handlers report into; the restaurant service
  // holds the same state.
  std::shared_ptr<RestaurantSharedState> shared = std::make_shared<RestaurantSharedState>();
  // The settle flow fills the settle hook's pending settlement; the relay
  // hook keeps the shared charge-problem count and changed orders.
  std::shared_ptr<SettleHook> settle_hook = std::make_shared<SettleHook>();
};

pos::CoreConfig restaurant_core_config(const AppConfig& config);

// The restaurant's outbox document kinds, in registration order.
std::vector<std::shared_ptr<const pos::OutboxPushHandler>> restaurant_document_kinds();

}  // namespace restaurant
