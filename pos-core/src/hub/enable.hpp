#pragma once

// Turning this till into the branch master and back: the running service
// (listener, mDNS advert, addresses) kept in the core's slot, enabling it,
// bringing it back up at start, and switching it off. Whatever starts or
// stops the service holds the core's hub lock, so none replaces another's
// service halfway; a service taken out of the slot stops outside its lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/seams/hub_status.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/hub/client/discovery.hpp"
#include "pos-core/src/hub/server/server.hpp"
#include "pos-core/src/hub/services/terminals.hpp"

namespace pos {

// What an enabling asks for; the start-up task takes the stored port.
struct HubOptions {
  std::optional<std::uint16_t> port;  // none: the stored port, else 8456
  boost::asio::ip::address bind;
  bool advertise = true;
};

// The core's settings for the service: its bind address and advert, with
// the given port.
HubOptions configured_hub_options(const PosApp& app, std::optional<std::uint16_t> port);

// The listener over the hub's route services with the writer of its tills'
// stamps, which stores the last of them once the listener has stopped.
struct HubListening {
  HubTerminalStampWriter stamps;
  HubListenerHandle listener;
};

// The running service; dropping it withdraws the advert and stops the
// listener with every connection.
class RunningHub {
 public:
  RunningHub(HubListening listening, std::unique_ptr<HubServiceRegistration> registration)
      : listening_(std::move(listening)), registration_(std::move(registration)) {}
  RunningHub(const RunningHub&) = delete;
  RunningHub& operator=(const RunningHub&) = delete;
  ~RunningHub() { registration_.reset(); }

  std::uint16_t port() const { return listening_.listener.port(); }

 private:
  HubListening listening_;
  std::unique_ptr<HubServiceRegistration> registration_;
};

// The route services the listener serves: the method dispatcher over the
// stored terminal registry (its stamps written behind into `stamps` when
// given), and the extensions' channel.
std::shared_ptr<HubRouteServices> make_hub_route_services(const std::shared_ptr<PosApp>& app,
                                                          std::shared_ptr<HubTerminalStamps> stamps = nullptr);

// A port from 1024 on; 0 (the listener picks one) only on a loopback
// address. Validation "Choose a port between 1024 and 65535" otherwise.
Result<std::uint16_t> check_hub_port(std::uint16_t port, const boost::asio::ip::address& bind);

// Makes this till the branch master, or moves its running service to another
// port: listening, stored, the role hub (the first time: cursors and relay
// log cleared, own sales copied to the branch), advertised, recorded, the
// sync woken. The status after. Blocking.
Result<HubStatus> hub_enable(const std::shared_ptr<PosApp>& app, const HubOptions& options);

// At start, on a branch master with stored settings: the service up again on
// the stored port with the stored certificate, advertised, and the pushed
// events pruned. Anything else does nothing; failures are logged. Blocking.
void hub_start_task(const std::shared_ptr<PosApp>& app);

// At the till's stop: the running service stopped and its advert withdrawn
// with a goodbye, whoever still holds the core; role and settings are kept,
// so the next start brings the service back.
void hub_stop(PosApp& app);

// A branch master without paired terminals back to a till on its own (role
// and audit in one transaction, its settings kept), then its service
// stopped and the hub status refreshed. Blocking.
Result<void> hub_disable(const std::shared_ptr<PosApp>& app, std::optional<std::string> signed_in, Instant now);

}  // namespace pos
