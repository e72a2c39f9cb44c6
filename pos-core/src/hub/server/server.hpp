#pragma once

// The branch hub's HTTPS listener: local peers only, at most 128 connections,
// TLS with the hub's certificate, then HTTP/1.1 handed to the router. Every
// read and write must keep moving or the connection ends, and the calls that
// wait on the back office run on a bounded pool of their own. The listener
// runs on a runtime of its own; dropping its handle stops it and every
// connection at once.

#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/asio/ip/address.hpp>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/hub/server/router.hpp"
#include "pos-core/src/hub/server/tls.hpp"

namespace pos {

// An address of the shop's own network, the only peers the hub serves.
bool is_lan_address(const boost::asio::ip::address& address);

// The listener's limits; tests shorten them.
struct HubListenerLimits {
  std::size_t connections = 128;
  std::chrono::milliseconds handshake{10000};
  std::chrono::milliseconds header_read{15000};
  // Longest wait for a byte of a body, or for a write to move on.
  std::chrono::milliseconds idle{15000};
  // A whole body, far more than 8 MiB takes on a shop's network.
  std::chrono::milliseconds body{120000};
  // Calls waiting on the back office at once; one more is refused.
  std::size_t back_office_calls = 40;
};

// The running accept loop and the port it bound.
class HubListenerHandle {
 public:
  struct Runtime;
  HubListenerHandle(std::unique_ptr<Runtime> runtime, std::uint16_t port);
  HubListenerHandle(HubListenerHandle&&) noexcept;
  HubListenerHandle& operator=(HubListenerHandle&&) noexcept;
  // Aborts the listener and every connection.
  ~HubListenerHandle();

  std::uint16_t port() const { return port_; }
  // Stops accepting and cuts every connection, requests in flight included.
  void abort();

 private:
  std::unique_ptr<Runtime> runtime_;
  std::uint16_t port_ = 0;
};

// Binds and listens on (address, port) and starts the accept loop. Validation
// "Port {} is already in use on this PC; choose another port" or "Could not
// open port {}: {}". Does not wait.
Result<HubListenerHandle> bind_hub_listener(std::weak_ptr<PosApp> state, HubTlsConfig tls,
                                            const boost::asio::ip::address& address, std::uint16_t port,
                                            std::shared_ptr<HubRouteServices> services, HubListenerLimits limits = {});

}  // namespace pos
