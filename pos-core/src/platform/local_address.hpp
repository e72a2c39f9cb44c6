#pragma once

// Addresses of the shop's own network: telling them from the others, and
// picking this machine's.

#include <optional>
#include <span>

#include <boost/asio/ip/address.hpp>

namespace pos {

// An address of the shop's own network: private, loopback, link-local or
// unique-local, IPv4-mapped IPv6 judged by its IPv4 address.
bool is_local_address(const boost::asio::ip::address& address);

// The first local, non-loopback address of `addresses`, in their order.
std::optional<boost::asio::ip::address_v4> first_local_ipv4(std::span<const boost::asio::ip::address_v4> addresses);

}  // namespace pos
