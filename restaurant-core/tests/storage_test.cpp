#include "restaurant-core/src/storage.hpp"

#include <cstdint>
#include <tuple>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/tests/support/temp_dir.hpp"

namespace restaurant {
namespace {

// Refuses every BEGIN, COMMIT and ROLLBACK while it is the authorizer.
int refuse_transactions(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_TRANSACTION ? SQLITE_DENY : SQLITE_OK;
}

// A shared read holds one transaction from its first read until it is
// finished or goes, and never ends or nests in the caller's own; one that
// cannot begin leaves its reads each on their own.
TEST(SharedRead, EndsOnlyTheTransactionItOpened) {
  pos::testing::TempDir dir;
  pos::Connection db = pos::Connection::open(dir / "shared-read.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  db.execute_batch("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1)");
  struct Case {
    const char* name;
    bool callers;          // the caller has a transaction open
    bool finished;         // finish() is called (twice) before the read goes
    bool refused = false;  // no BEGIN or COMMIT is allowed
  };
  const Case cases[] = {
      {"finished", false, true},
      {"left unfinished", false, false},
      {"inside the caller's, finished", true, true},
      {"inside the caller's, unfinished", true, false},
      {"unable to begin, finished", false, true, true},
      {"unable to begin, unfinished", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.callers) db.execute_batch("BEGIN");
    if (c.refused) sqlite3_set_authorizer(db.handle(), refuse_transactions, nullptr);
    {
      SharedRead reading(db);
      EXPECT_EQ(db.in_transaction(), !c.refused);
      EXPECT_EQ(db.query_row<std::int64_t>("SELECT count(*) FROM t").value(), std::tuple<std::int64_t>(1));
      if (c.finished) {
        reading.finish();
        EXPECT_EQ(db.in_transaction(), c.callers);
        reading.finish();
        EXPECT_EQ(db.in_transaction(), c.callers);
      }
    }
    sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
    EXPECT_EQ(db.in_transaction(), c.callers);
    if (c.callers) db.execute_batch("ROLLBACK");
  }
}

}  // namespace
}  // namespace restaurant
