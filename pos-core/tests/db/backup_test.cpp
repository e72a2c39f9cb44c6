/*
 * Checks the backup of a live SQLite database into a folder: how copies are named, what they hold,
 * and what is left after a failure or a kill. A copy in progress has a .partial name and may have
 * side files such as a journal; later backups or an explicit clean-up remove such leftovers. A
 * lock on the partial file shows that its writer is still alive, so its files are spared until
 * that process ends. Two tests fork a child, one to hold such a lock and one to run under a file
 * size limit.
 */
#include "pos-core/src/db/backup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/tests/support/killed_backups.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A fixed moment makes the names predictable: 09:30:00.123 UTC becomes T093000123Z.
const Instant kNow = sys_days{2024y / 5 / 1} + 9h + 30min + 123ms;
constexpr const char* kFirstName = "tovira-pos-20240501T093000123Z.db";
constexpr int kRows = 3000;  // about 6 MB, some 15 backup steps

// Creates an empty file; without O_TRUNC an existing one keeps its content.
void touch(const fs::path& path) { ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)); }

// Keeps the nine permission bits. The struct starts zeroed, so a failed stat gives 0, which
// matches no expected mode.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

class BackupTest : public ::testing::Test {
 protected:
  BackupTest() : live(Connection::open(dir / "live.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
    // Write-ahead logging keeps fresh commits outside the main database file, which the copy test
    // below relies on.
    live.execute_batch("PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);");
  }

  // Declared before the connection, so the folder exists when the database opens and outlives it
  // on the way down.
  testing::TempDir dir;
  Connection live;
};

TEST_F(BackupTest, NamesByStampAndNumbersCollisions) {
  const fs::path folder = dir / "data" / "backups";
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    // All rounds pass the same moment, so the second and third names collide and take -1 and -2.
    const auto path = backup_database(live, folder, kNow);
    ASSERT_TRUE(path) << path.error().message;
    names.push_back(path->filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"tovira-pos-20240501T093000123Z.db", "tovira-pos-20240501T093000123Z-1.db",
                                             "tovira-pos-20240501T093000123Z-2.db"}));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / names[0]), 0600u);
  // Three entries mean that no partial or side file stays behind after a success.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

TEST_F(BackupTest, CopyHoldsCommitsStillInTheWriteAheadLog) {
  // These rows are still in the log file while the connection stays open, so a plain copy of the
  // main file would miss them.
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
  // A regular file stands where a parent folder is needed, so creating the folder fails even for
  // root, whom permission bits would not stop.
  const auto result = backup_database(live, blocker / "backups", kNow);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(result.error().message.starts_with("io error: ")) << result.error().message;
}

TEST_F(BackupTest, KilledBackupsAreClearedByTheNextBackup) {
  const testing::LogCapture quiet;
  const fs::path big = dir / "big.db";
  testing::make_sizeable_database(big, kRows);
  auto source = Connection::open(big, SQLITE_OPEN_READWRITE);
  const fs::path folder = dir / "backups";
  int round = 0;
  const auto tally = testing::kill_backups_at_random(big, folder, 6, [&] {
    // Each call adds a millisecond to the moment, so these follow-up backups get different stamps.
    const auto next = backup_database(source, folder, kNow + milliseconds(++round));
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(testing::partial_files(folder), std::vector<std::string>{});
  });
  // Without a partial and a journal seen at least once, the kills could all have missed a running
  // copy and the test would prove nothing.
  EXPECT_GT(tally.partials, 0u);
  EXPECT_GT(tally.journals, 0u);
  EXPECT_GT(testing::finished_backups(folder).size(), 6u);
  testing::expect_intact_backups(folder, kRows);
}

TEST_F(BackupTest, CopyOfALiveWriterIsLeftAloneUntilItDies) {
  const fs::path folder = dir / "backups";
  fs::create_directories(folder);
  const fs::path partial = folder / (std::string(kFirstName) + ".partial");
  const fs::path journal = folder / (std::string(kFirstName) + ".partial-journal");
  // The pipe lets the child report that its lock is in place; otherwise the parent could look
  // before the file was there or locked.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    // The child poses as a running backup. It keeps this descriptor open, since closing the last
    // one would release the lock.
    const int fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ::flock(fd, LOCK_EX);
    touch(journal);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(writer, 0);
  char byte = 0;
  // Blocks until the child holds the lock and has made the journal.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  // A backup of the same moment takes the next name instead.
  const auto beside = backup_database(live, folder, kNow);
  ASSERT_TRUE(beside) << beside.error().message;
  EXPECT_EQ(beside->filename(), "tovira-pos-20240501T093000123Z-1.db");
  remove_stale_backup_partials(folder);
  EXPECT_TRUE(fs::exists(partial));
  EXPECT_TRUE(fs::exists(journal));

  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  // waitpid has returned, so the kernel has released the child's lock, and the call that spared
  // both files now removes them.
  remove_stale_backup_partials(folder);
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_TRUE(fs::exists(*beside));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(BackupTest, OnlyLeftoversOfOurOwnCopiesAreRemoved) {
  struct Case {
    const char* name;
    bool removed;
  };
  // The whole name has to match: the full stamp, an optional number with no leading zero,
  // .db.partial and at most one known side-file ending. Finished copies and their own side files
  // stay.
  const Case cases[] = {
      {"tovira-pos-20240501T093000123Z.db.partial", true},
      {"tovira-pos-20240501T093000124Z.db.partial-journal", true},  // its copy already gone
      {"tovira-pos-20240501T093000125Z-12.db.partial", true},
      {"tovira-pos-20240501T093000125Z-12.db.partial-wal", true},
      {"tovira-pos-20240501T093000125Z-12.db.partial-shm", true},
      {"tovira-pos-20240501T093000123Z.db", false},
      {"tovira-pos-20240501T093000123Z.db-wal", false},
      {"tovira-pos-20240501T093000123Z-0.db.partial", false},
      {"tovira-pos-20240501T093000123Z-01.db.partial", false},
      {"tovira-pos-20240501T093000123Z-x.db.partial", false},
      {"tovira-pos-2024050XT093000123Z.db.partial", false},
      {"tovira-pos-20240501T09300012Z.db.partial", false},
      {"tovira-pos-20240501T093000123Z.db.partial-journal.bak", false},
      {"tovira-pos-20240501T093000123Z.partial", false},
      {"other-20240501T093000123Z.db.partial", false},
      {"notes.partial", false},
  };
  const fs::path folder = dir / "backups";
  fs::create_directories(folder);
  for (const auto& c : cases) touch(folder / c.name);
  remove_stale_backup_partials(folder);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
  // A missing folder is accepted quietly and is not created.
  remove_stale_backup_partials(dir / "missing");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(BackupTest, FailedCopyTakesItsPartialWithIt) {
  const fs::path folder = dir / "backups";
  {
    SCOPED_TRACE("source locked by another connection");
    const fs::path path = dir / "locked.db";
    auto source = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // With a rollback journal an exclusive transaction shuts out readers as well; under
    // write-ahead logging the backup could still read.
    source.execute_batch("PRAGMA journal_mode = DELETE; CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    auto holder = Connection::open(path, SQLITE_OPEN_READWRITE);
    holder.execute_batch("BEGIN EXCLUSIVE");
    const auto result = backup_database(source, folder, kNow);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), database_error("database is locked"));
  }
  {
    SCOPED_TRACE("destination write refused half-way");
    const fs::path big = dir / "big.db";
    testing::make_sizeable_database(big, kRows);
    // The limit is set in a child because it holds for a whole process, and a lowered hard limit
    // cannot be raised again without privileges.
    const pid_t child = ::fork();
    if (child == 0) {
      spdlog::set_level(spdlog::level::off);
      ::signal(SIGXFSZ, SIG_IGN);
      // The source is about 6 MB, so a write fails once the copy reaches 1 MB. With SIGXFSZ
      // ignored that write returns an error instead of ending the process.
      const rlimit one_megabyte{1 << 20, 1 << 20};
      ::setrlimit(RLIMIT_FSIZE, &one_megabyte);
      auto source = Connection::open(big, SQLITE_OPEN_READWRITE);
      const auto result = backup_database(source, folder, kNow);
      ::_exit(!result && result.error().message.starts_with("database error: ") ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    ::waitpid(child, &status, 0);
    // The exit status carries the verdict, as a failed expectation in the child would not reach
    // this process. Leaving by _exit also skips the clean-up inherited from the parent.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Looked at after both failures: neither may leave a partial copy or one that passes for
  // finished.
  EXPECT_EQ(testing::partial_files(folder), std::vector<std::string>{});
  EXPECT_TRUE(testing::finished_backups(folder).empty());
}

}  // namespace
}  // namespace pos
