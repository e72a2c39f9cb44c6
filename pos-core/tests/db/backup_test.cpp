#include "pos-core/src/db/backup.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

const Instant kNow = sys_days{2024y / 5 / 1} + 9h + 30min + 123ms;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

class BackupTest : public ::testing::Test {
 protected:
  BackupTest() : live(Connection::open(dir / "live.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
    live.execute_batch("PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);");
  }

  testing::TempDir dir;
  Connection live;
};

TEST_F(BackupTest, NamesByStampAndNumbersCollisions) {
  const fs::path folder = dir / "data" / "backups";
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const auto path = backup_database(live, folder, kNow);
    ASSERT_TRUE(path) << path.error().message;
    names.push_back(path->filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"tovira-pos-20240501T093000123Z.db", "tovira-pos-20240501T093000123Z-1.db",
                                             "tovira-pos-20240501T093000123Z-2.db"}));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / names[0]), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

TEST_F(BackupTest, CopyHoldsCommitsStillInTheWriteAheadLog) {
  live.execute("INSERT INTO t (id, name) VALUES (1, 'tea'), (2, 'coffee')");
  const auto path = backup_database(live, dir / "backups", kNow);
  ASSERT_TRUE(path);
  auto copy = Connection::open(*path, SQLITE_OPEN_READONLY);
  EXPECT_EQ(copy.query<std::string>("SELECT name FROM t ORDER BY id"),
            (std::vector<std::tuple<std::string>>{{"tea"}, {"coffee"}}));
}

TEST_F(BackupTest, UnwritableFolderIsAnIoError) {
  const fs::path blocker = dir / "file";
  Connection::open(blocker, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).execute_batch("CREATE TABLE x (a)");
  const auto result = backup_database(live, blocker / "backups", kNow);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(result.error().message.starts_with("io error: ")) << result.error().message;
}

}  // namespace
}  // namespace pos
