/*
 * Checks which addresses count as belonging to the shop's own network and how they become the
 * "address:port" strings that are offered to other devices. The classifier is tested on both sides
 * of each range boundary, then two users of such addresses are tested: one picks a single IPv4
 * address, the other builds a filtered, sorted list. Loopback is where they part, since it counts
 * as local but is no use to another device.
 */
#include "pos-core/src/platform/local_address.hpp"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::make_address_v4;

TEST(LocalAddress, ClassifiesTheShopNetwork) {
  const char* local[] = {"10.0.0.1",
                         "10.255.255.255",
                         "172.16.0.1",
                         "172.31.255.254",
                         "192.168.1.20",
                         "127.0.0.1",
                         "127.9.9.9",
                         "169.254.10.10",
                         "::1",
                         "fd12::1",
                         "fc00::1",
                         "fe80::1",
                         "febf::1",
                         "::ffff:192.168.1.20",
                         "::ffff:10.1.2.3"};
  const char* not_local[] = {"172.15.255.255",  "172.32.0.0",  "169.253.0.1",    "8.8.8.8",        "0.0.0.0",
                             "255.255.255.255", "224.0.0.251", "100.64.0.1",     "192.169.0.1",    "::",
                             "fec0::1",         "ff02::fb",    "::ffff:8.8.8.8", "::192.168.1.20", "2001:db8::1"};
  for (const char* text : local) EXPECT_TRUE(is_local_address(make_address(text))) << text;
  for (const char* text : not_local) EXPECT_FALSE(is_local_address(make_address(text))) << text;
}

TEST(LocalAddress, FirstLocalIpv4SkipsLoopbackAndPublic) {
  const std::vector none = {make_address_v4("127.0.0.1"), make_address_v4("8.8.8.8")};
  EXPECT_FALSE(first_local_ipv4(none));
  const std::vector some = {make_address_v4("127.0.0.1"), make_address_v4("8.8.8.8"), make_address_v4("192.168.1.5"),
                            make_address_v4("10.0.0.9")};
  EXPECT_EQ(first_local_ipv4(some), make_address_v4("192.168.1.5"));
  EXPECT_FALSE(first_local_ipv4({}));
}

TEST(HubLanAddresses, OffersPrivateAndLinkLocalAddressesSortedOnce) {
  const std::vector<std::array<unsigned char, 4>> found = {{192, 168, 1, 20}, {8, 8, 8, 8},    {10, 0, 0, 5},
                                                           {172, 16, 0, 1},   {172, 32, 0, 1}, {169, 254, 3, 4},
                                                           {192, 168, 1, 20}, {172, 31, 9, 9}};
  EXPECT_EQ(lan_address_list(found, 8456),
            (std::vector<std::string>{"10.0.0.5:8456", "169.254.3.4:8456", "172.16.0.1:8456", "172.31.9.9:8456",
                                      "192.168.1.20:8456"}));
  // A server bound to loopback is reachable there only, so that address is the whole answer.
  EXPECT_EQ(hub_lan_addresses(make_address("127.0.0.1"), 9000), (std::vector<std::string>{"127.0.0.1:9000"}));
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  EXPECT_EQ(hub_lan_addresses(make_address("::1"), 9000), (std::vector<std::string>{"[::1]:9000"}));
}

}  // namespace
}  // namespace pos
