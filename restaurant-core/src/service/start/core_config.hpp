#pragma once

// The restaurant's core configuration: the restaurant identity and
// registrations, with the services and settings the start-up hands over, and
// the rules the core asks the restaurant about paired devices and refused
// returns.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/runtime/config.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/records/device/payment_terminal_settings.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/gateway/master_pull.hpp"
#include "restaurant-core/src/service/settle/settle_hooks.hpp"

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
  // What the master pull handlers share (the outlet's enabled kitchen
  // stations, the item pictures folder); the master entities are pulled only
  // when it is given.
  std::shared_ptr<RestaurantPullContext> master_pull;
};

// Which kinds of device may pair with an outlet hub and what a confirmed
// device of each kind may do there. Stateless; safe from any thread.
class TerminalAccess final : public pos::AppProfile {
 public:
  // "restaurant_pos", "waiter", "kds".
  std::span<const std::string_view> device_types() const override;
  // Beyond the set-up methods every paired device may call.
  bool may_call(std::string_view device_type, std::string_view method) const override;
  bool may_send(std::string_view device_type, std::string_view aggregate_type,
                std::string_view operation) const override;
  // Refuses a phone or tablet confirmed as a till.
  std::optional<std::string> confirm_refusal(std::string_view device_type, std::optional<std::string_view> claimed_type,
                                             std::optional<std::string_view> platform) const override;
};

// Whether a refused return is settled all the same: a House Account return
// whose bill was already cancelled elsewhere. Stateless; safe from any thread.
class RefusedReturnRule final : public pos::ReturnRules {
 public:
  bool settles(const pos::RefusedReturn& refusal) const override;
};

// The restaurant application's identity: its method prefixes, identifiers,
// database file, service type and update methods.
pos::ApplicationProfile restaurant_profile();

pos::CoreConfig restaurant_core_config(const AppConfig& config);

// The restaurant's outbox document kinds, in registration order; the order's
// handler shares the restaurant state, the outlet edits take the hub's time
// from the clock.
std::vector<std::shared_ptr<const pos::OutboxPushHandler>> restaurant_document_kinds(
    std::shared_ptr<RestaurantSharedState> shared,
    std::shared_ptr<const pos::Clock> clock = std::make_shared<pos::SystemClock>());

}  // namespace restaurant
