/*
 * Feeds literal addresses to built_in_links and checks both the links that come back and the lines
 * logged on the way. The cases cover three outcomes: a usable address is kept in normalised form,
 * an unusable one gives no link and one warning, and a blank one gives no link silently. Log
 * captures are opened before the call they watch, since the warnings are part of the expected
 * result.
 */
#include "restaurant-pos/src/shell/built_in_links.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/erp/server_url.hpp"
#include "pos-core/tests/support/log_capture.hpp"

namespace tovira {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

BuiltInLinks links_of(std::string_view directory, std::string_view gateway, std::string_view server = "") {
  return built_in_links({.server_directory_url = directory,
                         .sign_in_gateway_url = gateway,
                         .default_server_url = server,
                         .updater_public_key = ""});
}

// The domain is the lowercased host without its first label, unless that would leave a single
// label: a.b.c gives b.c, while b.c and c stay whole. Only one label goes, so
// sign.in.tovira.example gives in.tovira.example.
TEST(BuiltInLinks, TheGatewaysTrustDomain) {
  const struct {
    std::string_view address;
    std::string url, domain;
  } cases[] = {
      {"https://a.b.c/api/device/find-site", "https://a.b.c/api/device/find-site", "b.c"},
      {"https://b.c/api/device/find-site", "https://b.c/api/device/find-site", "b.c"},
      {"https://C/api/device/find-site", "https://c/api/device/find-site", "c"},
      {" https://Sign.In.Tovira.Example/api/device/find-site\n", "https://sign.in.tovira.example/api/device/find-site",
       "in.tovira.example"},
  };
  for (const auto& c : cases) {
    const pos::testing::LogCapture log;
    const auto gateway = links_of("", c.address).sign_in_gateway;
    // Must be an ASSERT, as the next lines dereference the optional.
    ASSERT_TRUE(gateway) << c.address;
    EXPECT_EQ(*gateway, (restaurant::SignInGateway{.url = c.url, .domain = c.domain})) << c.address;
    EXPECT_EQ(gateway->timeout, std::chrono::seconds(25));
    EXPECT_THAT(log.lines(), IsEmpty());
  }
}

TEST(BuiltInLinks, AnUnusableAddressTurnsItsFeatureOffWithAWarning) {
  // Each row leaves one address empty, so the single expected warning also shows that the empty
  // side logs nothing. Warnings quote the address trimmed, as the ftp row shows. Port 99999 is
  // above 65535, and that row takes its text from parse_url itself, so the two wordings cannot
  // drift apart.
  const struct {
    std::string_view directory, gateway;
    std::string warning;
  } cases[] = {
      {"http://files.example/servers.json", "",
       "warning no server directory: http://files.example/servers.json is not an https:// address"},
      {"  ftp://files.example/servers.json ", "",
       "warning no server directory: ftp://files.example/servers.json is not an https:// address"},
      {"https://files.example:99999/servers.json", "",
       "warning no server directory: " + pos::parse_url("https://files.example:99999/servers.json").error()},
      {"", "http://tovira.example/api/device/find-site",
       "warning no sign-in gateway: http://tovira.example/api/device/find-site is not an https:// address on a domain"},
      {"", "https://192.0.2.7/api/device/find-site",
       "warning no sign-in gateway: https://192.0.2.7/api/device/find-site is not an https:// address on a domain"},
      {"", "https://[2001:db8::1]/api/device/find-site",
       "warning no sign-in gateway: https://[2001:db8::1]/api/device/find-site is not an https:// address on a "
       "domain"},
  };
  for (const auto& c : cases) {
    const pos::testing::LogCapture log;
    const BuiltInLinks links = links_of(c.directory, c.gateway);
    EXPECT_EQ(links.server_directory_url, std::nullopt) << c.warning;
    EXPECT_EQ(links.sign_in_gateway, std::nullopt) << c.warning;
    EXPECT_THAT(log.lines(), ElementsAre(c.warning));
  }
}

TEST(BuiltInLinks, EmptyAddressesAreNoneWithoutAWordAndUsableOnesAreKept) {
  {
    const pos::testing::LogCapture log;
    // A lone space or tab counts as empty, just like "".
    const BuiltInLinks none = links_of(" ", "", "\t");
    EXPECT_EQ(none.server_directory_url, std::nullopt);
    EXPECT_EQ(none.sign_in_gateway, std::nullopt);
    EXPECT_EQ(none.default_server_url, std::nullopt);
    EXPECT_THAT(log.lines(), IsEmpty());
  }
  // Outer spaces go and the host is lowercased, while the path is kept.
  const BuiltInLinks links = links_of(" https://Files.Example/tovira/restaurant-config/main/servers.json ", "",
                                      " https://erp.tovira.example ");
  EXPECT_EQ(links.server_directory_url, "https://files.example/tovira/restaurant-config/main/servers.json");
  EXPECT_EQ(links.default_server_url, "https://erp.tovira.example");
}

}  // namespace
}  // namespace tovira
