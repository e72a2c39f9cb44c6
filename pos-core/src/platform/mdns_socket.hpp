#pragma once

// The multicast DNS link of this machine: packets to and from the group
// 224.0.0.251 port 5353, shared with any system responder, and this machine's
// IPv4 interface addresses. An in-memory bus stands in for tests.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "pos-core/src/base/error.hpp"

namespace pos {

using Ipv4Bytes = std::array<unsigned char, 4>;

class MdnsTransport {
 public:
  virtual ~MdnsTransport() = default;
  // To the group; a failure is the system's text.
  virtual Result<void> send(std::span<const unsigned char> packet) = 0;
  // The next packet that arrives within `wait`; none when none does.
  virtual std::optional<std::vector<unsigned char>> receive(std::chrono::milliseconds wait) = 0;
  // This machine's IPv4 interface addresses, loopback left out.
  virtual std::vector<Ipv4Bytes> interface_addresses() = 0;
};

// A UDP socket bound to port 5353 beside other responders (SO_REUSEPORT),
// joined to the group on every interface; "mDNS: {}" when it cannot open.
Result<std::unique_ptr<MdnsTransport>> open_mdns_socket();

// Transports that hear each other's packets, as hosts on one link do.
class MemoryMdnsBus : public std::enable_shared_from_this<MemoryMdnsBus> {
 public:
  // A host with these interface addresses, which may be changed later.
  std::unique_ptr<MdnsTransport> join(std::vector<Ipv4Bytes> addresses);

  struct Host {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::vector<unsigned char>> inbox;
    std::vector<Ipv4Bytes> addresses;
  };
  void deliver(const Host* from, std::span<const unsigned char> packet);
  void leave(const Host* host);
  // Every packet sent on the bus so far, in order.
  std::vector<std::vector<unsigned char>> sent() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Host>> hosts_;
  std::vector<std::vector<unsigned char>> sent_;
};

}  // namespace pos
