// A paired till and its branch master in two processes: the master is this
// test binary run again, serving until it is killed.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pos-core/src/app/upstream.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/hub/push/extension_channel.hpp"
#include "pos-core/src/hub/services/push_channel.hpp"
#include "pos-core/src/repo/branch/hub_link.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/tests/app/registrations.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"
#include "pos-core/tests/support/log_capture.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kServeDir = "TOVIRA_TEST_HUB_DIR";

// Counts the times the till's online flag turned.
class OnlineFlagChanges final : public StatusListener {
 public:
  void status_changed(const SyncStatus& status) override {
    const std::lock_guard lock(mutex_);
    if (last_ && *last_ != status.online) ++changes_;
    last_ = status.online;
  }
  void session_changed(const SessionCashier&) override {}
  int changes() const {
    const std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<bool> last_;
  int changes_ = 0;
};

// Run only as the master of the test below: writes its address and
// certificate fingerprint, then serves until killed.
TEST(HubInAnotherProcess, ServesUntilKilled) {
  const char* dir = std::getenv(kServeDir);
  if (dir == nullptr) GTEST_SKIP() << "the master of TillAndMasterInTwoProcesses";
  HubServiceFixture master;
  master.dispatcher.push = std::make_shared<ExtensionPushChannel>(nullptr);
  {
    std::ofstream ready(std::filesystem::path(dir) / "ready.tmp");
    ready << master.hub.base_url() << "\n" << master.hub.certificate.fingerprint << "\n";
  }
  std::filesystem::rename(std::filesystem::path(dir) / "ready.tmp", std::filesystem::path(dir) / "ready");
  for (;;) ::pause();
}

TEST(HubInAnotherProcess, TillAndMasterInTwoProcesses) {
  const TempDir dir;
  const pid_t master = ::fork();
  ASSERT_GE(master, 0);
  if (master == 0) {
    ::setenv(kServeDir, dir.path().c_str(), 1);
    const std::string log = (dir.path() / "master.log").string();
    std::freopen(log.c_str(), "w", stdout);
    std::freopen(log.c_str(), "a", stderr);
    ::execl("/proc/self/exe", "pos_core_tests", "--gtest_filter=HubInAnotherProcess.ServesUntilKilled",
            static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  const auto stop_master = [&] {
    ::kill(master, SIGKILL);
    ::waitpid(master, nullptr, 0);
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!std::filesystem::exists(dir.path() / "ready") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  if (!std::filesystem::exists(dir.path() / "ready")) {
    stop_master();
    FAIL() << "the master did not start";
  }
  std::string url;
  std::string fingerprint;
  std::ifstream(dir.path() / "ready") >> url >> fingerprint;

  // The till: a terminal of that master, linked as the core links one.
  const auto flags = std::make_shared<OnlineFlagChanges>();
  CoreConfig config = plain_config();
  config.status_listener = flags;
  config.extensions.hub_extensions.push_back(
      std::make_shared<NamedHubExtension>("tovira_restaurant", "tovira_restaurant.api."));
  auto built = build_terminal_till(dir.path(), std::move(config));
  ASSERT_TRUE(built) << built.error().message;
  PosApp& till = **built;
  auto link = connect_branch_master(url, fingerprint, ApiCredential{"t-till", "secret-t-till"}, plain_config().profile,
                                    ErpHttpOptions{.total_timeout = 5s, .connect_timeout = 2s});
  ASSERT_TRUE(link) << link.error().message;
  till.set_erp_link(link->link);

  // A till the master had removed: its answer clears the mark, and a
  // refusal that is no removal leaves it clear.
  const auto revoked = [&] {
    return till.db_task([](Connection& connection) { return terminal_revoked(connection); }).value();
  };
  ASSERT_TRUE(till.db_task([](Connection& connection) { return mark_terminal_revoked(connection, Instant{}); }));
  JsonValue arguments = JsonValue::object();
  arguments.set("table", JsonValue("T7"));
  const auto echoed = call_hub_extension(till, "tovira_restaurant", " echo ", arguments);
  ASSERT_TRUE(echoed) << echoed.error().message;
  EXPECT_EQ(echoed->member_or_null("table").as_string(), "T7");
  EXPECT_FALSE(revoked());
  const auto refused = call_hub_extension(till, "tovira_restaurant", "fail", arguments);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The command failed");
  EXPECT_FALSE(revoked());
  EXPECT_TRUE(till.sync_status().is_server_online());
  const int changes = flags->changes();

  // The master gone: every call says so, and the flag fell once.
  stop_master();
  const LogCapture quiet;
  for (int i = 0; i < 2; ++i) {
    const auto away = call_hub_extension(till, "tovira_restaurant", "echo", arguments);
    ASSERT_FALSE(away);
    EXPECT_EQ(away.error().kind, CoreErrorKind::offline);
    EXPECT_EQ(away.error().message, "The branch master is not reachable");
    EXPECT_FALSE(till.sync_status().is_server_online());
  }
  EXPECT_EQ(flags->changes(), changes + 1);
}

}  // namespace
}  // namespace pos::testing
