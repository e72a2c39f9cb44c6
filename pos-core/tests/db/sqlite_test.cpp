/*
 * Runs the SQLite wrapper against a fresh in-memory database for each test. The fixture opens the
 * connection and creates table `t`, and the tests then bind values, read typed rows and look at
 * what is left behind. Several tests turn on the connection's reuse of prepared statements by
 * their text: a statement is lent out, given back and counted through the raw handle. Others cover
 * failures, and the rollback of transactions and savepoints that go out of scope uncommitted.
 */
#include "pos-core/src/db/sqlite.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace pos {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  SqliteTest() : db(Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
    db.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)");
  }
  // COUNT(*) gives one row even for an empty table, so the optional is dereferenced unchecked. The
  // fixed text also makes this a repeated query for the statement tests.
  std::int64_t count() { return std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM t")); }

  Connection db;
};

TEST_F(SqliteTest, BindsAndReadsTypedColumns) {
  // An empty optional is bound as NULL.
  db.execute("INSERT INTO t (id, name, qty) VALUES (?1, ?2, ?3)", 1, "tea", std::optional<std::int64_t>{});
  db.execute("INSERT INTO t (id, name, qty) VALUES (?1, ?2, ?3)", 2, std::string("coffee"), std::int64_t{3});
  // nullptr is bound as NULL too, and true is stored as the integer 1.
  db.execute("INSERT INTO t (id, name, qty) VALUES (?1, ?2, ?3)", 3, nullptr, true);
  const auto rows =
      db.query<std::int64_t, std::optional<std::string>, std::optional<std::int64_t>>("SELECT * FROM t ORDER BY id");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], std::make_tuple(1, std::optional<std::string>("tea"), std::optional<std::int64_t>()));
  EXPECT_EQ(rows[1], std::make_tuple(2, std::optional<std::string>("coffee"), std::optional<std::int64_t>(3)));
  EXPECT_EQ(rows[2], std::make_tuple(3, std::optional<std::string>(), std::optional<std::int64_t>(1)));
  // No row is an empty optional, not an error.
  EXPECT_FALSE(db.query_row<std::int64_t>("SELECT id FROM t WHERE id = ?1", 9));
}

TEST_F(SqliteTest, EmptyTextIsTextAndQueriesChangeNothing) {
  db.execute_batch("CREATE TABLE n (a TEXT NOT NULL)");
  // A default string_view has a null data pointer, which SQLite would bind as NULL if it were
  // passed on as is; the NOT NULL column would then refuse the row.
  EXPECT_EQ(db.execute("INSERT INTO n (a) VALUES (?1)", std::string_view{}), 1);
  EXPECT_EQ(db.query_row<std::string>("SELECT a FROM n"), std::make_tuple(std::string()));
  // SQLite's own change counter keeps the INSERT's 1 through a SELECT, so 0 shows that a query
  // does not report the previous statement's count.
  EXPECT_EQ(db.execute("SELECT a FROM n"), 0);
  EXPECT_EQ(db.execute("UPDATE n SET a = 'x' WHERE a = ''"), 1);
}

TEST_F(SqliteTest, ReadingTheWrongStorageClassFails) {
  db.execute("INSERT INTO t (id, name) VALUES (1, 'tea')");
  try {
    db.query_row<std::int64_t>("SELECT name FROM t");
    FAIL() << "expected a column type error";
  } catch (const SqliteError& error) {
    // The second "name" is the column's own name.
    EXPECT_STREQ(error.what(), "invalid column type Text at index 0, name name");
  }
  // The row was inserted without qty, so this reads NULL into a type that cannot hold it.
  EXPECT_THROW(db.query_row<std::string>("SELECT qty FROM t"), SqliteError);
}

TEST_F(SqliteTest, CachedStatementsSurviveNestedUseOfTheSameText) {
  for (int i = 1; i <= 3; ++i) db.execute("INSERT INTO t (id, qty) VALUES (?1, ?2)", i, i * 10);
  constexpr std::string_view kSql = "SELECT qty FROM t WHERE id >= ?1 ORDER BY id";
  auto outer = db.prepare(kSql);
  outer.bind(1);
  std::vector<std::int64_t> seen;
  // The outer query yields 10, 20 and 30 while each nested run finds the two rows with id >= 2.
  // Sharing one statement would rebind and reset the outer loop halfway.
  while (outer.step()) {
    seen.push_back(outer.row().get<std::int64_t>(0));
    seen.push_back(static_cast<std::int64_t>(db.query<std::int64_t>(kSql, 2).size()));
  }
  EXPECT_EQ(seen, (std::vector<std::int64_t>{10, 2, 20, 2, 30, 2}));
}

// One statement a text: used again and again, or once more while lent, the
// connection ends up holding the one it made first.
TEST_F(SqliteTest, ATextKeepsOneStatementThroughRepeatedAndNestedUse) {
  // Walks SQLite's own list of the connection's prepared statements, so cached and lent ones both
  // count.
  const auto statements = [&] {
    int held = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(db.handle(), s)) {
      ++held;
    }
    return held;
  };
  for (int i = 0; i < 3; ++i) count();
  EXPECT_EQ(statements(), 1);
  {
    // The same text as in count(), so the calls below ask for a statement that is already lent.
    auto outer = db.prepare("SELECT COUNT(*) FROM t");
    EXPECT_EQ(count(), 0);
    // The nested use's own statement is gone again.
    EXPECT_EQ(statements(), 1);
  }
  EXPECT_EQ(statements(), 1);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(statements(), 1);
}

// Texts built at run time: another text at an address a text was run from,
// of the same length or not, runs its own statement.
TEST_F(SqliteTest, ATextAtTheAddressOfAnotherRunsItsOwnStatement) {
  db.execute_batch("INSERT INTO t (id, qty) VALUES (1, 10), (2, 20), (3, 30)");
  std::string sql = "SELECT qty FROM t WHERE id = 1";
  // The longest text below is 30 + 27 = 57 characters, so the buffer never moves and only its
  // contents change.
  sql.reserve(64);
  const char* const address = sql.data();
  const auto qty = [&] { return std::get<0>(db.query_row<std::int64_t>(sql).value()); };
  EXPECT_EQ(qty(), 10);
  sql.back() = '2';
  EXPECT_EQ(qty(), 20);
  // Descending order puts id 3 first, giving 30; the statement for the shorter text would still
  // give 20.
  sql += " OR id = 3 ORDER BY id DESC";
  EXPECT_EQ(qty(), 30);
  // Cuts off the 27 characters just added, back to the text ending in 2.
  sql.resize(sql.size() - 27);
  EXPECT_EQ(qty(), 20);
  sql.back() = '1';
  EXPECT_EQ(qty(), 10);
  ASSERT_EQ(sql.data(), address);
  // A text freed, and another made where it was.
  for (const char id : {'3', '1', '2'}) {
    const std::string made = std::string("SELECT qty FROM t WHERE id = ") + id;
    EXPECT_EQ(std::get<0>(db.query_row<std::int64_t>(made).value()), (id - '0') * 10);
  }
}

// A statement lent when its connection is given another database goes with
// the old database: the new one never runs it.
TEST_F(SqliteTest, AStatementLentAcrossAReplacedDatabaseIsNotKept) {
  db.execute("INSERT INTO t (id) VALUES (1)");
  // Held in an optional so that it can be given back after the connection has been replaced.
  auto lent = std::make_optional(db.prepare("SELECT COUNT(*) FROM t"));
  db = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  lent.reset();
  // The new database has no table `t`. Had the old statement been kept under this text, it would
  // answer 1 instead of throwing.
  EXPECT_THROW(count(), SqliteError);
}

TEST_F(SqliteTest, RefusesSeveralStatementsInOnePrepare) {
  EXPECT_THROW(db.prepare("DELETE FROM t; DROP TABLE t"), SqliteError);
  EXPECT_NO_THROW(db.prepare("DELETE FROM t;"));
  // Also shows that `t` still exists, as the count would throw otherwise.
  EXPECT_EQ(count(), 0);
}

TEST_F(SqliteTest, TransactionsRollBackUnlessCommitted) {
  {
    Transaction tx(db, TransactionKind::immediate);
    db.execute("INSERT INTO t (id) VALUES (1)");
  }
  EXPECT_EQ(count(), 0);
  EXPECT_FALSE(db.in_transaction());
  {
    Transaction tx(db, TransactionKind::deferred);
    db.execute("INSERT INTO t (id) VALUES (1)");
    {
      Savepoint inner(db);
      db.execute("INSERT INTO t (id) VALUES (2)");
    }
    Savepoint kept(db);
    db.execute("INSERT INTO t (id) VALUES (3)");
    // Keeps row 3 within the outer transaction; only the commit makes it last. Row 2 went with
    // `inner`, without touching row 1.
    kept.release();
    tx.commit();
  }
  EXPECT_EQ(db.query<std::int64_t>("SELECT id FROM t ORDER BY id"), (std::vector<std::tuple<std::int64_t>>{{1}, {3}}));
}

TEST_F(SqliteTest, FailuresCarryTheLibraryMessage) {
  db.execute("INSERT INTO t (id) VALUES (1)");
  try {
    db.execute("INSERT INTO t (id) VALUES (1)");
    FAIL() << "expected a constraint error";
  } catch (const SqliteError& error) {
    EXPECT_STREQ(error.what(), "UNIQUE constraint failed: t.id");
  }
  EXPECT_THROW(db.execute_batch("SELECT * FROM missing"), SqliteError);
}

}  // namespace
}  // namespace pos
