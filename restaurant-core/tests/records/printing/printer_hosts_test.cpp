#include "restaurant-core/src/records/printing/printer_hosts.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

// Expected keys computed independently (python3, 64-bit FNV-1a over UTF-8).
TEST(PrinterKey, IsTheFnv1aHashOfTheNameAsGiven) {
  struct Case {
    const char* name;
    const char* key;
  };
  const Case cases[] = {
      {"", "pcbf29ce484222325"},      {"Kitchen", "p149c3aeba7e0d6ef"},     {"kitchen", "p857ba31dc6b8878f"},
      {" Bar ", "p1b422963d832e460"}, {"Caf\u00e9 1", "p8b69aa4cfde4754e"},
  };
  for (const Case& c : cases) EXPECT_EQ(printer_key_for_name(c.name), c.key) << '"' << c.name << '"';
}

// Expected texts from python3's ipaddress (str(IPv6Address(...))); texts it
// refuses, and those outside hex digits and colons, stay as written (trimmed).
TEST(NormalizeHost, WritesPlainIpv6LiteralsCanonicallyAndKeepsEverythingElse) {
  struct Case {
    const char* text;
    const char* host;
  };
  const Case cases[] = {
      {" FE80:0:0:0:0:0:0:1 ", "fe80::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"0:0:0:0:0:0:0:0", "::"},
      {"::", "::"},
      {"1::", "1::"},
      {"fd12:3456:789a:1::1", "fd12:3456:789a:1::1"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
      {"0:1:0:1:0:1:0:1", "0:1:0:1:0:1:0:1"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
      // IPv4-mapped addresses are not plain IPv6 here.
      {"::ffff:c0a8:1", "::ffff:c0a8:1"},
      {"::ffff:192.168.0.1", "::ffff:192.168.0.1"},
      {"fe80::1%eth0", "fe80::1%eth0"},
      {"[fe80::1]", "[fe80::1]"},
      {"1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8:9"},
      {"1::2::3", "1::2::3"},
      {"12345::1", "12345::1"},
      {"1:2:3:4:5:6:7:8::", "1:2:3:4:5:6:7:8::"},
      {"::0:0:0:0:0:0:0:1", "::0:0:0:0:0:0:0:1"},
      {":1:2:3:4:5:6:7", ":1:2:3:4:5:6:7"},
      {"1:", "1:"},
      {"1:::2", "1:::2"},
      {" 192.168.1.40 ", "192.168.1.40"},
      {" printer.lan", "printer.lan"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_host(c.text), c.host) << '"' << c.text << '"';
}

TEST(DottedIpv4, ReadsOnlyFourShortDecimalPartsWithinRange) {
  EXPECT_EQ(parse_dotted_ipv4("192.168.1.2"), (Ipv4Address{192, 168, 1, 2}));
  EXPECT_EQ(parse_dotted_ipv4("0.0.0.0"), (Ipv4Address{0, 0, 0, 0}));
  for (const char* text : {"192.168.01.2", "192.168.1", "1.2.3.4.5", "256.1.1.1", "1..2.3", "1.2.3.", "1.2.3.+4",
                           " 1.2.3.4", "1234.1.1.1", ""}) {
    EXPECT_EQ(parse_dotted_ipv4(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(PrivateLanIpv4, TakesThePrivateRangesLessTheirNetworkAddresses) {
  struct Case {
    const char* text;
    bool lan;
  };
  const Case cases[] = {
      {"10.0.0.1", true},     {"10.0.0.0", false},    {"172.16.0.1", true},  {"172.16.0.0", false},
      {"172.31.255.1", true}, {"172.32.0.1", false},  {"172.15.0.1", false}, {"192.168.1.40", true},
      {"192.168.0.0", false}, {"192.169.0.1", false}, {"8.8.8.8", false},    {"not an address", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_private_lan_ipv4(parse_dotted_ipv4(c.text)), c.lan) << c.text;
}

}  // namespace
}  // namespace restaurant
