// Discovery on a real link: python3-zeroconf announces a branch master from
// one namespace, and a till in the other finds it through the system's
// multicast socket, then finds none once the announcer is gone.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/hub/client/discovery.hpp"
#include "pos-core/src/hub/client/master_finder.hpp"
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/hub/mdns_namespaces.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/folder_bytes.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFingerprint = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

// Run only as the till of the test below, inside the hub's namespace: what
// it found while the master was announced ("first"), and after the test
// killed the announcer ("second").
TEST(HubDiscoveryOnALink, TillBrowsesTwice) {
  const char* inside = std::getenv(kMdnsDirVariable);
  if (inside == nullptr) GTEST_SKIP() << "the till of FindsTheMasterZeroconfAnnouncesAndNoneOnceItIsGone";
  const fs::path folder(inside);
  CoreConfig config = plain_config();
  config.branch_master_finder =
      std::make_shared<MdnsMasterFinder>(std::make_shared<HubBrowser>(config.profile.mdns_service_type));
  auto built = PosApp::build(open_core_database(folder / "till.db", at(8, 0)),
                             StartupEnv{folder, "0.11.2", "linux", std::nullopt}, std::move(config));
  ASSERT_TRUE(built) << built.error().message;
  PosApp& till = **built;
  write_found_hubs(folder / "first", discover_hubs(till));
  ASSERT_TRUE(wait_for([&] { return fs::exists(folder / "gone"); }, std::chrono::seconds(30)));
  write_found_hubs(folder / "second", discover_hubs(till));
}

TEST_F(MdnsNamespaces, FindsTheMasterZeroconfAnnouncesAndNoneOnceItIsGone) {
  const std::string name = "Front Till";
  const bool announced = announce_with_zeroconf({{.type = plain_config().profile.mdns_service_type,
                                                  .name = name + " " + std::string(kFingerprint.substr(0, 6)),
                                                  .server = "hub-test.local.",
                                                  .addresses = {"10.77.0.2"},
                                                  .fp = std::string(kFingerprint),
                                                  .txt_name = name}});
  ASSERT_TRUE(announced) << file_bytes(dir.path() / "peer.out");
  const pid_t till = run_in_hub_namespace("HubDiscoveryOnALink.TillBrowsesTwice");
  const bool first = wait_for([&] { return fs::exists(dir.path() / "first"); }, std::chrono::seconds(60));
  ::kill(announcer, SIGKILL);  // gone without a goodbye
  ::waitpid(announcer, nullptr, 0);
  announcer = -1;
  std::ofstream(dir.path() / "gone") << "gone";
  int status = 0;
  ::waitpid(till, &status, 0);
  const std::string output = file_bytes(dir.path() / "hub.out");
  ASSERT_TRUE(first) << output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;

  const DiscoveredHubView expected{
      .name = name, .address = "10.77.0.2:8456", .fingerprint = fingerprint_display(kFingerprint)};
  EXPECT_EQ(file_bytes(dir.path() / "first"), write_json(expected.to_json()) + "\n");
  EXPECT_EQ(file_bytes(dir.path() / "second"), "");
}

}  // namespace
}  // namespace pos::testing
