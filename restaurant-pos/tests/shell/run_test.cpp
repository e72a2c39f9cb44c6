// Runs the real executable as a child process.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <test_paths.hpp>

#include "pos-core/tests/support/temp_dir.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of every file in the folder, one after the other.
std::string read_folder(const fs::path& folder) {
  std::string all;
  if (!fs::is_directory(folder)) return all;
  for (const auto& entry : fs::directory_iterator(folder)) all += read_file(entry.path());
  return all;
}

TEST(Run, AFolderThatCannotBeMadeEndsTheStartWithStatus101AndAPanicRecord) {
  const pos::testing::TempDir dir;
  // The data folder would lie below a plain file.
  std::ofstream(dir.path() / "not-a-folder") << "x";
  const fs::path state = dir.path() / "state";
  const std::string command = "env -i HOME='" + dir.path().string() + "' XDG_DATA_HOME='" +
                              (dir.path() / "not-a-folder").string() + "' XDG_STATE_HOME='" + state.string() +
                              "' TOVIRA_SECRET_STORE=file '" TOVIRA_TEST_EXECUTABLE "' 2>'" +
                              (dir.path() / "stderr").string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_NE(read_file(dir.path() / "stderr").find("error while running Tovira Restaurant: "), std::string::npos);

  const std::string log = read_folder(state / "com.tovira.restaurant" / "logs");
  EXPECT_NE(log.find("tovira restaurant started"), std::string::npos) << log;
  EXPECT_NE(log.find("panic: error while running Tovira Restaurant: "), std::string::npos) << log;
}

}  // namespace
}  // namespace tovira
