#include "pos-core/src/db/wal_batching.hpp"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/db/open.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

namespace fs = std::filesystem;

constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// Write calls this thread has made so far.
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

  // One transaction of `rows` rows of 3,000 bytes: a page or so each.
  static void insert(Connection& db, int rows) {
    Transaction transaction(db, TransactionKind::immediate);
    for (int i = 0; i < rows; ++i) db.execute("INSERT INTO t (body) VALUES (?1)", std::string(3000, 'b'));
    transaction.commit();
  }

  static std::int64_t count(Connection& db) {
    return std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM t"));
  }

  const testing::TempDir dir;
  const fs::path file = dir / "till.db";
};

TEST_F(WalBatchingTest, ACommitReachesTheWalInOneWriteWhereSqlitesOwnLayerWritesTwoPerPage) {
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
  auto writer = open(FileLayer::wal_batching);
  writer.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT); PRAGMA cache_size = 20");
  auto reader = open(FileLayer::sqlite_default);
  std::int64_t rows = 0;
  for (int round = 1; round <= 60; ++round) {
    const int size = round % 10 == 0 ? 500 : round % 7;  // every tenth spills
    if (round % 9 == 0) {
      Transaction abandoned(writer, TransactionKind::immediate);
      for (int i = 0; i < 400; ++i) writer.execute("INSERT INTO t (body) VALUES (?1)", std::string(3000, 'r'));
    }
    insert(writer, size);
    rows += size;
    ASSERT_EQ(count(reader), rows) << "round " << round;
    if (round % 5 == 0) reader.execute_batch("PRAGMA wal_checkpoint(RESTART)");
  }
  EXPECT_EQ(std::get<0>(*reader.query_row<std::string>("PRAGMA integrity_check")), "ok");
  auto fresh = open(FileLayer::sqlite_default);
  EXPECT_EQ(count(fresh), rows);
}

TEST_F(WalBatchingTest, ACommitThatCannotBeWrittenFailsAndLeavesTheDatabaseAsItWas) {
  auto writer = open(FileLayer::wal_batching);
  writer.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");
  insert(writer, 3);
  const auto wal_size = fs::file_size(fs::path(file).concat("-wal"));

  // Files of this process may grow no further than a page past the WAL.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = wal_size + 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  int code = SQLITE_OK;
  try {
    insert(writer, 20);
  } catch (const SqliteError& error) {
    code = error.code() & 0xff;
  }
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_TRUE(code == SQLITE_FULL || code == SQLITE_IOERR) << code;

  auto reader = open(FileLayer::sqlite_default);
  EXPECT_EQ(count(reader), 3);
  insert(writer, 2);
  EXPECT_EQ(count(reader), 5);
  EXPECT_EQ(std::get<0>(*reader.query_row<std::string>("PRAGMA integrity_check")), "ok");
}

}  // namespace
}  // namespace pos
