/*
 * Tells local IP addresses from others by their leading bytes, and builds the address texts under
 * which other devices reach this machine. For a service bound to the unspecified address, the
 * interfaces are read from the system, then filtered, formatted and sorted. No state is kept, so
 * each call reads the interfaces afresh.
 */
#include "pos-core/src/platform/local_address.hpp"

#include <algorithm>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>
#include <ifaddrs.h>

namespace pos {

namespace {

using boost::asio::ip::address_v4;
using boost::asio::ip::address_v6;

bool is_local_v4(const address_v4& address) {
  const auto b = address.to_bytes();
  // The mask keeps the upper four bits, so 172.16 to 172.31 match: 31 & 0xf0 is 16, while 32 &
  // 0xf0 is 32.
  return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) || b[0] == 127 ||
         (b[0] == 169 && b[1] == 254);
}

bool is_local_v6(const address_v6& address) {
  if (address.is_v4_mapped()) return is_local_v4(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address));
  const auto b = address.to_bytes();
  return address.is_loopback() || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

}  // namespace

bool is_local_address(const boost::asio::ip::address& address) {
  return address.is_v4() ? is_local_v4(address.to_v4()) : is_local_v6(address.to_v6());
}

std::optional<address_v4> first_local_ipv4(std::span<const address_v4> addresses) {
  for (const auto& address : addresses) {
    if (is_local_v4(address) && address.to_bytes()[0] != 127) return address;
  }
  return std::nullopt;
}

std::vector<std::array<unsigned char, 4>> system_ipv4_addresses() {
  std::vector<std::array<unsigned char, 4>> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    std::array<unsigned char, 4> bytes{};
    std::memcpy(bytes.data(), &in->sin_addr.s_addr, 4);
    if (bytes[0] == 127 || std::ranges::find(out, bytes) != out.end()) continue;
    out.push_back(bytes);
  }
  ::freeifaddrs(list);
  return out;
}

std::vector<std::string> lan_address_list(std::span<const std::array<unsigned char, 4>> addresses, std::uint16_t port) {
  std::vector<std::string> out;
  for (const auto& b : addresses) {
    const bool kept = b[0] == 10 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168) ||
                      (b[0] == 169 && b[1] == 254);
    if (kept) out.push_back(fmt::format("{}.{}.{}.{}:{}", b[0], b[1], b[2], b[3], port));
  }
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> hub_lan_addresses(const boost::asio::ip::address& bind, std::uint16_t port) {
  // A given address is returned unfiltered, even loopback. IPv6 gets brackets to part its colons
  // from the port's, as in [::1]:8080.
  if (!bind.is_unspecified()) {
    const std::string host = bind.is_v6() ? fmt::format("[{}]", bind.to_string()) : bind.to_string();
    return {fmt::format("{}:{}", host, port)};
  }
  const auto addresses = system_ipv4_addresses();
  return lan_address_list(addresses, port);
}

}  // namespace pos
