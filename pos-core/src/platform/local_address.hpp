#pragma once

// Addresses of the shop's own network: telling them from the others, and
// picking this machine's.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace pos {

// An address of the shop's own network: private, loopback, link-local or
// unique-local, IPv4-mapped IPv6 judged by its IPv4 address.
bool is_local_address(const boost::asio::ip::address& address);

// The first local, non-loopback address of `addresses`, in their order.
std::optional<boost::asio::ip::address_v4> first_local_ipv4(std::span<const boost::asio::ip::address_v4> addresses);

// The IPv4 addresses of this machine's interfaces but loopback, each once;
// empty when the interfaces cannot be read.
std::vector<std::array<unsigned char, 4>> system_ipv4_addresses();

// "{address}:{port}" of each private (10/8, 172.16/12, 192.168/16) or
// link-local (169.254/16) address, sorted by bytes, each once.
std::vector<std::string> lan_address_list(std::span<const std::array<unsigned char, 4>> addresses, std::uint16_t port);

// Where other devices reach a service listening on `bind`: "{bind}:{port}"
// for a given address; for the unspecified one, the LAN addresses of this
// machine's interfaces.
std::vector<std::string> hub_lan_addresses(const boost::asio::ip::address& bind, std::uint16_t port);

}  // namespace pos
