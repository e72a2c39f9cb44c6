/*
 * Checks when a value read from a database may be kept. A mark taken with data_mark before and
 * after some action must differ when the tables may have changed, and keepable_between must give
 * the matching answer. The actions run on the fixture's own connection or on a second one to the
 * same file.
 */
#include "pos-core/src/db/connection_memo.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

constexpr int kOpen = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

class DataMarkTest : public ::testing::Test {
 protected:
  DataMarkTest() { db.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY)"); }

  testing::TempDir dir;
  Connection db = Connection::open(dir / "marks.db", kOpen);
};

// Every way the tables can change under a kept value moves the mark: a write
// here, even one rolled back, another connection's commit, and the schema.
TEST_F(DataMarkTest, AnyChangeMovesTheMarkAndAReadDoesNot) {
  Connection other = Connection::open(dir / "marks.db", kOpen);
  const struct {
    const char* change;
    std::function<void()> make;
    bool moves;
  } cases[] = {
      {"a read", [&] { (void)db.query_row<std::int64_t>("SELECT COUNT(*) FROM t"); }, false},
      {"a write here", [&] { db.execute("INSERT INTO t DEFAULT VALUES"); }, true},
      {"a write rolled back",
       [&] {
         // The row count ends where it began, yet a new mark is expected: a value read between the
         // insert and the rollback would include a row that is gone.
         db.execute_batch("BEGIN");
         db.execute("INSERT INTO t DEFAULT VALUES");
         db.execute_batch("ROLLBACK");
       },
       true},
      {"another connection's commit", [&] { other.execute("INSERT INTO t DEFAULT VALUES"); }, true},
      {"another connection's new table", [&] { other.execute_batch("CREATE TABLE u (id INTEGER)"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const DataMark before = data_mark(db).value();
    c.make();
    const DataMark after = data_mark(db).value();
    EXPECT_EQ(after != before, c.moves);
    EXPECT_EQ(keepable_between(db, before, after), !c.moves);
  }
}

TEST_F(DataMarkTest, NothingIsKeepableInsideAnOpenTransaction) {
  db.execute_batch("BEGIN");
  const DataMark mark = data_mark(db).value();
  // Equal marks alone would mean unchanged, so the open transaction is what makes this false.
  EXPECT_FALSE(keepable_between(db, mark, mark));
  db.execute_batch("COMMIT");
  EXPECT_TRUE(keepable_between(db, mark, data_mark(db).value()));
}

}  // namespace
}  // namespace pos
