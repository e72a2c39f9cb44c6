/*
 * Carries multicast DNS packets over a UDP socket or between in-process hosts on a shared bus,
 * behind one interface. The UDP side joins the group per interface address, on opening and again
 * before each send. On the memory side, a sent packet is copied into the inbox of every host but
 * the sender, and receiving waits on the host's own inbox. The bus mutex guards the host list and
 * the log of sent packets; a host's own mutex guards its inbox.
 */
#include "pos-core/src/platform/mdns_socket.hpp"

#include <algorithm>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include "pos-core/src/platform/local_address.hpp"

namespace pos {

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

constexpr unsigned short kMdnsPort = 5353;
const asio::ip::address_v4 kGroup = asio::ip::make_address_v4("224.0.0.251");

class UdpMdnsSocket final : public MdnsTransport {
 public:
  UdpMdnsSocket() : socket_(io_) {}

  Result<void> open() {
    boost::system::error_code error;
    socket_.open(udp::v4(), error);
    // Both reuse options must be set before bind, which would otherwise fail when a system
    // responder already holds the port.
    if (!error) socket_.set_option(udp::socket::reuse_address(true), error);
    if (!error) {
      const int on = 1;
      if (::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
        return std::unexpected(CoreError::database(fmt::format("mDNS: {}", std::strerror(errno))));
      }
    }
    if (!error) socket_.bind(udp::endpoint(asio::ip::address_v4::any(), kMdnsPort), error);
    if (!error) socket_.set_option(asio::ip::multicast::enable_loopback(true), error);
    if (!error) socket_.set_option(asio::ip::multicast::hops(255), error);
    if (error) return std::unexpected(CoreError::database(fmt::format("mDNS: {}", error.message())));
    join_groups();
    return {};
  }

  Result<void> send(std::span<const unsigned char> packet) override {
    join_groups();
    boost::system::error_code error;
    socket_.send_to(asio::buffer(packet.data(), packet.size()), udp::endpoint(kGroup, kMdnsPort), 0, error);
    if (error) return std::unexpected(CoreError::database(fmt::format("mDNS: {}", error.message())));
    return {};
  }

  std::optional<std::vector<unsigned char>> receive(std::chrono::milliseconds wait) override {
    pollfd descriptor{.fd = socket_.native_handle(), .events = POLLIN, .revents = 0};
    // receive_from alone would block without limit, so poll waits first. A negative wait becomes
    // 0, because poll takes a negative timeout as forever.
    if (::poll(&descriptor, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0))) <= 0) return std::nullopt;
    std::vector<unsigned char> packet(9000);
    udp::endpoint from;
    boost::system::error_code error;
    const std::size_t size = socket_.receive_from(asio::buffer(packet), from, 0, error);
    if (error) return std::nullopt;
    packet.resize(size);
    return packet;
  }

  std::vector<Ipv4Bytes> interface_addresses() override { return system_ipv4_addresses(); }

 private:
  // The group on each interface not joined yet, so interfaces that come up
  // later are heard too.
  void join_groups() {
    for (const Ipv4Bytes& bytes : system_ipv4_addresses()) {
      if (std::ranges::find(joined_, bytes) != joined_.end()) continue;
      boost::system::error_code error;
      socket_.set_option(asio::ip::multicast::join_group(kGroup, asio::ip::address_v4(bytes)), error);
      joined_.push_back(bytes);
    }
  }

  // Declared before socket_, which is built on it and must be destroyed first. It is never run, as
  // the socket is used with blocking calls only.
  asio::io_context io_;
  udp::socket socket_;
  std::vector<Ipv4Bytes> joined_;
};

class MemoryTransport final : public MdnsTransport {
 public:
  MemoryTransport(std::shared_ptr<MemoryMdnsBus> bus, std::shared_ptr<MemoryMdnsBus::Host> host)
      : bus_(std::move(bus)), host_(std::move(host)) {}
  // host_ is released only after this body, so the pointer is still valid while leave compares it.
  ~MemoryTransport() override { bus_->leave(host_.get()); }

  Result<void> send(std::span<const unsigned char> packet) override {
    bus_->deliver(host_.get(), packet);
    return {};
  }
  std::optional<std::vector<unsigned char>> receive(std::chrono::milliseconds wait) override {
    std::unique_lock lock(host_->mutex);
    // The predicate is checked before waiting, so a queued packet is returned even with a wait of
    // 0, and a wake-up without a packet goes back to waiting.
    if (!host_->arrived.wait_for(lock, wait, [&] { return !host_->inbox.empty(); })) return std::nullopt;
    auto packet = std::move(host_->inbox.front());
    host_->inbox.pop_front();
    return packet;
  }
  std::vector<Ipv4Bytes> interface_addresses() override {
    std::lock_guard lock(host_->mutex);
    return host_->addresses;
  }

 private:
  std::shared_ptr<MemoryMdnsBus> bus_;
  std::shared_ptr<MemoryMdnsBus::Host> host_;
};

}  // namespace

Result<std::unique_ptr<MdnsTransport>> open_mdns_socket() {
  auto socket = std::make_unique<UdpMdnsSocket>();
  if (auto opened = socket->open(); !opened) return std::unexpected(std::move(opened.error()));
  return std::unique_ptr<MdnsTransport>(std::move(socket));
}

std::unique_ptr<MdnsTransport> MemoryMdnsBus::join(std::vector<Ipv4Bytes> addresses) {
  auto host = std::make_shared<Host>();
  host->addresses = std::move(addresses);
  {
    std::lock_guard lock(mutex_);
    hosts_.push_back(host);
  }
  // shared_from_this throws unless a shared_ptr owns the bus. The transport's share keeps the bus
  // alive until its destructor has left it.
  return std::make_unique<MemoryTransport>(shared_from_this(), std::move(host));
}

void MemoryMdnsBus::deliver(const Host* from, std::span<const unsigned char> packet) {
  // The bus is locked first, then one host at a time. Code that holds a host's mutex must not call
  // the bus, or the two could deadlock.
  std::lock_guard lock(mutex_);
  sent_.emplace_back(packet.begin(), packet.end());
  for (const auto& host : hosts_) {
    if (host.get() == from) continue;
    {
      std::lock_guard inbox(host->mutex);
      host->inbox.emplace_back(packet.begin(), packet.end());
    }
    host->arrived.notify_all();
  }
}

void MemoryMdnsBus::leave(const Host* host) {
  std::lock_guard lock(mutex_);
  std::erase_if(hosts_, [&](const auto& each) { return each.get() == host; });
}

std::vector<std::vector<unsigned char>> MemoryMdnsBus::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace pos
