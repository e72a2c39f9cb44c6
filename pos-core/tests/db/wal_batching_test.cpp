#include "pos-core/src/db/wal_batching.hpp"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/db/open.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

namespace fs = std::filesystem;

constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// Write calls this thread has made so far; -1 where the system does not say.
std::int64_t write_calls() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

class WalBatchingTest : public ::testing::Test {
 protected:
  Connection open(FileLayer layer) {
    auto connection = Connection::open(file, kFlags, layer);
    set_up_connection(connection);
    return connection;
  }

  // A connection on our layer to a new table `t`; a cache of a few pages
  // makes a transaction spill its pages to the WAL before it commits.
  Connection open_writer(int cache_pages = 0) {
    auto connection = open(FileLayer::wal_batching);
    connection.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");
    if (cache_pages > 0) connection.execute_batch(fmt::format("PRAGMA cache_size = {}", cache_pages));
    return connection;
  }

  // `rows` rows of 3,000 bytes, a page or so each, in the caller's transaction.
  static void add_rows(Connection& db, int rows) {
    for (int i = 0; i < rows; ++i) db.execute("INSERT INTO t (body) VALUES (?1)", std::string(3000, 'b'));
  }

  // One transaction of `rows` such rows.
  static void insert(Connection& db, int rows) {
    Transaction transaction(db, TransactionKind::immediate);
    add_rows(db, rows);
    transaction.commit();
  }

  static std::int64_t count(Connection& db) {
    return std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM t"));
  }

  static std::string integrity(Connection& db) {
    return std::get<0>(*db.query_row<std::string>("PRAGMA integrity_check"));
  }

  // The files as a process killed now leaves them, opened elsewhere on
  // SQLite's own layer: what a restart would recover.
  Connection as_left_by_a_kill() {
    const fs::path copy = dir / "killed";
    fs::create_directories(copy);
    fs::copy_file(file, copy / "till.db");
    fs::copy_file(fs::path(file).concat("-wal"), copy / "till.db-wal");
    auto connection = Connection::open(copy / "till.db", kFlags, FileLayer::sqlite_default);
    set_up_connection(connection);
    return connection;
  }

  const testing::TempDir dir;
  const fs::path file = dir / "till.db";
};

TEST_F(WalBatchingTest, ACommitReachesTheWalInOneWriteWhereSqlitesOwnLayerWritesTwoPerPage) {
  if (write_calls() < 0) GTEST_SKIP() << "this system does not count a thread's write calls";
  for (const auto layer : {FileLayer::wal_batching, FileLayer::sqlite_default}) {
    auto db = open(layer);
    db.execute_batch("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, body TEXT)");
    insert(db, 1);
    const auto before = write_calls();
    insert(db, 12);
    const auto writes = write_calls() - before;
    if (layer == FileLayer::wal_batching) {
      EXPECT_EQ(writes, 1);
    } else {
      EXPECT_GE(writes, 24);
    }
  }
}

// Each commit is read by a connection on SQLite's own layer as soon as it is
// made, through WAL restarts after checkpoints and transactions that spill
// frames before their commit or roll them back.
TEST_F(WalBatchingTest, WhatIsCommittedIsWhatAnotherConnectionReads) {
  auto writer = open_writer(20);
  auto reader = open(FileLayer::sqlite_default);
  std::int64_t rows = 0;
  for (int round = 1; round <= 60; ++round) {
    const int size = round % 10 == 0 ? 500 : round % 7;  // every tenth spills
    if (round % 9 == 0) {
      Transaction abandoned(writer, TransactionKind::immediate);
      add_rows(writer, 400);
    }
    insert(writer, size);
    rows += size;
    ASSERT_EQ(count(reader), rows) << "round " << round;
    if (round % 5 == 0) reader.execute_batch("PRAGMA wal_checkpoint(RESTART)");
  }
  EXPECT_EQ(integrity(reader), "ok");
  auto fresh = open(FileLayer::sqlite_default);
  EXPECT_EQ(count(fresh), rows);
}

// A transaction whose pages spilled to the WAL and then changed again has
// its frames' checksums rewritten as it commits: all of it is on disk when
// COMMIT returns.
TEST_F(WalBatchingTest, ACommitIsWholeOnDiskWhenItReturnsThoughItsPagesSpilledAndChanged) {
  auto writer = open_writer(10);
  insert(writer, 1);
  {
    Transaction transaction(writer, TransactionKind::immediate);
    add_rows(writer, 200);
    writer.execute("UPDATE t SET body = 'y' WHERE id = 1");
    transaction.commit();
  }
  auto recovered = as_left_by_a_kill();
  EXPECT_EQ(count(recovered), 201);
  EXPECT_EQ(integrity(recovered), "ok");
}

// What a transaction spilled before rolling back is never written once it has
// given up its write lock, over what another writer committed since.
TEST_F(WalBatchingTest, WhatARolledBackTransactionSpilledNeverLandsOnAnotherWritersCommit) {
  auto first = open_writer(10);
  insert(first, 1);
  auto second = open(FileLayer::sqlite_default);
  first.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
  {
    Transaction abandoned(first, TransactionKind::immediate);
    add_rows(first, 200);
  }
  insert(second, 300);
  first.execute_batch("PRAGMA cache_size = 0; PRAGMA shrink_memory");
  EXPECT_EQ(count(first), 301);
  auto fresh = open(FileLayer::sqlite_default);
  EXPECT_EQ(count(fresh), 301);
  EXPECT_EQ(integrity(fresh), "ok");
  auto recovered = as_left_by_a_kill();
  EXPECT_EQ(count(recovered), 301);
}

// In exclusive locking mode the database file's lock stands in for those of
// the shared-memory index: given up, it takes what was gathered under it too.
TEST_F(WalBatchingTest, WhatWasSpilledUnderAnExclusiveLockNeverLandsOnAnotherWritersCommit) {
  auto first = open_writer(10);
  insert(first, 1);
  first.execute_batch("PRAGMA locking_mode = EXCLUSIVE; PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_EQ(count(first), 1);
  {
    // A read left open keeps the shared-memory locks past the rollback.
    auto reading = first.prepare("SELECT id FROM t");
    ASSERT_TRUE(reading.step());
    {
      Transaction abandoned(first, TransactionKind::immediate);
      add_rows(first, 200);
      first.execute_batch("PRAGMA locking_mode = NORMAL");
    }
    auto second = open(FileLayer::sqlite_default);
    insert(second, 300);
  }
  auto fresh = open(FileLayer::sqlite_default);
  EXPECT_EQ(count(fresh), 301);
  EXPECT_EQ(integrity(fresh), "ok");
  auto recovered = as_left_by_a_kill();
  EXPECT_EQ(count(recovered), 301);
}

// Files of this process may grow no further than `bytes` while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : ignored_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, ignored_);
  }

 private:
  rlimit saved_{};
  void (*ignored_)(int);
};

TEST_F(WalBatchingTest, ACommitThatCannotBeWrittenFailsAndLeavesTheDatabaseAsItWas) {
  auto writer = open_writer();
  insert(writer, 3);
  const auto wal_size = fs::file_size(fs::path(file).concat("-wal"));

  int code = SQLITE_OK;
  {
    const FileSizeLimit a_page_past_the_wal(wal_size + 4096);
    try {
      insert(writer, 20);
    } catch (const SqliteError& error) {
      code = error.code() & 0xff;
    }
  }
  EXPECT_TRUE(code == SQLITE_FULL || code == SQLITE_IOERR) << code;

  auto reader = open(FileLayer::sqlite_default);
  EXPECT_EQ(count(reader), 3);
  insert(writer, 2);
  EXPECT_EQ(count(reader), 5);
  EXPECT_EQ(integrity(reader), "ok");
}

// Frames a transaction spilled that cannot be written when a read needs them
// fail that read and the transaction, which never commits without them, even
// once the disk has room again.
TEST_F(WalBatchingTest, SpilledFramesThatCannotBeWrittenFailTheRestOfTheirTransaction) {
  auto writer = open_writer(10);
  insert(writer, 3);
  {
    Transaction transaction(writer, TransactionKind::immediate);
    add_rows(writer, 20);
    {
      const FileSizeLimit no_room(fs::file_size(fs::path(file).concat("-wal")));
      EXPECT_THROW(count(writer), SqliteError);
    }
    EXPECT_THROW(transaction.commit(), SqliteError);
  }
  auto reader = open(FileLayer::sqlite_default);
  EXPECT_EQ(count(reader), 3);
  insert(writer, 2);
  EXPECT_EQ(count(reader), 5);
  EXPECT_EQ(integrity(reader), "ok");
}

}  // namespace
}  // namespace pos
