#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::LogRecords;
using testing::Outcome;
using testing::ShellOnDisk;

std::string json_text(const std::string& text) { return pos::write_json(pos::JsonValue(text)); }

// An "xdg-open" first on PATH that writes the count of its arguments and each
// argument on a line of `record`, renamed into place once complete.
class FakeOpener {
 public:
  FakeOpener() : old_path_(getenv("PATH") != nullptr ? getenv("PATH") : "") {
    const std::filesystem::path script = bin_.path() / "xdg-open";
    // The shell's printf repeats its format for each argument, so a path kept whole gives "1" and
    // the path, while one split at a space would give "2" first. The unnamed stream closes at the
    // end of the statement, so the script is complete before anything runs it.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record().string() << ".part'\nmv '"
                          << record().string() << ".part' '" << record().string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("PATH", (bin_.path().string() + ":" + old_path_).c_str(), 1);
  }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;
  ~FakeOpener() { setenv("PATH", old_path_.c_str(), 1); }

  std::filesystem::path record() const { return bin_.path() / "argv"; }

  // What the opener was started with; the opener runs on its own, so this
  // waits for it to finish writing.
  std::string wait_for_record() const {
    // Gives up after 3000 waits of 10 ms, about 30 s. The read below then yields an empty string,
    // so the caller's comparison fails instead of the test hanging.
    for (int tries = 0; tries < 3000 && !std::filesystem::exists(record()); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record());
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  pos::testing::TempDir bin_;
  std::string old_path_;
};

TEST(LogFolderCommands, OpenTheFolderMadeAfreshWithTheOpener) {
  const pos::testing::TempDir root;
  // The space in the folder name shows whether the path reaches the opener as a single argument.
  const std::filesystem::path folder = root.path() / "state dir" / "logs";
  ShellOnDisk shell(Mode::station, /*with_service=*/false);
  shell.states().manage_log_dir(LogDir{folder});
  const FakeOpener opener;

  EXPECT_EQ(shell.call_json("log_folder", "{}"), (Outcome{false, json_text(folder.string())}));
  EXPECT_EQ(shell.call_json("open_log_folder", "{}"), (Outcome{false, "null"}));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(opener.wait_for_record(), "1\n" + folder.string() + "\n");
}

TEST(LogFolderCommands, FailsAsInternalWhenTheFolderCannotBeMade) {
  const pos::testing::TempDir root;
  const std::filesystem::path folder = root.path() / "logs";
  // With a regular file already at this path, creating the directory must fail.
  std::ofstream(folder) << "a file in the folder's place";
  ShellOnDisk shell(Mode::station, /*with_service=*/false);
  shell.states().manage_log_dir(LogDir{folder});
  const FakeOpener opener;
  const LogRecords log;

  const Outcome outcome = shell.call_json("open_log_folder", "{}");
  EXPECT_TRUE(outcome.failed);
  EXPECT_THAT(outcome.json, ::testing::StartsWith(R"({"code":"internal","message":"Could not open the log folder: )"));
  const std::vector<testing::LogRecord> records = log.command_records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].level, spdlog::level::err);
  // The expected text is built from the answer's own message, so the log and the caller must agree
  // whatever wording the system gives the error.
  EXPECT_EQ(records[0].text, "command failed: " + pos::parse_json(outcome.json)->find("message")->as_string());
  EXPECT_FALSE(std::filesystem::exists(opener.record()));
}

}  // namespace
}  // namespace tovira
