#pragma once

// An outlet hub and its terminals in one process: the hub's HTTPS listener
// on 127.0.0.1 with a throwaway certificate, its methods dispatched as a
// running hub's are and its order changes published into its push journal;
// each terminal on a data folder of its own, linked to the listener with the
// certificate pinned, its service reaching the hub through the live seam.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>

#include "pos-core/src/app/upstream.hpp"
#include "pos-core/src/hub/enable.hpp"
#include "pos-core/src/hub/server/server.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/src/service/live/outlet_hub_link.hpp"
#include "restaurant-core/src/service/orders/order_announcements.hpp"
#include "restaurant-core/tests/support/outlet_hub_server.hpp"
#include "restaurant-core/tests/support/run_at_once.hpp"

namespace restaurant::testing {

struct LinkedTerminal {
  LinkedTerminal(pos::Instant now, std::shared_ptr<pos::SessionSeam> session)
      : disk(now, nullptr, std::move(session)) {}

  Result<std::vector<OrderRecord>> submit(std::string_view operation, std::string_view payload) const {
    return service->submit_order_event({std::string(operation), pos::testing::json(payload), {}, false}, std::nullopt);
  }

  ServiceOnDisk disk;
  std::shared_ptr<LiveOutletHub> live = std::make_shared<LiveOutletHub>();
  std::shared_ptr<const RestaurantService> service;
  std::optional<pos::ErpClient> hub_link;
};

class HubWithTerminals {
 public:
  explicit HubWithTerminals(pos::Instant now) : now_(now), outlet(now, false) {
    hub_live->attach_core(outlet.hub.shared_app());
    ServiceSeams seams = outlet.hub.stand_ins.seams();
    seams.hub = hub_live;
    seams.publisher = std::make_shared<HubOrderChangePublisher>(hub_live, std::make_shared<RunAtOnce>(), hub_live);
    seams.printers = system_printers(outlet.hub.shared_app());
    hub_service = std::make_shared<const RestaurantService>(
        outlet.hub.shared_app(),
        std::shared_ptr<RestaurantSharedState>(std::shared_ptr<void>(), &outlet.hub.service().shared()),
        std::move(seams));
    hub_live->attach_service(hub_service);
    attach_outlet_hub(hub_service);
    certificate = pos::generate_hub_certificate("Hub till").value();
    fingerprint = certificate.fingerprint;
    auto tls = pos::hub_tls_server_config(certificate.cert_pem, certificate.key_pem).value();
    listener.emplace(pos::bind_hub_listener(outlet.hub.shared_app(), std::move(tls),
                                            boost::asio::ip::make_address("127.0.0.1"), 0,
                                            pos::make_hub_route_services(outlet.hub.shared_app()))
                         .value());
  }

  std::string url() const { return fmt::format("https://127.0.0.1:{}", listener->port()); }

  // A link as `terminal_id` to `url` with the hub's certificate pinned.
  pos::ErpClient link_to(const std::string& at, std::string_view terminal_id, const LinkedTerminal& terminal) const {
    return pos::connect_branch_master(
               at, fingerprint, pos::ApiCredential{std::string(terminal_id), fmt::format("secret-{}", terminal_id)},
               terminal.service->app().config().profile,
               pos::ErpHttpOptions{.total_timeout = std::chrono::seconds(20),
                                   .connect_timeout = std::chrono::seconds(2)})
        .value()
        .link;
  }

  // A terminal paired as `terminal_id`, confirmed as `type`, with an outlet
  // in restaurant mode; `events` (when given) hears its interface events, and
  // `session` (when given) is its cashier's session.
  std::unique_ptr<LinkedTerminal> add_terminal(std::string_view terminal_id, std::string_view name,
                                               std::string type = "restaurant_pos",
                                               std::shared_ptr<ServiceEvents> events = nullptr,
                                               std::shared_ptr<pos::SessionSeam> session = nullptr) {
    auto terminal = std::make_unique<LinkedTerminal>(now_, std::move(session));
    terminal->disk.set_up_outlet(name, "terminal");
    // Its short code is the one the hub's registry holds for it.
    terminal->disk.on_database([&](pos::Connection& db) {
      cache_outlet_profile(db, outlet_profile_json("Main Street POS", 2, R"("restaurant":{"enabled":true})"));
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', device_short = ?1, "
          "offline_prefix = ?1 || '-' WHERE id = 1",
          fmt::format("S{}", terminal_id));
    });
    outlet.pair_device(terminal_id, terminal->disk.device_id(), name, std::move(type));
    terminal->live->attach_core(terminal->disk.shared_app());
    ServiceSeams seams = terminal->disk.stand_ins.seams();
    seams.hub = terminal->live;
    if (events) seams.events = std::move(events);
    terminal->service = std::make_shared<const RestaurantService>(
        terminal->disk.shared_app(),
        std::shared_ptr<RestaurantSharedState>(std::shared_ptr<void>(), &terminal->disk.service().shared()),
        std::move(seams));
    terminal->live->attach_service(terminal->service);
    terminal->hub_link = link_to(url(), terminal_id, *terminal);
    terminal->disk.app().set_erp_link(terminal->hub_link);
    return terminal;
  }

  std::int64_t hub_count(const std::string& sql) {
    std::int64_t n = 0;
    outlet.hub.on_database([&](pos::Connection& db) { n = std::get<0>(db.query<std::int64_t>(sql).at(0)); });
    return n;
  }

 private:
  pos::Instant now_;

 public:
  OutletHubServer outlet;
  std::shared_ptr<LiveOutletHub> hub_live = std::make_shared<LiveOutletHub>();
  std::shared_ptr<const RestaurantService> hub_service;
  pos::GeneratedHubCertificate certificate;
  std::string fingerprint;
  std::optional<pos::HubListenerHandle> listener;
};

}  // namespace restaurant::testing
