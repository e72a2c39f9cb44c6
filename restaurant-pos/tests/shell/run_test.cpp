// Runs the real executable as a child process.
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <test_paths.hpp>

#include "pos-core/tests/support/folder_bytes.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// Starts the till with no display, its folders below `dir`, and answers its
// exit status; its error output goes to dir/stderr.
int start_till(const fs::path& dir, const fs::path& data_home) {
  const std::string command = "env -i HOME='" + dir.string() + "' XDG_DATA_HOME='" + data_home.string() +
                              "' XDG_STATE_HOME='" + (dir / "state").string() +
                              "' TOVIRA_SECRET_STORE=file '" TOVIRA_TEST_EXECUTABLE "' 2>'" +
                              (dir / "stderr").string() + "'";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status);
}

TEST(Run, AFolderThatCannotBeMadeEndsTheStartWithStatus101AndAPanicRecord) {
  const pos::testing::TempDir dir;
  // The data folder would lie below a plain file.
  std::ofstream(dir.path() / "not-a-folder") << "x";
  const fs::path state = dir.path() / "state";
  EXPECT_EQ(start_till(dir.path(), dir.path() / "not-a-folder"), 101);
  EXPECT_NE(pos::testing::file_bytes(dir.path() / "stderr").find("error while running Tovira Restaurant: "),
            std::string::npos);

  const std::string log = pos::testing::folder_bytes(state / "com.tovira.restaurant" / "logs");
  EXPECT_NE(log.find("tovira restaurant started"), std::string::npos) << log;
  EXPECT_NE(log.find("panic: error while running Tovira Restaurant: "), std::string::npos) << log;
}

TEST(Run, WhileAnotherProcessHoldsTheDataFolderAStartRefusesBeforeTheDatabaseOpens) {
  const pos::testing::TempDir dir;
  const fs::path data = dir.path() / "data" / "com.tovira.restaurant";
  fs::create_directories(data);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The holder takes the lock as a running till does, then waits to be killed.
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open((data / "tovira-restaurant.lock").c_str(), O_RDWR | O_CREAT, 0600);
    const char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  EXPECT_EQ(start_till(dir.path(), dir.path() / "data"), 1);
  EXPECT_EQ(pos::testing::file_bytes(dir.path() / "stderr"),
            "Tovira Restaurant is already running for this data folder\n");
  EXPECT_FALSE(fs::exists(data / "tovira-restaurant.db"));

  // However the holder ends, the lock ends with it: this start gets as far as
  // the display, which it has none of.
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(start_till(dir.path(), dir.path() / "data"), 101);
  EXPECT_NE(pos::testing::file_bytes(dir.path() / "stderr").find("cannot open display"), std::string::npos);
  EXPECT_TRUE(fs::exists(data / "tovira-restaurant.db"));
}

}  // namespace
}  // namespace tovira
