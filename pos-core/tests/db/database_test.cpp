#include "pos-core/src/db/database.hpp"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace pos {
namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest() : db(Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
    EXPECT_TRUE(db.run([](Connection& c) { c.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY)"); }));
  }
  std::int64_t rows() {
    return *db.run([](Connection& c) { return std::get<0>(*c.query_row<std::int64_t>("SELECT COUNT(*) FROM t")); });
  }

  Database db;
};

TEST_F(DatabaseTest, HandsBackValuesAndResults) {
  EXPECT_EQ(db.run([](Connection&) { return 7; }), 7);
  EXPECT_EQ(db.run([](Connection&) -> Result<int> { return std::unexpected(CoreError::not_found("gone")); }).error(),
            CoreError::not_found("gone"));
}

TEST_F(DatabaseTest, FailuresBecomeDatabaseErrorsAndOpenTransactionsRollBack) {
  const auto sqlite_failure = db.run([](Connection& c) {
    c.execute_batch("BEGIN IMMEDIATE");
    c.execute("INSERT INTO t (id) VALUES (1)");
    c.execute("INSERT INTO t (id) VALUES (1)");
  });
  EXPECT_EQ(sqlite_failure.error(), CoreError::database("database error: UNIQUE constraint failed: t.id"));
  EXPECT_EQ(rows(), 0);

  const auto crashed = db.run([](Connection& c) -> int {
    c.execute_batch("BEGIN");
    c.execute("INSERT INTO t (id) VALUES (2)");
    throw std::runtime_error("bad state");
  });
  EXPECT_EQ(crashed.error(), CoreError::database("database task failed: bad state"));
  EXPECT_EQ(rows(), 0);

  const auto returned_error = db.run([](Connection& c) -> Result<void> {
    c.execute_batch("BEGIN");
    c.execute("INSERT INTO t (id) VALUES (3)");
    return std::unexpected(CoreError::validation("refused"));
  });
  EXPECT_EQ(returned_error.error(), CoreError::validation("refused"));
  EXPECT_EQ(rows(), 0);
}

TEST_F(DatabaseTest, OddFailuresStillLeaveAUsableConnection) {
  const auto foreign = db.run([](Connection& c) -> int {
    c.execute_batch("BEGIN");
    c.execute("INSERT INTO t (id) VALUES (4)");
    throw 42;
  });
  EXPECT_EQ(foreign.error(), CoreError::database("database task failed: unknown failure"));

  const auto forgot_commit = db.run([](Connection& c) {
    c.execute_batch("BEGIN");
    c.execute("INSERT INTO t (id) VALUES (5)");
    return 1;
  });
  EXPECT_EQ(forgot_commit.error(), CoreError::database("database task failed: the job left its transaction open"));
  EXPECT_EQ(rows(), 0);
}

TEST_F(DatabaseTest, JobsFromManyThreadsRunOneAtATime) {
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        const auto written = db.run([&](Connection& c) {
          Transaction tx(c, TransactionKind::immediate);
          c.execute("INSERT INTO t (id) VALUES (?1)", t * 1000 + i);
          tx.commit();
        });
        ASSERT_TRUE(written) << written.error().message;
      }
    });
  }
  threads.clear();
  EXPECT_EQ(rows(), 400);
}

}  // namespace
}  // namespace pos
