/*
 * Exercises a job runner that lends a SQLite connection to one caller at a time, in the order they
 * asked, and turns what a job throws or returns into a result. The fixture tests share an
 * in-memory table whose primary key makes duplicate inserts fail on demand, and the two later
 * tests use a file so that a second connection or a read can look at the same data. Latches and
 * the runner's queue count, rather than sleeps of a guessed length, put the threads into a known
 * order. Most checks end by counting rows through a fresh job, which also shows that the runner
 * still hands out its turn after a failure.
 */
#include "pos-core/src/db/database.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <latch>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

// Returns once `count` callers wait behind the job whose turn it is.
void wait_until_queued(const Database& db, std::uint64_t count) {
  while (db.queued() < count) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest() : db(Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
    // EXPECT is used because a fatal ASSERT cannot be used in a constructor.
    EXPECT_TRUE(db.run([](Connection& c) { c.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY)"); }));
  }
  // Counts through a job of its own, so calling it from inside a job would be refused and the
  // unchecked dereference would then have no value to read.
  std::int64_t rows() {
    return *db.run([](Connection& c) { return std::get<0>(*c.query_row<std::int64_t>("SELECT COUNT(*) FROM t")); });
  }

  // Built anew for each test, and each ":memory:" connection has its own database, so ids may
  // repeat from one test to the next.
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
    // The repeated id trips the primary key while the first insert is still pending, so a count of
    // 0 afterwards shows that the whole transaction was undone, not just the failing statement.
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
    // Nothing is thrown here: a returned error must roll back the open transaction too, and must
    // reach the caller unchanged, without the "database error" prefix.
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
    // Also checks the job before it: had that transaction survived the thrown 42, SQLite would
    // refuse this BEGIN and the reported message would differ.
    c.execute_batch("BEGIN");
    c.execute("INSERT INTO t (id) VALUES (5)");
    return 1;
  });
  // The returned 1 is discarded, because a success value would let the caller believe that row 5
  // had been stored.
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
          // Ids stay unique because i is below 1000: thread 3 at i = 7 writes 3007. A constraint
          // failure therefore cannot come from the test's own numbering.
          c.execute("INSERT INTO t (id) VALUES (?1)", t * 1000 + i);
          tx.commit();
        });
        ASSERT_TRUE(written) << written.error().message;
      }
    });
  }
  // Destroying the jthreads joins them, so the count is taken after all 8 * 50 = 400 inserts have
  // finished.
  threads.clear();
  EXPECT_EQ(rows(), 400);
}

TEST_F(DatabaseTest, WaitingJobsRunInTheOrderTheyAsked) {
  // The last count queues more callers than there are wake-up slots, so
  // several sleep on one slot.
  for (const int callers : {1, 8, 100}) {
    SCOPED_TRACE(callers);
    std::vector<int> ran;  // touched only inside jobs
    std::latch held(1);
    std::latch release(1);
    {
      std::jthread holder([&] {
        // This job keeps the turn until release, so the callers started below pile up behind it.
        // The holder's second job pushes the value of callers, one past the last index, so it
        // belongs at the end of the expected order.
        EXPECT_TRUE(db.run([&](Connection&) {
          held.count_down();
          release.wait();
        }));
        // Straight back in line: it must not pass the callers already waiting.
        EXPECT_TRUE(db.run([&](Connection&) { ran.push_back(callers); }));
      });
      held.wait();
      // The running job is not counted as queued, which is why the waits below can start from 1.
      EXPECT_EQ(db.queued(), 0u);
      std::vector<std::jthread> threads;
      for (int i = 0; i < callers; ++i) {
        threads.emplace_back([this, &ran, i] { EXPECT_TRUE(db.run([&](Connection&) { ran.push_back(i); })); });
        // Each caller must be in line before the next thread starts; otherwise the scheduler would
        // decide the order and the expected sequence would mean nothing.
        wait_until_queued(db, i + 1);
      }
      release.count_down();
    }
    // For callers = 8 this is 0 to 8: the waiting callers 0 to 7, then the holder's second job.
    // The block above has joined every thread, so ran can be read here without a lock.
    std::vector<int> asked(callers + 1);
    std::iota(asked.begin(), asked.end(), 0);
    EXPECT_EQ(ran, asked);
    EXPECT_EQ(db.queued(), 0u);
  }
}

TEST_F(DatabaseTest, EveryWayAJobEndsHandsTheTurnToTheNextCaller) {
  struct Case {
    const char* name;
    std::function<Result<void>(Connection&)> ending;  // runs inside an open transaction
    CoreError reported;
  };
  const Case cases[] = {
      {"throws a SQLite failure",
       [](Connection& c) -> Result<void> {
         // The job that calls this has already inserted id 1, so this is the duplicate.
         c.execute("INSERT INTO t (id) VALUES (1)");
         return {};
       },
       CoreError::database("database error: UNIQUE constraint failed: t.id")},
      {"throws an exception", [](Connection&) -> Result<void> { throw std::runtime_error("bad state"); },
       CoreError::database("database task failed: bad state")},
      {"throws something else", [](Connection&) -> Result<void> { throw 42; },
       CoreError::database("database task failed: unknown failure")},
      {"returns an error",
       [](Connection&) -> Result<void> { return std::unexpected(CoreError::validation("refused")); },
       CoreError::validation("refused")},
      {"returns success without committing", [](Connection&) -> Result<void> { return {}; },
       CoreError::database("database task failed: the job left its transaction open")},
  };
  for (const auto& [name, ending, reported] : cases) {
    SCOPED_TRACE(name);
    // Each round leaves row 2 behind, and the next round's insert of id 2 would collide with it.
    ASSERT_TRUE(db.run([](Connection& c) { c.execute("DELETE FROM t"); }));
    std::latch failing_started(1);
    // Starts as an error so that a second job that did not run cannot be mistaken for one that
    // found a clean connection.
    Result<bool> next = std::unexpected(CoreError::database("never ran"));
    std::jthread next_caller([&] {
      // Waiting until the failing job has the turn guarantees that this caller lines up behind it
      // and not ahead of it.
      failing_started.wait();
      next = db.run([](Connection& c) {
        // True only if the failed job's transaction was ended before the turn was passed on.
        const bool clean = !c.in_transaction();
        c.execute("INSERT INTO t (id) VALUES (2)");
        return clean;
      });
    });
    const auto failed = db.run([&](Connection& c) {
      failing_started.count_down();
      // Holds the turn until the other caller is in line, so the failure has to wake a waiter
      // rather than just free an idle connection.
      wait_until_queued(db, 1);
      c.execute_batch("BEGIN");
      c.execute("INSERT INTO t (id) VALUES (1)");
      return ending(c);
    });
    // The other thread writes next, so it must be joined before next is read.
    next_caller.join();
    EXPECT_EQ(failed.error(), reported);
    EXPECT_EQ(next, true);
    // The one row is id 2 from the second job; id 1 must have been rolled back in every case.
    EXPECT_EQ(rows(), 1);
  }
}

TEST_F(DatabaseTest, AJobThatRunsAJobIsRefusedRatherThanHanging) {
  Database other(Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  const auto outer = db.run([&](Connection& c) {
    EXPECT_EQ(db.run([](Connection&) { return 1; }).error(),
              CoreError::database("database task failed: a job ran a job"));
    // Another runner's connection is not this one: its job runs.
    EXPECT_EQ(other.run([](Connection&) { return 2; }), 2);
    // ...and handing that one back leaves this one still taken.
    EXPECT_FALSE(db.run([](Connection&) {}));
    // The refusals came back as errors instead of exceptions, so the outer job carries on and its
    // insert must still be kept.
    c.execute("INSERT INTO t (id) VALUES (1)");
    return 3;
  });
  EXPECT_EQ(outer, 3);
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(db.queued(), 0u);
}

TEST_F(DatabaseTest, SixteenThreadsHammeringKeepEveryJobWhole) {
  constexpr int kThreads = 16;
  constexpr int kJobs = 300;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<std::int64_t> committed{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kJobs; ++i) {
          const auto written = db.run([&](Connection& c) {
            // fetch_add returns the earlier value, so anything but 0 means another job was inside
            // at the same moment.
            if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
            // The destructor lowers the count even when the job throws; otherwise one dropped job
            // would make every later one look like an overlap. It is declared before tx, so it is
            // destroyed after it and the end of the transaction still counts as inside.
            struct Leave {
              std::atomic<int>& inside;
              ~Leave() { inside.fetch_sub(1); }
            } leave{inside};
            Transaction tx(c, TransactionKind::immediate);
            c.execute("INSERT INTO t (id) VALUES (?1)", t * 1000 + i);
            // Thrown after the insert, so the row must be undone. Of i = 0 to 299 this hits 4, 9,
            // ... 299, which is 60 jobs per thread.
            if (i % 5 == 4) throw std::runtime_error("dropped");
            tx.commit();
          });
          if (written) {
            committed.fetch_add(1);
          } else {
            EXPECT_EQ(written.error(), CoreError::database("database task failed: dropped"));
          }
        }
      });
    }
  }
  EXPECT_EQ(overlaps.load(), 0);
  // 16 * 300 * 4 / 5 = 3840, and the row count must agree, so no dropped insert survived and no
  // committed one was lost.
  EXPECT_EQ(committed.load(), kThreads * kJobs * 4 / 5);
  EXPECT_EQ(rows(), committed.load());
  EXPECT_EQ(db.queued(), 0u);
}

// Under a wait limit a job gives up on a connection held past it, whether
// by another job of this runner or by another connection's write lock: it
// fails as SQLite's busy failure having written nothing, and the jobs after
// it, in line behind it or later, run as before.
TEST(DatabaseWaitLimit, AJobGivesUpOnAConnectionHeldPastItsLimitAndThoseAfterItRun) {
  using namespace std::chrono_literals;
  const CoreError busy = CoreError::database("database error: database is locked");
  for (const bool by_another_connection : {false, true}) {
    SCOPED_TRACE(by_another_connection ? "a write lock of another connection" : "the turn of another job");
    // Declared before the connections so that it outlives them, as they are destroyed in reverse
    // order.
    testing::TempDir dir;
    const auto file = (dir / "till.db").string();
    Database db(Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    ASSERT_TRUE(db.run([](Connection& c) { c.execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t (id INTEGER)"); }));
    // Plays two parts: it holds the competing write lock in one round, and in both it counts the
    // rows from outside the runner.
    Connection other = Connection::open(file, SQLITE_OPEN_READWRITE);
    const auto insert = [](Connection& c) { c.execute("INSERT INTO t (id) VALUES (1)"); };

    std::latch held(1);
    std::latch release(1);
    std::jthread holder;
    if (by_another_connection) {
      // IMMEDIATE takes the write lock at once, without needing a write first. The runner's turn
      // stays free, so the job below starts and is held up by SQLite itself.
      other.execute_batch("BEGIN IMMEDIATE");
    } else {
      holder = std::jthread([&] {
        EXPECT_TRUE(db.run([&](Connection&) {
          held.count_down();
          release.wait();
        }));
      });
      held.wait();
    }
    // One in line with no limit, so the one that gives up is passed over.
    std::jthread patient;
    if (!by_another_connection) {
      patient = std::jthread([&] { EXPECT_TRUE(db.run(insert)); });
      wait_until_queued(db, 1);
    }
    {
      const DatabaseWaitLimit limit(50ms);
      EXPECT_EQ(db.run(insert).error(), busy);
      {
        // Limits nest: the inner one lifts the limit while it lives, and its end brings back 50ms,
        // not the unlimited default.
        const DatabaseWaitLimit none(std::nullopt);
        EXPECT_EQ(DatabaseWaitLimit::current(), std::nullopt);
      }
      EXPECT_EQ(DatabaseWaitLimit::current(), 50ms);
    }
    EXPECT_EQ(DatabaseWaitLimit::current(), std::nullopt);
    // The caller that gave up must have left the line, while the patient one keeps its place.
    EXPECT_EQ(db.queued(), by_another_connection ? 0u : 1u);

    if (by_another_connection) {
      other.execute_batch("ROLLBACK");
      EXPECT_TRUE(db.run(insert));
    } else {
      release.count_down();
      holder.join();
      patient.join();
    }
    // One insert succeeded in either round: the retry after ROLLBACK, or the patient caller's. A
    // second row would mean that the job that gave up had written after all.
    EXPECT_EQ(std::get<0>(*other.query_row<std::int64_t>("SELECT COUNT(*) FROM t")), 1);
    EXPECT_EQ(db.queued(), 0u);
    EXPECT_TRUE(db.run([](Connection&) {}));
  }
}

// Reads beside the writer: a read runs while another job holds the writer's
// turn and sees only what was committed; it cannot write; a transaction it
// leaves open does not keep it on an old snapshot; inside a job or another
// read it is refused; a read waiting for a busy read connection gives up at the
// thread's limit; a database in memory reads in the writer's turn.
TEST(DatabaseReads, ReadsRunBesideTheWriterOnTheLastCommitAndNeverWrite) {
  using namespace std::chrono_literals;
  testing::TempDir dir;
  const auto file = (dir / "till.db").string();
  // With 1 as the second argument, a single read in progress is enough to make another wait, which
  // the last part of this test relies on.
  Database db(Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), 1);
  ASSERT_TRUE(db.run([](Connection& c) {
    c.execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t (id INTEGER); INSERT INTO t (id) VALUES (1)");
  }));
  const auto count = [](Connection& c) { return std::get<0>(*c.query_row<std::int64_t>("SELECT COUNT(*) FROM t")); };
  const auto insert = [](Connection& c) { c.execute("INSERT INTO t (id) VALUES (1)"); };

  std::latch written(1);
  std::latch release(1);
  std::jthread writer([&] {
    EXPECT_TRUE(db.run([&](Connection& c) {
      c.execute_batch("BEGIN IMMEDIATE");
      insert(c);
      // Signalled after the insert, so the read below happens while an uncommitted second row
      // exists and must still count 1.
      written.count_down();
      release.wait();
      c.execute_batch("COMMIT");
    }));
  });
  written.wait();
  {
    // Were the read in line for the turn, it would give up.
    const DatabaseWaitLimit limit(2s);
    EXPECT_EQ(db.read(count), 1);
  }
  release.count_down();
  writer.join();
  EXPECT_EQ(db.read(count), 2);

  const auto refused = db.read(insert);
  // Checked fatally because error() may not be called on a result that holds a value.
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("readonly"), std::string::npos) << refused.error().message;
  // BEGIN alone takes no snapshot; the count after it does. If that transaction were kept, the
  // read after the next insert would still see 2 rows instead of 3.
  ASSERT_TRUE(db.read([&](Connection& c) {
    c.execute_batch("BEGIN");
    return count(c);
  }));
  ASSERT_TRUE(db.run(insert));
  EXPECT_EQ(db.read(count), 3);
  // The outer job succeeds and returns the inner refusal's message as its value, hence the
  // dereference.
  EXPECT_EQ(*db.run([&](Connection&) { return db.read(count).error().message; }),
            "database task failed: a job ran a job");
  EXPECT_EQ(*db.read([&](Connection&) { return db.read(count).error().message; }),
            "database task failed: a job ran a job");
  // Shows that the refused inner read left the read connection available.
  EXPECT_EQ(db.read(count), 3);

  std::latch reading(1);
  std::latch done(1);
  std::jthread reader([&] {
    EXPECT_TRUE(db.read([&](Connection&) {
      reading.count_down();
      done.wait();
    }));
  });
  reading.wait();
  {
    // The reader holds the connection until done, which is counted down only after this check, so
    // without a limit this read would hang.
    const DatabaseWaitLimit limit(50ms);
    EXPECT_EQ(db.read(count).error(), CoreError::database("database error: database is locked"));
  }
  done.count_down();
  reader.join();
  EXPECT_EQ(db.read(count), 3);

  // A second connection to ":memory:" would open a separate, empty database without table t, so a
  // count of 0 instead of an error shows that the read used the writer's connection.
  Database in_memory(Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), 1);
  ASSERT_TRUE(in_memory.run([](Connection& c) { c.execute_batch("CREATE TABLE t (id INTEGER)"); }));
  EXPECT_EQ(in_memory.read(count), 0);
}

}  // namespace
}  // namespace pos
