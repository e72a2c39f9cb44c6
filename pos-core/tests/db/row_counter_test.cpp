/*
 * Counts through RowCounter on a real database file and checks that each key has its own sequence
 * from 1, that a rolled-back number is given out again, and that two connections never share one.
 * The fixture creates the table once, and each open() adds a connection to the same file.
 */
#include "pos-core/src/db/row_counter.hpp"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/db/open.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

class RowCounterTest : public ::testing::Test {
 protected:
  RowCounterTest() {
    // This connection closes with the constructor; the table stays in the file for the connections
    // the tests open.
    auto db = open();
    db.execute_batch("CREATE TABLE counts (name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
  }

  Connection open() {
    auto connection = Connection::open(dir / "till.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    set_up_connection(connection);
    return connection;
  }

  const testing::TempDir dir;
  const RowCounter counter{"counts", "name", "value"};
};

TEST_F(RowCounterTest, EachKeyCountsFromOneInsideATransactionOrOutside) {
  auto db = open();
  EXPECT_EQ(counter.next(db, "a"), 1);
  EXPECT_EQ(counter.next(db, "a"), 2);
  {
    Transaction transaction(db, TransactionKind::immediate);
    EXPECT_EQ(counter.next(db, "b"), 1);
    EXPECT_EQ(counter.next(db, "a"), 3);
    transaction.commit();
  }
  {
    // Never committed, so its end rolls the count back from 4 to 3, and the next call gives 4
    // again.
    Transaction abandoned(db, TransactionKind::immediate);
    EXPECT_EQ(counter.next(db, "a"), 4);
  }
  EXPECT_EQ(counter.next(db, "a"), 4);
  using Counts = std::vector<std::tuple<std::string, std::int64_t>>;
  EXPECT_EQ((db.query<std::string, std::int64_t>("SELECT name, value FROM counts ORDER BY name")),
            (Counts{{"a", 4}, {"b", 1}}));
}

// Two connections counting at once, each call outside any transaction of the
// caller, never get the same number.
TEST_F(RowCounterTest, ConnectionsCountingAtOnceNeverGetTheSameNumber) {
  constexpr int kEach = 1000;
  std::vector<std::int64_t> got[2];
  auto count = [&](std::vector<std::int64_t>& into) {
    auto db = open();
    for (int i = 0; i < kEach; ++i) into.push_back(counter.next(db, "shared"));
  };
  // std::thread copies its arguments, so std::ref is needed to fill the real vector. Each thread
  // writes to its own.
  std::thread other(count, std::ref(got[1]));
  count(got[0]);
  other.join();
  std::set<std::int64_t> seen(got[0].begin(), got[0].end());
  seen.insert(got[1].begin(), got[1].end());
  // A repeated number would leave fewer than 2000 in the set, and a skipped one would push the
  // highest above 2000.
  EXPECT_EQ(seen.size(), std::size_t{2 * kEach});
  EXPECT_EQ(*seen.rbegin(), 2 * kEach);
}

}  // namespace
}  // namespace pos
