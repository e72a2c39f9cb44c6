// The real executable on the virtual display, stopped by a signal.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <test_paths.hpp>

#include "pos-core/tests/support/folder_bytes.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// The till with its home below `home` and this display.
pid_t start_till(const fs::path& home) {
  std::vector<std::string> environment = {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "TOVIRA_SECRET_STORE=file"};
  // The sanitizers' options reach the till too, with the leak suppressions of
  // the libraries it loads.
  for (const char* name : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char program[] = TOVIRA_TEST_EXECUTABLE;
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()), 0);
  return pid;
}

struct StopCase {
  int signal;
  std::string reason;
};

class TillStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(TillStop, ClosesTheDatabaseLogsTheReasonAndLeavesOnlyPrivateFiles) {
  const pos::testing::TempDir home;
  ::chmod(home.path().c_str(), 0755);
  const fs::path data = home.path() / ".local" / "share" / "com.tovira.restaurant";
  const fs::path logs = home.path() / ".local" / "state" / "com.tovira.restaurant" / "logs";
  const pid_t till = start_till(home.path());
  ASSERT_GT(till, 0);
  // Up once its database has been written; a bound, not a measure.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(data / "tovira-restaurant.db-wal") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(data / "tovira-restaurant.db-wal"));

  ASSERT_EQ(::kill(till, GetParam().signal), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(till, &status, 0), till);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_FALSE(fs::exists(data / "tovira-restaurant.db-wal"));
  const fs::path check = home.path() / "integrity";
  const std::string command =
      "sqlite3 '" + (data / "tovira-restaurant.db").string() + "' 'PRAGMA integrity_check' >'" + check.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(pos::testing::file_bytes(check), "ok\n");

  std::string log;
  for (const auto& entry : fs::directory_iterator(logs)) {
    EXPECT_EQ(fs::status(entry).permissions(), fs::perms::owner_read | fs::perms::owner_write) << entry.path();
    log += pos::testing::file_bytes(entry.path());
  }
  const std::string stopped = " INFO tovira_restaurant_lib: stopped reason=" + GetParam().reason + "\n";
  EXPECT_TRUE(log.ends_with(stopped)) << log;

  // Every folder the till made is its user's alone, and the web view wrote
  // nothing of its own beside the application's folders.
  for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
    if (entry.is_directory()) {
      EXPECT_EQ(entry.status().permissions(), fs::perms::owner_all) << entry.path();
    }
  }
  EXPECT_FALSE(fs::exists(home.path() / ".local" / "share" / "tovira-restaurant"));
  EXPECT_FALSE(fs::exists(home.path() / ".cache" / "tovira-restaurant"));
}

INSTANTIATE_TEST_SUITE_P(Signals, TillStop,
                         ::testing::Values(StopCase{SIGTERM, "SIGTERM"}, StopCase{SIGINT, "SIGINT"}));

}  // namespace
}  // namespace tovira
