#include "pos-core/src/platform/local_address.hpp"

namespace pos {

namespace {

using boost::asio::ip::address_v4;
using boost::asio::ip::address_v6;

bool is_local_v4(const address_v4& address) {
  const auto b = address.to_bytes();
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

}  // namespace pos
