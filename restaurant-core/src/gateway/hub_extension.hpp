#pragma once

// The restaurant's requests on the outlet hub: its name and method prefix, and
// the push-event topics each connecting client follows.

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app/seams/hub_extension.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/extension_name.hpp"
#include "restaurant-core/src/gateway/hub_commands.hpp"
#include "restaurant-core/src/gateway/master_pull.hpp"

namespace restaurant {

inline constexpr std::string_view kRestaurantMethodPrefix = "tovira_restaurant.api.";
// The hub's event naming the orders that changed, {"localIds": [...]}.
inline constexpr std::string_view kOrdersChangedEvent = "orders://changed";

// Stores the hub's `kOrdersChangedEvent` for the orders, to the till side and
// the kitchen stations given, inside the caller's job: it commits with the
// change it tells of, and the hub's intake wakes the waiting streams once
// the job committed.
pos::Result<void> store_orders_changed(pos::Connection& db, std::span<const std::string> local_ids,
                                       std::span<const std::string> stations, pos::Instant now);

// A client connecting to the hub's event stream: a paired device, or a
// paired screen with its kind and settings.
struct HubClientDescription {
  std::optional<std::string> device_id;  // set for a paired device
  std::string kind;
  pos::JsonValue settings;
};

class RestaurantHubExtension final : public pos::HubExtension {
 public:
  // The outlet's enabled kitchen stations come from `stations`; null: never
  // pulled.
  explicit RestaurantHubExtension(std::shared_ptr<const RestaurantPullContext> stations)
      : stations_(std::move(stations)) {}

  std::string_view name() const override { return kRestaurantExtensionName; }
  std::string_view method_prefix() const override { return kRestaurantMethodPrefix; }

  // "*" for a paired device; "station:{}" for a kitchen display whose
  // settings name its station; none for any other client.
  std::vector<std::string> event_topics(const HubClientDescription& client) const;

  // Once set, commands run there; until then each is answered "The
  // restaurant is starting".
  void set_bodies(std::shared_ptr<const HubCommandBodies> bodies) const;

  // One command: the restaurant service there, the sender's access, the
  // command's name, then its body (hub_commands.cpp).
  std::expected<pos::JsonValue, pos::HubError> handle_command(pos::HubCtx& ctx, std::string_view command,
                                                              const pos::JsonValue& arguments) const override;
  // `event_topics` of the caller: "*" for a till, a kitchen display's station.
  std::expected<std::vector<std::string>, pos::HubError> allowed_topics(pos::PosApp& app,
                                                                        const pos::HubCaller& caller) const override;

  // Only kitchen displays ("kds") of an enabled kitchen station of the outlet.
  pos::Result<void> check_screen_kind(std::string_view kind, const pos::JsonValue& scope) const override;

 private:
  std::shared_ptr<const RestaurantPullContext> stations_;
  mutable std::mutex bodies_mutex_;
  mutable std::shared_ptr<const HubCommandBodies> bodies_;
};

}  // namespace restaurant
