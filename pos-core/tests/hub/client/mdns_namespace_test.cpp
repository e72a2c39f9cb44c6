// The hub's own mDNS responder as another stack sees it: the responder runs
// in the hub's namespace (this test binary run again), and python3-zeroconf
// watches or announces from the other across a veth pair.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/hub/client/discovery.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/hub/mdns_namespaces.hpp"
#include "pos-core/tests/support/folder_bytes.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kType = "_tovira-restaurant._tcp.local.";
// The hub derives its public names from this value: the first six digits end the service name
// (ABCDEF), and the first twelve, in lower case, form the host name tovira-abcdef012345.
const std::string kPrint = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

// Run only as the hub of the test below, inside its namespace: advertises
// until the test asks it to stop, then says goodbye.
TEST(MdnsInNamespaces, AdvertisesUntilAskedToStop) {
  // The variable is set only for the copy of this binary that is started inside the namespace. In
  // an ordinary run of all tests it is absent and the test skips itself.
  const char* dir = std::getenv(kMdnsDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "the hub of ZeroconfResolvesTheHubAndHearsItsGoodbye";
  const fs::path folder(dir);
  auto registration = register_hub_service(kType, "Front Till 2", 8456, kPrint);
  ASSERT_TRUE(registration) << registration.error().message;
  std::ofstream(folder / "ready") << "ready";
  // The 60 seconds outlast the 30 the watching test allows for resolving, so the hub does not give
  // up first. The limit still ends this process if nobody writes the stop file.
  ASSERT_TRUE(wait_for([&] { return fs::exists(folder / "stop"); }, 60s));
  // Dropping the registration is what sends the goodbye, so it must come after the stop file is
  // seen and before the process ends.
  registration->reset();
}

// Run only as the browsing till of the test below, inside its namespace:
// writes what one browse found.
TEST(MdnsInNamespaces, BrowsesOnce) {
  const char* dir = std::getenv(kMdnsDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "the till of BrowsingListsOnlyTheUsableHubsZeroconfAnnounces";
  // The result crosses the process boundary as a file, which the parent test compares byte for
  // byte.
  write_found_hubs(fs::path(dir) / "found", HubBrowser(kType).browse_hubs(3s));
}

TEST_F(MdnsNamespaces, BrowsingListsOnlyTheUsableHubsZeroconfAnnounces) {
  const std::string a(64, 'A');
  const std::string b(64, 'B');
  const auto service = [&](const std::string& name, const std::string& fp, std::vector<std::string> addresses,
                           const std::string& host) {
    return ZeroconfService{.type = kType,
                           .name = name,
                           .server = host + ".local.",
                           .addresses = std::move(addresses),
                           .fp = fp,
                           .txt_name = name};
  };
  // Two entries are usable. The others each break one rule: a fingerprint of 63 or 65 digits
  // instead of 64, an IPv6 address alone, a public address, a loopback address. Front A is
  // announced last so that the order of the result cannot come from the order of arrival.
  const bool announced = announce_with_zeroconf({
      service("Later B", b, {"192.168.1.30", "10.0.0.5"}, "later-b"),
      service("Short C", std::string(63, 'C'), {"192.168.1.31"}, "short-c"),
      service("Long C", std::string(65, 'C'), {"192.168.1.32"}, "long-c"),
      service("Six D", std::string(64, 'D'), {"fd00::d"}, "six-d"),
      service("Public E", std::string(64, 'E'), {"8.8.8.8"}, "public-e"),
      service("Loop F", std::string(64, 'F'), {"127.0.0.1"}, "loop-f"),
      service("Front A", a, {"192.168.1.20"}, "front-a"),
  });
  pid_t till = -1;
  if (announced) till = run_in_hub_namespace("MdnsInNamespaces.BrowsesOnce");
  int till_status = 0;
  // The check on the pid matters: it stays -1 when nothing was started, and waitpid with -1 would
  // wait for any child. Waiting and stopping both come before the first ASSERT, which would leave
  // the function and skip them.
  if (till > 0) ::waitpid(till, &till_status, 0);
  stop_zeroconf();
  ASSERT_TRUE(announced) << file_bytes(dir.path() / "peer.out");
  ASSERT_TRUE(fs::exists(dir.path() / "found")) << file_bytes(dir.path() / "hub.out");

  const auto listed = [](const std::string& name, const std::string& address, const std::string& fp) {
    return write_json(
               DiscoveredHubView{.name = name, .address = address, .fingerprint = fingerprint_display(fp)}.to_json()) +
           "\n";
  };
  // Front A comes first although it was announced last, and Later B, announced with two addresses,
  // appears once, with 10.0.0.5.
  EXPECT_EQ(file_bytes(dir.path() / "found"),
            listed("Front A", "192.168.1.20:8456", a) + listed("Later B", "10.0.0.5:8456", b));
}

TEST_F(MdnsNamespaces, ZeroconfResolvesTheHubAndHearsItsGoodbye) {
  const pid_t watcher = watch_with_zeroconf(kType, 30, 1);
  const pid_t hub = run_in_hub_namespace("MdnsInNamespaces.AdvertisesUntilAskedToStop");
  // The outcome is kept and asserted later. Failing here would leave the stop file unwritten and
  // both children without a wait.
  const bool resolved = wait_for([&] { return zeroconf_lines().find("\"resolved\"") != std::string::npos; }, 30s);
  std::ofstream(dir.path() / "stop") << "stop";
  int hub_status = 0;
  ::waitpid(hub, &hub_status, 0);
  ::waitpid(watcher, nullptr, 0);
  ASSERT_TRUE(resolved) << zeroconf_lines() << file_bytes(dir.path() / "hub.out");
  // The hub is itself a GoogleTest run, so exit status 0 means that its own assertions held,
  // including the wait for the stop file.
  EXPECT_TRUE(WIFEXITED(hub_status) && WEXITSTATUS(hub_status) == 0) << file_bytes(dir.path() / "hub.out");

  const std::string name = "Front Till 2 ABCDEF." + kType;
  const auto seen = read_zeroconf_seen(zeroconf_lines());
  ASSERT_TRUE(seen) << zeroconf_lines();
  ASSERT_FALSE(seen->resolved.empty()) << zeroconf_lines();
  // The watcher may report the service more than once, and each report has to carry the same data.
  for (const JsonValue& found : seen->resolved) {
    EXPECT_EQ(found.member_or_null("resolved").as_string(), name);
    EXPECT_EQ(write_json(found.member_or_null("addresses")), R"(["10.77.0.1"])");
    EXPECT_EQ(found.member_or_null("port").as_int64(), 8456);
    EXPECT_EQ(found.member_or_null("server").as_string(), "tovira-abcdef012345.local.");
    EXPECT_EQ(write_json(found.member_or_null("txt")),
              fmt::format(R"({{"fp":"{}","name":"Front Till 2","v":"1"}})", kPrint));
  }
  // Comparing the whole list demands exactly one goodbye, under the same name that was resolved.
  EXPECT_EQ(seen->goodbyes, std::vector<std::string>{name}) << zeroconf_lines();
}

}  // namespace
}  // namespace pos::testing
